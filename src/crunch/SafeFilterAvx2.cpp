#include "crunch/FilterKernels.h"

#if defined(__x86_64__)

#include "crunch/CrunchFilter.h"
#include "crunch/SafeFilter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

// 32-byte blocks. The tokenizer and its loop are compiled here for AVX2, in this file alone: they
// have internal linkage, so no other file can end up calling this copy.

#pragma GCC push_options
#pragma GCC target("avx2")

#include "crunch/SafeTokenizer.h"

namespace shrinkle::crunch {

namespace {

struct Avx2 {
    using Vector = __m256i;
    static constexpr std::size_t width = 32;
    static Vector load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(char* p, Vector v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static std::uint64_t bits(Vector v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
    static std::uint64_t eq(Vector v, char c) { return bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))); }
    static std::uint64_t atMost(Vector v, char c) {
        return bits(_mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(c)), v));
    }
    static Vector minus(Vector v, char c) { return _mm256_sub_epi8(v, _mm256_set1_epi8(c)); }
};

} // namespace

} // namespace shrinkle::crunch

#pragma GCC pop_options

namespace shrinkle::crunch {

namespace {

/// What the target above names.
bool supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace

const SafeFilterVersion safeAvx2Filter{"avx2", safe::runWith<Avx2>, supported};

} // namespace shrinkle::crunch

#endif

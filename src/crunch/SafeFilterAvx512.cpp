#include "crunch/FilterKernels.h"

#if defined(__x86_64__)

#include "crunch/CrunchFilter.h"
#include "crunch/SafeFilter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

// 64-byte blocks. The tokenizer and its loop are compiled here for AVX-512, in this file alone: they
// have internal linkage, so no other file can end up calling this copy.

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")

#include "crunch/SafeTokenizer.h"

namespace shrinkle::crunch {

namespace {

struct Avx512 {
    using Vector = __m512i;
    static constexpr std::size_t width = 64;
    static Vector load(const char* p) { return _mm512_loadu_si512(p); }
    static void store(char* p, Vector v) { _mm512_storeu_si512(p, v); }
    static std::uint64_t eq(Vector v, char c) { return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c)); }
    static std::uint64_t atMost(Vector v, char c) { return _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(c)); }
    static Vector minus(Vector v, char c) { return _mm512_sub_epi8(v, _mm512_set1_epi8(c)); }
};

} // namespace

} // namespace shrinkle::crunch

#pragma GCC pop_options

namespace shrinkle::crunch {

namespace {

/// What the target above names.
bool supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

} // namespace

const SafeFilterVersion safeAvx512Filter{"avx512", safe::runWith<Avx512>, supported};

} // namespace shrinkle::crunch

#endif

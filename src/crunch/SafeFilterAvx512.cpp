#include "crunch/FilterVersions.h"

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
#pragma GCC target("avx512f,avx512bw,avx512vbmi2,popcnt")

#include "crunch/SafeDriver.h"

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
    static Vector lowerCase(Vector v) { return _mm512_or_si512(v, _mm512_set1_epi8(0x20)); }
    static std::size_t compress(char* out, const char* p, std::uint64_t keep, std::uint64_t space) {
        const Vector v = _mm512_mask_mov_epi8(load(p), space, _mm512_set1_epi8(' '));
        // Compacted in a register: a compress straight to memory is slow on some processors.
        store(out, _mm512_maskz_compress_epi8(keep, v));
        return static_cast<std::size_t>(__builtin_popcountll(keep));
    }
};

} // namespace

} // namespace shrinkle::crunch

#pragma GCC pop_options

namespace shrinkle::crunch {

namespace {

/// What the target above names.
bool supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
}

} // namespace

const SafeFilterVersion safeAvx512Filter{"avx512", safe::runWith<Avx512>, supported};

} // namespace shrinkle::crunch

#endif

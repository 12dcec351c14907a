#pragma once

// AVX-512 for both filters: the processor check, the bracket a file compiles its loop in, and the
// struct of loads, compares and compaction the loops are written with. Everything here has internal
// linkage, so a copy built for AVX-512 is only ever called by the file that checked for it.

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#define SHRINKLE_AVX512_BEGIN                                                                                \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512bw,avx512vbmi2,popcnt\")")
#define SHRINKLE_AVX512_END _Pragma("GCC pop_options")

SHRINKLE_AVX512_BEGIN

namespace shrinkle::crunch {

namespace {

struct Avx512 {
    using Vector = __m512i;
    /// A bit mask: bit k for byte k.
    using Mask = std::uint64_t;
    static constexpr std::size_t width = 64;

    /// What SHRINKLE_AVX512_BEGIN names.
    static bool supported();

    static Vector load(const char* p) { return _mm512_loadu_si512(p); }
    static void store(char* p, Vector v) { _mm512_storeu_si512(p, v); }
    static std::uint64_t bits(Mask m) { return m; }
    static Mask match(Vector v, char c) { return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c)); }
    static Mask either(Mask a, Mask b) { return a | b; }
    static Mask none() { return 0; }
    static std::uint64_t eq(Vector v, char c) { return match(v, c); }
    static std::uint64_t atMost(Vector v, char c) { return _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(c)); }
    static Vector minus(Vector v, char c) { return _mm512_sub_epi8(v, _mm512_set1_epi8(c)); }
    static Vector lowerCase(Vector v) { return _mm512_or_si512(v, _mm512_set1_epi8(0x20)); }
    /// `v` with the bytes `m` marks made spaces.
    static Vector spaced(Vector v, Mask m) { return _mm512_mask_mov_epi8(v, m, _mm512_set1_epi8(' ')); }
    /// The mask of the first `n` bytes of a vector, for `n` below 64.
    static std::uint64_t first(std::size_t n) { return (std::uint64_t{1} << n) - 1; }

    /// The bytes of `v` that `space` marks made spaces, then those that `keep` marks moved to the
    /// front. Compacted in a register: a compress straight to memory is many times slower on AMD
    /// processors.
    static Vector compact(Vector v, std::uint64_t keep, std::uint64_t space) {
        return _mm512_maskz_compress_epi8(keep, _mm512_mask_mov_epi8(v, space, _mm512_set1_epi8(' ')));
    }

    /// Stores the bytes of `v` that `keep` marks at `out` and moves `out` past them, in one 64-byte
    /// store.
    static void storeKept(Vector v, std::uint64_t keep, char*& out) {
        store(out, _mm512_maskz_compress_epi8(keep, v));
        out += __builtin_popcountll(keep);
    }
    /// Writes the bytes of the 64 at `p` that `keep` marks, those that `space` marks as spaces, in
    /// one 64-byte store, and returns how many it kept.
    static std::size_t compress(char* out, const char* p, std::uint64_t keep, std::uint64_t space) {
        store(out, compact(load(p), keep, space));
        return static_cast<std::size_t>(__builtin_popcountll(keep));
    }
};

} // namespace

} // namespace shrinkle::crunch

SHRINKLE_AVX512_END

namespace shrinkle::crunch {

namespace {

// Outside the bracket: the check runs on processors without AVX-512.
bool Avx512::supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
}

} // namespace

} // namespace shrinkle::crunch

#pragma once

// SSE2 for the filters: every x86-64 processor has it, so it needs no check and no target of its
// own; the struct of loads, compares and stores the loops are written with, as in Avx2.h and
// Avx512.h. Internal linkage, as there.

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace shrinkle::crunch {

namespace {

struct Sse2 {
    using Vector = __m128i;
    /// A byte mask: 0xff in each byte that matched.
    using Mask = __m128i;
    static constexpr std::size_t width = 16;

    static bool supported() { return true; }

    static Vector load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(char* p, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static std::uint64_t bits(Mask m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }
    static Mask match(Vector v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
    static Mask equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
    static Mask either(Mask a, Mask b) { return _mm_or_si128(a, b); }
    static Mask none() { return _mm_setzero_si128(); }
    static std::uint64_t eq(Vector v, char c) { return bits(match(v, c)); }
    static std::uint64_t atMost(Vector v, char c) {
        return bits(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(c)), v));
    }
    static Vector minus(Vector v, char c) { return _mm_sub_epi8(v, _mm_set1_epi8(c)); }
    /// `v` with the ASCII capital letters made small.
    static Vector lowerLetters(Vector v) {
        const Mask capital = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                           _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
        return _mm_or_si128(v, _mm_and_si128(capital, _mm_set1_epi8(0x20)));
    }
    /// `v` with the bytes `m` marks made spaces.
    static Vector spaced(Vector v, Mask m) {
        return _mm_or_si128(_mm_andnot_si128(m, v), _mm_and_si128(m, _mm_set1_epi8(' ')));
    }
    /// Stores the bytes of `v` that `keep` marks at `out` and moves `out` past them. SSE2 has no byte
    /// shuffle: a block that keeps all is stored whole, any other a byte at a time.
    static void storeKept(Vector v, std::uint64_t keep, char*& out) {
        if (keep == 0xffff) {
            store(out, v);
            out += width;
            return;
        }
        alignas(16) char bytes[width];
        store(bytes, v);
        for (; keep; keep &= keep - 1)
            *out++ = bytes[__builtin_ctzll(keep)];
    }
};

} // namespace

} // namespace shrinkle::crunch

#pragma once

// Byte sets and the scans over them that the small filter's stretches use: 16 bytes at a time
// where SSE2 is there, a byte at a time for the rest.

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace shrinkle::crunch::small {

/// A set of bytes, told a byte at a time or, where SSE2 is there, 16 at a time (0xff where a byte
/// is in the set).
template <char... Bytes> struct ByteSet {
    static bool has(char c) { return ((c == Bytes) || ...); }
#if defined(__SSE2__)
    static __m128i in(__m128i v) {
        return (_mm_cmpeq_epi8(v, _mm_set1_epi8(Bytes)) | ...);
    }
#endif
};

/// The stops of text: "<", "&" and whitespace.
using TextStops = ByteSet<'<', '&', ' ', '\t', '\n', '\r', '\f'>;
/// What ends a tag's name: whitespace, "/" and ">".
using NameEnds = ByteSet<' ', '\t', '\n', '\r', '\f', '/', '>'>;

/// How many bytes from p come before the first that is in Set (Within false) or is not (Within
/// true), or size: 16 at a time where SSE2 is there, a byte at a time for the rest.
template <bool Within, class Set> inline std::size_t scan(const char* p, std::size_t size) {
    std::size_t n = 0;
#if defined(__SSE2__)
    for (; size - n >= 16; n += 16) {
        const auto in = static_cast<unsigned>(
            _mm_movemask_epi8(Set::in(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n)))));
        if (const unsigned stops = Within ? ~in & 0xffffu : in)
            return n + static_cast<std::size_t>(__builtin_ctz(stops));
    }
#endif
    while (n < size && Set::has(p[n]) == Within)
        ++n;
    return n;
}

template <char... Stops> inline std::size_t runUntil(const char* p, std::size_t size) {
    return scan<false, ByteSet<Stops...>>(p, size);
}

/// The length of the whitespace run at p.
inline std::size_t whitespaceRun(const char* p, std::size_t size) {
    return scan<true, ByteSet<' ', '\t', '\n', '\r', '\f'>>(p, size);
}

/// The length of the text at p, which starts with a byte that is not a stop of text, up to the
/// first stop that is not a single space between two other bytes.
inline std::size_t wordsRun(const char* p, std::size_t size) {
    std::size_t n = 0;
#if defined(__SSE2__)
    // A byte is where the run ends when it is a stop other than a space, or a space with a stop
    // after it: each block is read twice, the second time a byte further on.
    for (; size - n >= 17; n += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n + 1));
        const __m128i space = _mm_cmpeq_epi8(here, _mm_set1_epi8(' '));
        const __m128i ends = _mm_andnot_si128(space, TextStops::in(here)) | (space & TextStops::in(next));
        if (const auto at = static_cast<unsigned>(_mm_movemask_epi8(ends)))
            return n + static_cast<std::size_t>(__builtin_ctz(at));
    }
#endif
    for (; n < size; ++n) {
        if (p[n] == ' ' ? n + 1 == size || TextStops::has(p[n + 1]) : TextStops::has(p[n]))
            break;
    }
    return n;
}

} // namespace shrinkle::crunch::small

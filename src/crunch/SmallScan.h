#pragma once

// Byte sets and the scans over them that the small filter's stretches and the style scan use: a
// vector at a time where SSE2 is there (Sse2.h), a byte at a time for the rest.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include "crunch/Sse2.h"
#endif

namespace shrinkle::crunch::small {

// For SmallFilter.cpp and the style scan, built for SSE2 alone: internal linkage.
namespace {

/// The masks of a processor's vector operations joined with "|".
template <class Isa> struct AnyOf {
    typename Isa::Mask mask;
    AnyOf operator|(AnyOf other) const { return {Isa::either(mask, other.mask)}; }
};

/// A set of bytes, told a byte at a time or a vector at a time (bit k set where byte k is in it).
template <char... Bytes> struct ByteSet {
    static bool has(char c) { return ((c == Bytes) || ...); }
    template <class Isa> static std::uint64_t in(typename Isa::Vector v) {
        return Isa::bits((AnyOf<Isa>{Isa::match(v, Bytes)} | ...).mask);
    }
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
    for (; size - n >= Sse2::width; n += Sse2::width) {
        const std::uint64_t in = Set::template in<Sse2>(Sse2::load(p + n));
        if (const std::uint64_t stops = Within ? ~in & 0xffff : in)
            return n + static_cast<std::size_t>(__builtin_ctzll(stops));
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

/// Whether [p, p + n) holds a line break: most whitespace runs are short and start with one.
inline bool holdsLineBreak(const char* p, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k)
        if (p[k] == '\n' || p[k] == '\r')
            return true;
    return false;
}

/// The length of the text at p, which starts with a byte that is not a stop of text, up to the
/// first stop that is not a single space between two other bytes.
inline std::size_t wordsRun(const char* p, std::size_t size) {
    std::size_t n = 0;
#if defined(__SSE2__)
    // A byte is where the run ends when it is a stop other than a space, or a space with a stop
    // after it: the stops of a block, shifted, tell what follows each byte but its last, whose
    // next byte is told alone.
    for (; size - n > Sse2::width; n += Sse2::width) {
        const Sse2::Vector here = Sse2::load(p + n);
        const std::uint64_t space = Sse2::eq(here, ' ');
        const std::uint64_t stops = TextStops::in<Sse2>(here);
        const std::uint64_t stopAfter =
            (stops >> 1) | (std::uint64_t{TextStops::has(p[n + Sse2::width])} << (Sse2::width - 1));
        if (const std::uint64_t ends = (stops & ~space) | (space & stopAfter))
            return n + static_cast<std::size_t>(__builtin_ctzll(ends));
    }
#endif
    for (; n < size; ++n) {
        if (p[n] == ' ' ? n + 1 == size || TextStops::has(p[n + 1]) : TextStops::has(p[n]))
            break;
    }
    return n;
}

} // namespace

} // namespace shrinkle::crunch::small

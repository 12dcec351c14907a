#pragma once

// Copying a stretch of input whole up to the next byte that can move the tokenizer, a vector at a
// time. Internal linkage, as for the tokenizer: each version compiles its own copy.

#include <cstddef>
#include <cstdint>

namespace shrinkle::crunch::safe {

namespace {

/// The bytes a stretch of input runs until, by tokenizer state: up to there, stepping the tokenizer
/// would only copy bytes.
enum class Stop {
    Lt,
    Quote,
    Apostrophe,
    Gt,
    Dash,
    DashOrLt,
    Text, // "<" and TAB, LF, VT, FF, CR (VT needlessly, as it keeps the test to one range)
    Tag,  // whitespace and the other control bytes, "/", "=", ">"
};

/// The stop test over a vector, built from the version's compares: `Isa::eq(v, c)` and
/// `Isa::atMost(v, c)` (unsigned) give one bit per byte, `Isa::minus(v, c)` subtracts from each.
template <class Isa, Stop S> std::uint64_t stopBits(typename Isa::Vector v) {
    if constexpr (S == Stop::Lt)
        return Isa::eq(v, '<');
    else if constexpr (S == Stop::Quote)
        return Isa::eq(v, '"');
    else if constexpr (S == Stop::Apostrophe)
        return Isa::eq(v, '\'');
    else if constexpr (S == Stop::Gt)
        return Isa::eq(v, '>');
    else if constexpr (S == Stop::Dash)
        return Isa::eq(v, '-');
    else if constexpr (S == Stop::DashOrLt)
        return Isa::eq(v, '-') | Isa::eq(v, '<');
    else if constexpr (S == Stop::Text)
        return Isa::eq(v, '<') | Isa::atMost(Isa::minus(v, '\t'), '\r' - '\t');
    else
        return Isa::atMost(v, ' ') | Isa::eq(v, '/') | Isa::eq(v, '=') | Isa::eq(v, '>');
}

/// The same test on one byte, for the end of a block.
template <Stop S> bool isStop(unsigned char c) {
    switch (S) {
    case Stop::Lt:
        return c == '<';
    case Stop::Quote:
        return c == '"';
    case Stop::Apostrophe:
        return c == '\'';
    case Stop::Gt:
        return c == '>';
    case Stop::Dash:
        return c == '-';
    case Stop::DashOrLt:
        return c == '-' || c == '<';
    case Stop::Text:
        return c == '<' || (c >= '\t' && c <= '\r');
    case Stop::Tag:
        return c <= ' ' || c == '/' || c == '=' || c == '>';
    }
    return true;
}

/// Copies the bytes from `p` up to the first stop byte (or `end`) to `out` and returns where it
/// stopped. Whole vectors are stored, so up to Isa::width bytes past the copy are overwritten.
template <class Isa, Stop S> const char* copyUntil(const char* p, const char* end, char*& out) {
    while (static_cast<std::size_t>(end - p) >= Isa::width) {
        const typename Isa::Vector v = Isa::load(p);
        Isa::store(out, v);
        if (const std::uint64_t bits = stopBits<Isa, S>(v)) {
            const auto skip = static_cast<std::size_t>(__builtin_ctzll(bits));
            out += skip;
            return p + skip;
        }
        out += Isa::width;
        p += Isa::width;
    }
    while (p != end && !isStop<S>(static_cast<unsigned char>(*p)))
        *out++ = *p++;
    return p;
}

} // namespace

} // namespace shrinkle::crunch::safe

#pragma once

// The small filter over many bytes at once, where stepping would only copy them or hold them back:
// what the stream filter runs. Each piece leaves the filter where stepping over the same bytes
// would, which the tests check at every cut. Included by SmallFilter.cpp only.

#include "crunch/SmallMachine.h"
#include "crunch/SmallScan.h"

#include <algorithm>

namespace shrinkle::crunch::small {

namespace {

/// What stepping over the bytes from p does, at once, where stepping would only copy them: text
/// without "<", "&" or whitespace but single spaces between words, attribute names and unquoted
/// values up to what ends them, raw text and scripts up to "<", the inside of a comment that goes up
/// to "-", a quoted value up to its quote, a tag's name. Returns how many bytes it read (0: none).
std::size_t Filter::stretch(const char* p, std::size_t size) {
    const std::uint8_t now = machine.state;
    if (inTypedStartTag(now))
        return 0;
    if (state.hold != None)
        return heldStretch(p, size);
    if (state.holding) {
        // A style or script element's content up to "<", held whole.
        if (now != (state.holding == Sheet ? safe::RawText : safe::Script))
            return 0;
        const std::size_t n = runUntil<'<'>(p, std::min(size, smallBlockLimit - state.block.size()));
        state.block.append(p, n);
        return n;
    }
    if (now == safe::Data)
        return textStretch(p, size);
    if (isWhitespace(static_cast<unsigned char>(p[0]))) {
        // The rest of a whitespace run adds nothing to what its first byte did, where that byte
        // leaves the tokenizer where it was.
        if (now == safe::BeforeAttrName || now == safe::AfterAttrName) {
            state.tagSpace = true;
            return whitespaceRun(p, size);
        }
        return now == safe::BeforeAttrValue ? whitespaceRun(p, size) : 0;
    }
    if (now == safe::BeforeAttrValue && (p[0] == '"' || p[0] == '\''))
        return quotedValue(p, size);
    if ((now == safe::AttrName && !state.tagSpace) ||
        (now == safe::BeforeAttrName && p[0] != '/' && p[0] != '>')) {
        // An attribute's name, and the "=" after it: kept as they are, after one space where
        // whitespace came before. Any byte but those starts a name, "=" too.
        const std::size_t first = now == safe::BeforeAttrName;
        if (first) {
            if (state.tagSpace)
                put(' ');
            state.tagSpace = false;
            machine.state = safe::AttrName;
        }
        std::size_t n =
            first + runUntil<' ', '\t', '\n', '\r', '\f', '>', '&', '/', '='>(p + first, size - first);
        nameBytes(p, n, first != 0);
        if (n < size && p[n] == '=') {
            machine.state = safe::BeforeAttrValue;
            ++n;
        }
        copy(p, n, size, false);
        return n;
    }
    if (now == safe::AttrValueUnquoted && !state.tagSpace) {
        const std::size_t n = runUntil<' ', '\t', '\n', '\r', '\f', '>', '&'>(p, size);
        if (style)
            unquotedBytes(p, n);
        copy(p, n, size, false);
        return n;
    }
    // Inside a tag in a noscript, its second reading moves at more bytes than "<".
    if ((now == safe::RawText &&
         (machine.s.element != safe::Noscript || safe::noscriptReadsText(machine.s))) ||
        now == safe::Script) {
        const std::size_t n = runUntil<'<', '&'>(p, size);
        copy(p, n, size, false);
        return n;
    }
    if (now == safe::Plaintext) {
        copy(p, size, size);
        return size;
    }
    return 0;
}

/// While something is held: the inside of a comment that goes, the rest of a tag's name, the rest
/// of a quoted value.
std::size_t Filter::heldStretch(const char* p, std::size_t size) {
    switch (state.hold) {
    case DropComment:
        return machine.state == safe::Comment ? runUntil<'-'>(p, size) : 0;
    case Name: {
        // The rest of a tag's name while the tokenizer still keeps it: read and held, no more.
        std::size_t n = 0;
        for (; n < size && machine.state == safe::TagName && machine.s.nameSize < sizeof machine.s.name &&
               !NameEnds::has(p[n]);
             ++n) {
            machine.advance(static_cast<unsigned char>(p[n]));
            holdByte(p[n]);
        }
        return n;
    }
    case Value: {
        if (machine.state != safe::AttrValueDouble && machine.state != safe::AttrValueSingle)
            return 0;
        const std::size_t room =
            smallValueLimit + 1 - std::min<std::size_t>(state.heldSize, smallValueLimit + 1);
        const std::size_t limit = std::min(room, size);
        const std::size_t n =
            machine.state == safe::AttrValueDouble ? runUntil<'"'>(p, limit) : runUntil<'\''>(p, limit);
        std::memcpy(state.held + state.heldSize, p, n);
        state.heldSize = static_cast<std::uint16_t>(state.heldSize + n);
        return n;
    }
    default:
        return 0;
    }
}

/// A quoted value at p whose closing quote and the byte after it are here, but for "/" after it (a
/// void element's "/>" may go with the quotes): read whole, as holding it would. Returns 0 for
/// anything else.
std::size_t Filter::quotedValue(const char* p, std::size_t size) {
    const char quote = p[0];
    const std::size_t limit = std::min(size - 1, smallValueLimit + 1);
    const std::size_t v = quote == '"' ? runUntil<'"'>(p + 1, limit) : runUntil<'\''>(p + 1, limit);
    if (v > smallValueLimit || v + 2 >= size || p[v + 2] == '/')
        return 0;
    // Both quotes step the tokenizer from before the value to after it; nothing between does.
    machine.state = safe::BeforeAttrName;
    state.tagSpace = false;
    const auto after = static_cast<unsigned char>(p[v + 2]);
    writeValue(p, v, after, size);
    if (after != '>')
        return v + 2;
    machine.emitTag();
    endTag();
    return v + 3;
}

/// Text from p, piece after piece while nothing is held and the tokenizer stays in text:
/// whitespace runs, words with single spaces, and tags without attributes.
std::size_t Filter::textStretch(const char* p, std::size_t size) {
    std::size_t i = 0;
    while (i < size && machine.state == safe::Data && state.hold == None) {
        const char* at = p + i;
        const std::size_t left = size - i;
        std::size_t n = 0;
        if (isWhitespace(static_cast<unsigned char>(*at))) {
            // The rest of a whitespace run adds nothing to what its first byte did.
            if (whitespaceShows())
                break;
            state.textSinceTag = true;
            n = whitespaceRun(at, left);
            textWhitespace(holdsLineBreak(at, n));
        } else if (*at == '<') {
            n = tagStart(at, left);
        } else if (!state.ampersandTail) {
            // A single space between words is written as it is, in text of any kind.
            n = wordsRun(at, left);
            if (n > 0) {
                state.textSinceTag = true;
                flushTextSpace();
                textSeen();
                copy(at, n, left, false);
            }
        }
        if (n == 0)
            break;
        i += n;
    }
    return i;
}

/// "<name" or "</name" whose name ends here, and shorter than the tokenizer keeps: read and held as
/// stepping would, up to the byte that ends the name. Returns 0 for anything else.
std::size_t Filter::tagStart(const char* p, std::size_t size) {
    const bool end = size > 1 && p[1] == '/';
    const std::size_t at = 1 + end;
    if (size <= at || !isLetter(static_cast<unsigned char>(p[at])))
        return 0;
    std::size_t k = at;
#if defined(__SSE2__)
    if (size - at >= Sse2::width) {
        // The name's end and its lower case, a vector at once; the name buffer is as wide.
        static_assert(sizeof machine.s.name == Sse2::width);
        const Sse2::Vector v = Sse2::load(p + at);
        const std::uint64_t endsAt = NameEnds::in<Sse2>(v);
        if (endsAt == 0)
            return 0; // longer than the tokenizer keeps
        Sse2::store(machine.s.name, Sse2::lowerLetters(v));
        k += static_cast<std::size_t>(__builtin_ctzll(endsAt));
    } else
#endif
    {
        for (; k < size && k - at < sizeof machine.s.name && !NameEnds::has(p[k]); ++k) {
            const auto c = static_cast<unsigned char>(p[k]);
            machine.s.name[k - at] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
        }
    }
    if (k == size || k - at == sizeof machine.s.name)
        return 0;
    state.textSinceTag = true; // whitespace before the tag waits for its name
    machine.s.endTag = end;
    machine.s.nameSize = static_cast<std::uint8_t>(k - at);
    state.endTag = end;
    state.hold = Name;
    // One fixed copy where there is room to read it: the name is under 16 bytes.
    if (size >= 20)
        std::memcpy(state.held, p, 20);
    else
        std::memcpy(state.held, p, k);
    state.heldSize = static_cast<std::uint16_t>(k);
    // The byte that ends the name, read as stepping would: the tokenizer first, then the tag.
    const char c = p[k];
    if (c == '/') {
        machine.state = safe::TagName;
        return k;
    }
    const std::uint8_t tag = tagOf(machine.s.name, machine.s.nameSize);
    if (c == '>') {
        machine.emitTag();
        nameDone(tag);
        if (state.hold == EndTail)
            heldEndTag('>');
        else
            endTag();
        blockMayStart();
        return k + 1;
    }
    machine.state = safe::BeforeAttrName;
    nameDone(tag);
    state.tagSpace = true;
    return k + 1;
}

} // namespace

} // namespace shrinkle::crunch::small

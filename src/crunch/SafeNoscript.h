#pragma once

// The second reading of a noscript's content: raw text to a browser that runs scripts, markup to
// one that does not. Internal linkage, as in SafeMachine.h, which includes it.

#include "crunch/SafeTokens.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace shrinkle::crunch::safe {

namespace {

/// A noscript's content is raw text to a browser that runs scripts and markup to one that does not.
/// The tokenizer follows the first reading and keeps the content as it is; a second one follows the
/// markup, far enough to tell where the two could part (readNoscript()). Its states:
enum NoscriptState : std::uint8_t {
    NsText = 1,
    NsLessThan,
    NsEndTagOpen,
    NsTagName,
    NsBeforeAttrName, // also after a quoted value and after "/", as BeforeAttrName
    NsAttrName,
    NsAfterAttrName,
    NsBeforeAttrValue,
    NsAttrValueUnquoted,
    NsAttrValueDouble,
    NsAttrValueSingle,
    NsRawText, // an element read as raw text in both readings: style, iframe, textarea, ...
    NsRawLessThan,
    NsRawEndTag, // "</" + letters of the awaited name
    NsEnd,       // "</noscript" read as an end tag by both: the noscript ends there for both
};

/// The second reading keeps its state in SafeFilterState's noscript fields; the tag name it reads
/// goes where the tokenizer keeps its own, which raw text does not use.
enum NoscriptFlag : std::uint8_t {
    nsEndTag = 1,    // the tag being read is an end tag
    nsUnsettled = 2, // a tag that may open or close elements outside the noscript (see noscriptTag())
    nsNested = 4,    // div, span or p elements opened, closed in order or not (noscriptDepth)
    nsClosesP = 8,   // one of them a div or p, which closes a p open outside
};

/// Elements a noscript may open and close again without changing what is open outside it: the
/// parser closes them by their own end tags where nothing is open inside them, and opens nothing
/// for them but a div or p closing an open p. Their number in noscriptNested, 0 for any other.
inline std::uint8_t nestedKind(const SafeFilterState& s) {
    if (s.nameSize == 1 && s.name[0] == 'p')
        return 3;
    if (s.nameSize == 3 && std::memcmp(s.name, "div", 3) == 0)
        return 1;
    return s.nameSize == 4 && std::memcmp(s.name, "span", 4) == 0 ? 2 : 0;
}

/// Follows a div, span or p start or end tag in the second reading; false where the elements are
/// not closed in the order they opened, or are too deep to follow.
inline bool followNested(SafeFilterState& s, std::uint8_t kind, bool endTag) {
    if (endTag) {
        if (s.noscriptDepth == 0 || (s.noscriptNested & 3) != kind)
            return false;
        s.noscriptNested = static_cast<std::uint8_t>(s.noscriptNested >> 2);
        --s.noscriptDepth;
        return true;
    }
    if (s.noscriptDepth == 4)
        return false;
    s.noscriptNested = static_cast<std::uint8_t>(s.noscriptNested << 2 | kind);
    ++s.noscriptDepth;
    s.noscriptFlags |= nsNested | (kind == 2 ? 0 : nsClosesP);
    return true;
}

/// Void elements that close nothing where they open in a body, so that a noscript holding only them
/// (and text, and raw-text elements) leaves the same elements open in either reading. (In a head,
/// they and text end the noscript and the head, which only moves what follows into the body.)
constexpr Name settledVoids[] = {
    {"area", 4},  {"base", 4},  {"basefont", 8}, {"bgsound", 7}, {"br", 2},
    {"embed", 5}, {"img", 3},   {"input", 5},    {"keygen", 6},  {"link", 4},
    {"meta", 4},  {"param", 5}, {"source", 6},   {"track", 5},   {"wbr", 3},
};

/// Whether, inside a noscript, the second reading moves only at "<", as the tokenizer does.
inline bool noscriptReadsText(const SafeFilterState& s) {
    return s.noscriptState == NsText || s.noscriptState == NsRawText;
}

/// Whether the noscript that has just ended held a tag that may have opened or closed elements
/// outside it in the second reading.
inline bool noscriptUnsettled(const SafeFilterState& s) {
    return (s.noscriptFlags & (nsUnsettled | nsNested)) != 0;
}

/// Whether what noscriptUnsettled() tells comes only of div, span and p elements closed in the
/// order they opened; then, whether one of them closes a p open outside (noscriptClosesP()).
inline bool noscriptOnlyNested(const SafeFilterState& s) {
    return (s.noscriptFlags & nsUnsettled) == 0 && s.noscriptDepth == 0;
}
inline bool noscriptClosesP(const SafeFilterState& s) {
    return (s.noscriptFlags & nsClosesP) != 0;
}

inline void startNoscriptTag(SafeFilterState& s, bool endTag, unsigned char c) {
    s.noscriptState = NsTagName;
    s.noscriptFlags = static_cast<std::uint8_t>((s.noscriptFlags & ~nsEndTag) | (endTag ? nsEndTag : 0));
    s.name[0] = static_cast<char>(c | 0x20);
    s.nameSize = 1;
}

/// A tag of the second reading ends at ">". Returns false where the readings may part from here:
/// a script or plaintext changes how the rest is read; a pre, listing, nested noscript, scope
/// marker, select, SVG or MathML may be left open, which keeps "</noscript>" or a later
/// "</pre>" from closing what it closes in the first reading, or changes what is raw text.
/// Raw-text elements are followed up to their end tag. Any other tag but a void one that closes
/// nothing may close or open elements outside the noscript (a div closes an open p), which
/// noscriptUnsettled() tells.
inline bool noscriptTag(SafeFilterState& s) {
    s.noscriptState = NsText;
    const Element element = elementOf(s);
    const bool rawText = element >= Style && element <= Textarea && element != Noscript;
    if (s.noscriptFlags & nsEndTag) {
        if (!rawText && !followNested(s, nestedKind(s), true))
            s.noscriptFlags |= nsUnsettled;
        return true;
    }
    if (rawText) {
        s.noscriptState = NsRawText;
        s.noscriptElement = element;
        if (element == Xmp)
            s.noscriptFlags |= nsUnsettled; // it closes an open p
        return true;
    }
    if (element != Unknown || scopeMarkerOf(s) != NotScoped)
        return false;
    const auto named = [&s](const Name& name) {
        return name.size == s.nameSize && std::memcmp(name.text, s.name, name.size) == 0;
    };
    if (named({"svg", 3}) || named({"math", 4}))
        return false;
    if (const std::uint8_t kind = nestedKind(s)) {
        if (!followNested(s, kind, false))
            s.noscriptFlags |= nsUnsettled;
        return true;
    }
    if (std::none_of(std::begin(settledVoids), std::end(settledVoids), named))
        s.noscriptFlags |= nsUnsettled;
    return true;
}

/// Steps the second reading of a noscript's content over `c`, the tokenizer's HTML states cut
/// down as for the first; returns false where the readings may part. A comment, CDATA section,
/// doctype or bogus comment could hide "</noscript>" from the second reading, so they part at
/// once; a "</noscript" that the first reading takes as the end tag while the second is inside
/// a tag or a raw-text element is checked in advance().
inline bool readNoscript(SafeFilterState& s, unsigned char c) {
    const bool ws = isWhitespace(c);
    std::uint8_t& state = s.noscriptState;
    switch (static_cast<NoscriptState>(state)) {
    case NsText:
        if (c == '<')
            state = NsLessThan;
        return true;
    case NsLessThan:
        if (isLetter(c)) {
            startNoscriptTag(s, false, c);
            return true;
        }
        state = c == '/' ? NsEndTagOpen : c == '<' ? NsLessThan : NsText;
        return c != '!' && c != '?';
    case NsEndTagOpen:
        if (isLetter(c)) {
            startNoscriptTag(s, true, c);
            return true;
        }
        state = NsText;
        return c == '>'; // "</>" is nothing; any other byte starts a bogus comment
    case NsTagName:
        if (ws || c == '/' || c == '>') {
            if ((s.noscriptFlags & nsEndTag) && elementOf(s) == Noscript) {
                state = NsEnd;
                return true;
            }
            if (c == '>')
                return noscriptTag(s);
            state = NsBeforeAttrName;
            return true;
        }
        if (s.nameSize < sizeof s.name)
            s.name[s.nameSize] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
        s.nameSize += s.nameSize != UINT8_MAX;
        return true;
    case NsBeforeAttrName:
        if (c == '>')
            return noscriptTag(s);
        if (!ws && c != '/')
            state = NsAttrName;
        return true;
    case NsAttrName:
        if (c == '>')
            return noscriptTag(s);
        state = ws         ? NsAfterAttrName
                : c == '/' ? NsBeforeAttrName
                : c == '=' ? NsBeforeAttrValue
                           : NsAttrName;
        return true;
    case NsAfterAttrName:
        if (c == '>')
            return noscriptTag(s);
        state = c == '/'   ? NsBeforeAttrName
                : c == '=' ? NsBeforeAttrValue
                : ws       ? NsAfterAttrName
                           : NsAttrName;
        return true;
    case NsBeforeAttrValue:
        if (c == '>')
            return noscriptTag(s);
        state = c == '"'    ? NsAttrValueDouble
                : c == '\'' ? NsAttrValueSingle
                : ws        ? NsBeforeAttrValue
                            : NsAttrValueUnquoted;
        return true;
    case NsAttrValueUnquoted:
        if (c == '>')
            return noscriptTag(s);
        if (ws)
            state = NsBeforeAttrName;
        return true;
    case NsAttrValueDouble:
    case NsAttrValueSingle:
        if (c == (state == NsAttrValueDouble ? '"' : '\''))
            state = NsBeforeAttrName;
        return true;
    case NsRawText:
        if (c == '<')
            state = NsRawLessThan;
        return true;
    case NsRawLessThan:
        if (c == '/') {
            state = NsRawEndTag;
            s.noscriptMatched = 0;
            return true;
        }
        state = c == '<' ? NsRawLessThan : NsRawText;
        return true;
    case NsRawEndTag: {
        const Name& name = elementNames[s.noscriptElement];
        const std::uint8_t matched = s.noscriptMatched;
        if (matchesLetter(c, name, matched)) {
            s.noscriptMatched = static_cast<std::uint8_t>(matched + 1);
            return true;
        }
        if (matched == name.size && (ws || c == '/' || c == '>')) {
            // The element's end tag, read on as any tag.
            s.noscriptFlags |= nsEndTag;
            std::memcpy(s.name, name.text, name.size);
            s.nameSize = name.size;
            if (c == '>')
                return noscriptTag(s);
            state = NsBeforeAttrName;
            return true;
        }
        state = c == '<' ? NsRawLessThan : NsRawText;
        return true;
    }
    case NsEnd:
        break;
    }
    return false;
}

} // namespace

} // namespace shrinkle::crunch::safe

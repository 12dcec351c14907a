#pragma once

// The safe filter's tokenizer and the loop that drives it. Each version of the safe filter includes
// this header in its own file, compiled for its own processor features, so everything here has
// internal linkage: no copy built for one processor can stand in for another's.

#include "crunch/CrunchFilter.h"
#include "crunch/SafeFilter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace shrinkle::crunch::safe {

namespace {

/// The tokenizer states of the HTML standard, cut down to what decides where whitespace may change.
/// Those up to AttrValueUnquoted are text and tags, where the options apply (outside pre and listing).
enum Mode : std::uint8_t {
    Data,
    TagOpen,
    EndTagOpen,
    TagName,
    BeforeAttrName, // also after a quoted value and after "/": they read the next byte alike
    AttrName,
    AfterAttrName,
    BeforeAttrValue,
    AttrValueUnquoted,
    AttrValueDouble,
    AttrValueSingle,
    MarkupOpen, // "<!"
    MarkupDash, // "<!-"
    Bogus,      // doctype, CDATA section, processing instruction, "</" not followed by a letter
    CommentStart,
    CommentStartDash,
    Comment,
    CommentEndDash,
    CommentEnd,
    CommentEndBang,
    RawText, // style, xmp, iframe, noembed, noframes, noscript, title, textarea
    RawLessThan,
    EndTagMatch, // "</" + letters of `element`'s name; a mismatch goes back to `back`
    Script,
    ScriptLessThan,
    ScriptEscapeStart,
    ScriptEscapeStartDash,
    ScriptEscaped,
    ScriptEscapedDash,
    ScriptEscapedDashDash,
    ScriptEscapedLessThan,
    ScriptDoubleEscapeStart,
    ScriptDoubleEscaped,
    ScriptDoubleEscapedDash,
    ScriptDoubleEscapedDashDash,
    ScriptDoubleEscapedLessThan,
    ScriptDoubleEscapeEnd,
    Plaintext,
};

enum Run : std::uint8_t {
    NoRun,
    Blanks, // spaces, tabs and form feeds so far, held back in `pending`
    Broken, // a CR or LF came: the run has become one space, the rest of it is dropped
};

enum Element : std::uint8_t {
    Unknown,
    ScriptElement,
    Style,
    Xmp,
    Iframe,
    Noembed,
    Noframes,
    Noscript,
    Title,
    Textarea,
    PlaintextElement,
    Pre,
    Listing,
};

struct Name {
    const char* text;
    std::uint8_t size;
};

constexpr Name elementNames[] = {
    {"", 0},          {"script", 6},   {"style", 5},    {"xmp", 3},   {"iframe", 6},
    {"noembed", 7},   {"noframes", 8}, {"noscript", 8}, {"title", 5}, {"textarea", 8},
    {"plaintext", 9}, {"pre", 3},      {"listing", 7},
};

constexpr std::uint8_t noMatch = 0xff;

inline bool isWhitespace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline bool isLetter(unsigned char c) {
    return static_cast<unsigned char>((c | 0x20) - 'a') < 26;
}

/// Whether `c` is letter `at` of `name` in either case (names are lower case letters).
inline bool matchesLetter(unsigned char c, const Name& name, std::uint8_t at) {
    return at < name.size && (c | 0x20) == static_cast<unsigned char>(name.text[at]);
}

/// The tokenizer over one block: the carried state and where output goes. One step per byte; a
/// version's loop may copy stretches itself where stepping would only copy them (see drive()).
template <bool Tabs, bool Breaks> struct Machine {
    SafeFilterState s;
    char* out;

    bool protectedText() const { return s.preDepth != 0 || s.listingDepth != 0; }
    bool optionsApply() const { return s.mode <= AttrValueUnquoted && !protectedText(); }

    void endRun() {
        if (s.run == Blanks) {
            std::memcpy(out, s.pending, s.pendingSize);
            out += s.pendingSize;
            s.pendingSize = 0;
        }
        s.run = NoRun;
    }

    void whitespace(unsigned char c) {
        if constexpr (!Breaks) {
            *out++ = Tabs && c == '\t' ? ' ' : static_cast<char>(c);
        } else if (s.run != Broken) {
            if (c == '\n' || c == '\r') {
                s.pendingSize = 0;
                s.run = Broken;
                *out++ = ' ';
                return;
            }
            s.run = Blanks;
            s.pending[s.pendingSize++] = Tabs && c == '\t' ? ' ' : static_cast<char>(c);
            // A run that long without a line break is written as it is, the part held so far first.
            if (s.pendingSize == safePendingLimit) {
                endRun();
                s.run = Blanks;
            }
        }
    }

    void startTagName(bool endTag) {
        s.mode = TagName;
        s.endTag = endTag;
        s.nameSize = 0;
    }

    void expectEndTag(Element element, Mode back) {
        s.mode = EndTagMatch;
        s.element = element;
        s.back = back;
        s.matched = 0;
    }

    Element tagElement() const {
        for (std::uint8_t e = ScriptElement; e <= Listing; ++e)
            if (elementNames[e].size == s.nameSize &&
                std::memcmp(elementNames[e].text, s.name, s.nameSize) == 0)
                return static_cast<Element>(e);
        return Unknown;
    }

    /// A tag ends at ">": raw-text elements switch the tokenizer, pre and listing nest.
    void emitTag() {
        s.mode = Data;
        const Element element = tagElement();
        if (s.endTag) {
            if (element == Pre && s.preDepth)
                --s.preDepth;
            else if (element == Listing && s.listingDepth)
                --s.listingDepth;
            return;
        }
        switch (element) {
        case Unknown:
            break;
        case ScriptElement:
            s.mode = Script;
            break;
        case PlaintextElement:
            s.mode = Plaintext;
            break;
        case Pre:
            s.preDepth += s.preDepth != UINT32_MAX;
            break;
        case Listing:
            s.listingDepth += s.listingDepth != UINT32_MAX;
            break;
        default:
            s.mode = RawText;
            s.element = element;
            break;
        }
    }

    /// Moves the tokenizer over `c`; the byte itself is written by step().
    void advance(unsigned char c) {
        const bool ws = isWhitespace(c);
        while (true) {
            switch (static_cast<Mode>(s.mode)) {
            case Data:
                if (c == '<')
                    s.mode = TagOpen;
                return;
            case TagOpen:
                if (isLetter(c)) {
                    startTagName(false);
                    continue;
                }
                s.mode = c == '/' ? EndTagOpen : c == '!' ? MarkupOpen : c == '?' ? Bogus : Data;
                if (s.mode == Data)
                    continue;
                return;
            case EndTagOpen:
                if (isLetter(c)) {
                    startTagName(true);
                    continue;
                }
                s.mode = c == '>' ? Data : Bogus;
                return;
            case TagName:
                if (ws || c == '/')
                    s.mode = BeforeAttrName;
                else if (c == '>')
                    emitTag();
                else {
                    if (s.nameSize < sizeof s.name)
                        s.name[s.nameSize] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
                    s.nameSize += s.nameSize != UINT8_MAX;
                }
                return;
            case BeforeAttrName:
                if (c == '>')
                    emitTag();
                else if (!ws && c != '/')
                    s.mode = AttrName;
                return;
            case AttrName:
                if (ws)
                    s.mode = AfterAttrName;
                else if (c == '/')
                    s.mode = BeforeAttrName;
                else if (c == '=')
                    s.mode = BeforeAttrValue;
                else if (c == '>')
                    emitTag();
                return;
            case AfterAttrName:
                if (c == '/')
                    s.mode = BeforeAttrName;
                else if (c == '=')
                    s.mode = BeforeAttrValue;
                else if (c == '>')
                    emitTag();
                else if (!ws)
                    s.mode = AttrName;
                return;
            case BeforeAttrValue:
                if (c == '"')
                    s.mode = AttrValueDouble;
                else if (c == '\'')
                    s.mode = AttrValueSingle;
                else if (c == '>')
                    emitTag();
                else if (!ws)
                    s.mode = AttrValueUnquoted;
                return;
            case AttrValueUnquoted:
                if (ws)
                    s.mode = BeforeAttrName;
                else if (c == '>')
                    emitTag();
                return;
            case AttrValueDouble:
                if (c == '"')
                    s.mode = BeforeAttrName;
                return;
            case AttrValueSingle:
                if (c == '\'')
                    s.mode = BeforeAttrName;
                return;
            case MarkupOpen:
                s.mode = c == '-' ? MarkupDash : Bogus;
                if (s.mode == Bogus)
                    continue;
                return;
            case MarkupDash:
                s.mode = c == '-' ? CommentStart : Bogus;
                if (s.mode == Bogus)
                    continue;
                return;
            case Bogus:
                if (c == '>')
                    s.mode = Data;
                return;
            case CommentStart:
                s.mode = c == '-' ? CommentStartDash : c == '>' ? Data : Comment;
                if (s.mode == Comment)
                    continue;
                return;
            case CommentStartDash:
                s.mode = c == '-' ? CommentEnd : c == '>' ? Data : Comment;
                return;
            case Comment:
                if (c == '-')
                    s.mode = CommentEndDash;
                return;
            case CommentEndDash:
                s.mode = c == '-' ? CommentEnd : Comment;
                return;
            case CommentEnd:
                s.mode = c == '>' ? Data : c == '!' ? CommentEndBang : c == '-' ? CommentEnd : Comment;
                return;
            case CommentEndBang:
                s.mode = c == '-' ? CommentEndDash : c == '>' ? Data : Comment;
                return;
            case RawText:
                if (c == '<')
                    s.mode = RawLessThan;
                return;
            case RawLessThan:
                if (c == '/') {
                    expectEndTag(static_cast<Element>(s.element), RawText);
                    return;
                }
                s.mode = RawText;
                continue;
            case EndTagMatch: {
                const Name& name = elementNames[s.element];
                if (matchesLetter(c, name, s.matched)) {
                    ++s.matched;
                    return;
                }
                if (s.matched == name.size && (ws || c == '/' || c == '>')) {
                    // The element's end tag: its name needs no further look, so none is kept.
                    s.endTag = true;
                    s.nameSize = 0;
                    s.mode = BeforeAttrName;
                    if (c == '>')
                        emitTag();
                    return;
                }
                s.mode = s.back;
                continue;
            }
            case Script:
                if (c == '<')
                    s.mode = ScriptLessThan;
                return;
            case ScriptLessThan:
                if (c == '/') {
                    expectEndTag(ScriptElement, Script);
                    return;
                }
                if (c == '!') {
                    s.mode = ScriptEscapeStart;
                    return;
                }
                s.mode = Script;
                continue;
            case ScriptEscapeStart:
            case ScriptEscapeStartDash:
                if (c == '-') {
                    s.mode = s.mode == ScriptEscapeStart ? ScriptEscapeStartDash : ScriptEscapedDashDash;
                    return;
                }
                s.mode = Script;
                continue;
            case ScriptEscaped:
            case ScriptEscapedDash:
            case ScriptEscapedDashDash:
                if (c == '<')
                    s.mode = ScriptEscapedLessThan;
                else if (c == '>' && s.mode == ScriptEscapedDashDash)
                    s.mode = Script;
                else if (c == '-')
                    s.mode = s.mode == ScriptEscaped ? ScriptEscapedDash : ScriptEscapedDashDash;
                else
                    s.mode = ScriptEscaped;
                return;
            case ScriptEscapedLessThan:
                if (c == '/') {
                    expectEndTag(ScriptElement, ScriptEscaped);
                    return;
                }
                s.mode = ScriptEscaped;
                if (isLetter(c)) {
                    s.mode = ScriptDoubleEscapeStart;
                    s.matched = 0;
                }
                continue;
            case ScriptDoubleEscapeStart:
            case ScriptDoubleEscapeEnd: {
                const bool start = s.mode == ScriptDoubleEscapeStart;
                if (ws || c == '/' || c == '>') {
                    const bool isScript = s.matched == elementNames[ScriptElement].size;
                    s.mode = isScript == start ? ScriptDoubleEscaped : ScriptEscaped;
                    return;
                }
                if (isLetter(c)) {
                    s.matched =
                        matchesLetter(c, elementNames[ScriptElement], s.matched) ? s.matched + 1 : noMatch;
                    return;
                }
                s.mode = start ? ScriptEscaped : ScriptDoubleEscaped;
                continue;
            }
            case ScriptDoubleEscaped:
            case ScriptDoubleEscapedDash:
            case ScriptDoubleEscapedDashDash:
                if (c == '<')
                    s.mode = ScriptDoubleEscapedLessThan;
                else if (c == '>' && s.mode == ScriptDoubleEscapedDashDash)
                    s.mode = Script;
                else if (c == '-')
                    s.mode =
                        s.mode == ScriptDoubleEscaped ? ScriptDoubleEscapedDash : ScriptDoubleEscapedDashDash;
                else
                    s.mode = ScriptDoubleEscaped;
                return;
            case ScriptDoubleEscapedLessThan:
                if (c == '/') {
                    s.mode = ScriptDoubleEscapeEnd;
                    s.matched = 0;
                    return;
                }
                s.mode = ScriptDoubleEscaped;
                continue;
            case Plaintext:
                return;
            }
            return;
        }
    }

    void step(unsigned char c) {
        advance(c);
        if (isWhitespace(c) && optionsApply()) {
            whitespace(c);
            return;
        }
        endRun();
        *out++ = static_cast<char>(c);
    }
};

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

/// A vector version of the safe filter: where stepping the tokenizer would only copy, stretches are
/// copied whole up to the next byte that matters in the current state; the tokenizer steps over
/// that byte, and over every byte of a whitespace run.
template <class Isa, bool Tabs, bool Breaks>
std::size_t drive(const char* in, std::size_t size, char* start, SafeFilterState& state) {
    if constexpr (!Tabs && !Breaks) {
        // Nothing can change, wherever the tokenizer is.
        std::memcpy(start, in, size);
        return size;
    }
    Machine<Tabs, Breaks> m{state, start};
    const char* p = in;
    const char* const end = in + size;
    while (p != end) {
        if (m.s.run == NoRun) {
            switch (m.s.mode) {
            case Data:
                if (m.protectedText()) {
                    p = copyUntil<Isa, Stop::Lt>(p, end, m.out);
                } else {
                    const char* stop = copyUntil<Isa, Stop::Text>(p, end, m.out);
                    // Spaces before a whitespace byte, or at the end of the block, begin a run the
                    // tokenizer has to see; a space before "<" or a letter stays as it is.
                    if (stop == end || *stop != '<') {
                        const char* from = stop;
                        while (from != p && from[-1] == ' ')
                            --from;
                        m.out -= stop - from;
                        stop = from;
                    }
                    p = stop;
                }
                break;
            case AttrName:
            case AttrValueUnquoted:
                p = copyUntil<Isa, Stop::Tag>(p, end, m.out);
                break;
            case AttrValueDouble:
                p = copyUntil<Isa, Stop::Quote>(p, end, m.out);
                break;
            case AttrValueSingle:
                p = copyUntil<Isa, Stop::Apostrophe>(p, end, m.out);
                break;
            case Bogus:
                p = copyUntil<Isa, Stop::Gt>(p, end, m.out);
                break;
            case Comment:
                p = copyUntil<Isa, Stop::Dash>(p, end, m.out);
                break;
            case RawText:
            case Script:
                p = copyUntil<Isa, Stop::Lt>(p, end, m.out);
                break;
            case ScriptEscaped:
            case ScriptDoubleEscaped:
                p = copyUntil<Isa, Stop::DashOrLt>(p, end, m.out);
                break;
            case Plaintext:
                std::memcpy(m.out, p, static_cast<std::size_t>(end - p));
                m.out += end - p;
                p = end;
                break;
            default:
                break;
            }
            if (p == end)
                break;
        }
        m.step(static_cast<unsigned char>(*p++));
    }
    state = m.s;
    return static_cast<std::size_t>(m.out - start);
}

} // namespace

} // namespace shrinkle::crunch::safe

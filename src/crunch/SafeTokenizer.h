#pragma once

// The safe filter's tokenizer and the loop that drives it. Each version of the safe filter includes
// this header in its own file, compiled for its own processor features, so everything here has
// internal linkage: no copy built for one processor can stand in for another's.

#include "crunch/CrunchFilter.h"
#include "crunch/FilterKernels.h"
#include "crunch/SafeFilter.h"

#include <algorithm>
#include <array>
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
    Machine(const SafeFilterState& state, char* output)
        : mode(state.mode), run(state.run), s(state), out(output) {}

    /// The state to carry to the next block.
    SafeFilterState saved() const {
        SafeFilterState state = s;
        state.mode = mode;
        state.run = run;
        return state;
    }

    // The state most steps touch, apart from the rest so that it can live in registers.
    std::uint8_t mode;
    std::uint8_t run;
    SafeFilterState s;
    char* out;

    bool protectedText() const { return s.preDepth != 0 || s.listingDepth != 0; }
    bool optionsApply() const { return mode <= AttrValueUnquoted && !protectedText(); }

    __attribute__((always_inline)) void endRun() {
        if (run == Blanks) {
            // All of it, whatever its size: a fixed copy is quicker, and the output has room.
            std::memcpy(out, s.pending, safePendingLimit);
            out += s.pendingSize;
            s.pendingSize = 0;
        }
        run = NoRun;
    }

    __attribute__((always_inline)) void whitespace(unsigned char c) {
        if constexpr (!Breaks) {
            *out++ = Tabs && c == '\t' ? ' ' : static_cast<char>(c);
        } else if (run != Broken) {
            if (c == '\n' || c == '\r') {
                s.pendingSize = 0;
                run = Broken;
                *out++ = ' ';
                return;
            }
            run = Blanks;
            s.pending[s.pendingSize++] = Tabs && c == '\t' ? ' ' : static_cast<char>(c);
            // A run that long without a line break is written as it is, the part held so far first.
            if (s.pendingSize == safePendingLimit) {
                endRun();
                run = Blanks;
            }
        }
    }

    void startTagName(bool endTag) {
        mode = TagName;
        s.endTag = endTag;
        s.nameSize = 0;
    }

    void expectEndTag(Element element, Mode back) {
        mode = EndTagMatch;
        s.element = element;
        s.back = back;
        s.matched = 0;
    }

    Element tagElement() const {
        // Most tags are shorter (p, a, li, td) or longer than any of the names looked for.
        if (s.nameSize < 3 || s.nameSize > 9)
            return Unknown;
        for (std::uint8_t e = ScriptElement; e <= Listing; ++e)
            if (elementNames[e].size == s.nameSize &&
                std::memcmp(elementNames[e].text, s.name, s.nameSize) == 0)
                return static_cast<Element>(e);
        return Unknown;
    }

    /// A tag ends at ">": raw-text elements switch the tokenizer, pre and listing nest.
    __attribute__((always_inline)) void emitTag() {
        mode = Data;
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
            mode = Script;
            break;
        case PlaintextElement:
            mode = Plaintext;
            break;
        case Pre:
            s.preDepth += s.preDepth != UINT32_MAX;
            break;
        case Listing:
            s.listingDepth += s.listingDepth != UINT32_MAX;
            break;
        default:
            mode = RawText;
            s.element = element;
            break;
        }
    }

    /// Moves the tokenizer over `c`; the byte itself is written by step().
    __attribute__((always_inline)) void advance(unsigned char c) {
        const bool ws = isWhitespace(c);
        while (true) {
            switch (static_cast<Mode>(mode)) {
            case Data:
                if (c == '<')
                    mode = TagOpen;
                return;
            case TagOpen:
                if (isLetter(c)) {
                    startTagName(false);
                    continue;
                }
                mode = c == '/' ? EndTagOpen : c == '!' ? MarkupOpen : c == '?' ? Bogus : Data;
                if (mode == Data)
                    continue;
                return;
            case EndTagOpen:
                if (isLetter(c)) {
                    startTagName(true);
                    continue;
                }
                mode = c == '>' ? Data : Bogus;
                return;
            case TagName:
                if (ws || c == '/')
                    mode = BeforeAttrName;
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
                    mode = AttrName;
                return;
            case AttrName:
                if (ws)
                    mode = AfterAttrName;
                else if (c == '/')
                    mode = BeforeAttrName;
                else if (c == '=')
                    mode = BeforeAttrValue;
                else if (c == '>')
                    emitTag();
                return;
            case AfterAttrName:
                if (c == '/')
                    mode = BeforeAttrName;
                else if (c == '=')
                    mode = BeforeAttrValue;
                else if (c == '>')
                    emitTag();
                else if (!ws)
                    mode = AttrName;
                return;
            case BeforeAttrValue:
                if (c == '"')
                    mode = AttrValueDouble;
                else if (c == '\'')
                    mode = AttrValueSingle;
                else if (c == '>')
                    emitTag();
                else if (!ws)
                    mode = AttrValueUnquoted;
                return;
            case AttrValueUnquoted:
                if (ws)
                    mode = BeforeAttrName;
                else if (c == '>')
                    emitTag();
                return;
            case AttrValueDouble:
                if (c == '"')
                    mode = BeforeAttrName;
                return;
            case AttrValueSingle:
                if (c == '\'')
                    mode = BeforeAttrName;
                return;
            case MarkupOpen:
                mode = c == '-' ? MarkupDash : Bogus;
                if (mode == Bogus)
                    continue;
                return;
            case MarkupDash:
                mode = c == '-' ? CommentStart : Bogus;
                if (mode == Bogus)
                    continue;
                return;
            case Bogus:
                if (c == '>')
                    mode = Data;
                return;
            case CommentStart:
                mode = c == '-' ? CommentStartDash : c == '>' ? Data : Comment;
                if (mode == Comment)
                    continue;
                return;
            case CommentStartDash:
                mode = c == '-' ? CommentEnd : c == '>' ? Data : Comment;
                return;
            case Comment:
                if (c == '-')
                    mode = CommentEndDash;
                return;
            case CommentEndDash:
                mode = c == '-' ? CommentEnd : Comment;
                return;
            case CommentEnd:
                mode = c == '>' ? Data : c == '!' ? CommentEndBang : c == '-' ? CommentEnd : Comment;
                return;
            case CommentEndBang:
                mode = c == '-' ? CommentEndDash : c == '>' ? Data : Comment;
                return;
            case RawText:
                if (c == '<')
                    mode = RawLessThan;
                return;
            case RawLessThan:
                if (c == '/') {
                    expectEndTag(static_cast<Element>(s.element), RawText);
                    return;
                }
                mode = RawText;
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
                    mode = BeforeAttrName;
                    if (c == '>')
                        emitTag();
                    return;
                }
                mode = s.back;
                continue;
            }
            case Script:
                if (c == '<')
                    mode = ScriptLessThan;
                return;
            case ScriptLessThan:
                if (c == '/') {
                    expectEndTag(ScriptElement, Script);
                    return;
                }
                if (c == '!') {
                    mode = ScriptEscapeStart;
                    return;
                }
                mode = Script;
                continue;
            case ScriptEscapeStart:
            case ScriptEscapeStartDash:
                if (c == '-') {
                    mode = mode == ScriptEscapeStart ? ScriptEscapeStartDash : ScriptEscapedDashDash;
                    return;
                }
                mode = Script;
                continue;
            case ScriptEscaped:
            case ScriptEscapedDash:
            case ScriptEscapedDashDash:
                if (c == '<')
                    mode = ScriptEscapedLessThan;
                else if (c == '>' && mode == ScriptEscapedDashDash)
                    mode = Script;
                else if (c == '-')
                    mode = mode == ScriptEscaped ? ScriptEscapedDash : ScriptEscapedDashDash;
                else
                    mode = ScriptEscaped;
                return;
            case ScriptEscapedLessThan:
                if (c == '/') {
                    expectEndTag(ScriptElement, ScriptEscaped);
                    return;
                }
                mode = ScriptEscaped;
                if (isLetter(c)) {
                    mode = ScriptDoubleEscapeStart;
                    s.matched = 0;
                }
                continue;
            case ScriptDoubleEscapeStart:
            case ScriptDoubleEscapeEnd: {
                const bool start = mode == ScriptDoubleEscapeStart;
                if (ws || c == '/' || c == '>') {
                    const bool isScript = s.matched == elementNames[ScriptElement].size;
                    mode = isScript == start ? ScriptDoubleEscaped : ScriptEscaped;
                    return;
                }
                if (isLetter(c)) {
                    s.matched =
                        matchesLetter(c, elementNames[ScriptElement], s.matched) ? s.matched + 1 : noMatch;
                    return;
                }
                mode = start ? ScriptEscaped : ScriptDoubleEscaped;
                continue;
            }
            case ScriptDoubleEscaped:
            case ScriptDoubleEscapedDash:
            case ScriptDoubleEscapedDashDash:
                if (c == '<')
                    mode = ScriptDoubleEscapedLessThan;
                else if (c == '>' && mode == ScriptDoubleEscapedDashDash)
                    mode = Script;
                else if (c == '-')
                    mode =
                        mode == ScriptDoubleEscaped ? ScriptDoubleEscapedDash : ScriptDoubleEscapedDashDash;
                else
                    mode = ScriptDoubleEscaped;
                return;
            case ScriptDoubleEscapedLessThan:
                if (c == '/') {
                    mode = ScriptDoubleEscapeEnd;
                    s.matched = 0;
                    return;
                }
                mode = ScriptDoubleEscaped;
                continue;
            case Plaintext:
                return;
            }
            return;
        }
    }

    /// What stepping over the name bytes [p, q) of a tag does, at once.
    void appendName(const char* p, const char* q) {
        std::size_t size = s.nameSize;
        for (const char* c = p; c != q && size < sizeof s.name; ++c)
            s.name[size++] = static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c | 0x20 : *c);
        s.nameSize = static_cast<std::uint8_t>(std::min<std::size_t>(UINT8_MAX, s.nameSize + (q - p)));
    }

    /// Writes the whitespace run [p, q), read in text or inside a tag, as the rules have it.
    void writeRun(const char* p, const char* q) {
        const char* kept = q;
        if constexpr (Breaks) {
            const char* lineBreak = p;
            while (lineBreak != q && *lineBreak != '\n' && *lineBreak != '\r')
                ++lineBreak;
            // The blanks before it that were written as they were, 32 at a time; then one space.
            if (lineBreak != q)
                kept = p + (lineBreak - p) / safePendingLimit * safePendingLimit;
        }
        for (const char* c = p; c != kept; ++c)
            *out++ = Tabs && *c == '\t' ? ' ' : *c;
        if (kept != q)
            *out++ = ' ';
    }

    /// What stepping over the whitespace run [p, q) does, at once, when no run is in progress and
    /// the byte at q is not whitespace. Returns where stepping has got to.
    const char* wholeRun(const char* p, const char* q) {
        advance(static_cast<unsigned char>(*p));
        if (!optionsApply()) {
            *out++ = *p;
            return p + 1;
        }
        // Text and the places between attributes read a whole run without changing state.
        writeRun(p, q);
        return q;
    }

    __attribute__((always_inline)) void step(unsigned char c) {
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

/// Bit i of each mask tells whether byte i of a 64-byte window is of that kind.
struct Window {
    std::uint64_t whitespace, lineBreak, tab, lt, gt, slash, equals, quote, apostrophe;
};

template <class Isa> __attribute__((always_inline)) inline Window window(const char* p) {
    Window w{};
    for (std::size_t k = 0; k < 64; k += Isa::width) {
        const typename Isa::Vector v = Isa::load(p + k);
        const std::uint64_t controls = Isa::atMost(Isa::minus(v, '\t'), '\r' - '\t') & ~Isa::eq(v, '\v');
        w.whitespace |= (controls | Isa::eq(v, ' ')) << k;
        w.lineBreak |= (Isa::eq(v, '\n') | Isa::eq(v, '\r')) << k;
        w.tab |= Isa::eq(v, '\t') << k;
        w.lt |= Isa::eq(v, '<') << k;
        w.gt |= Isa::eq(v, '>') << k;
        w.slash |= Isa::eq(v, '/') << k;
        w.equals |= Isa::eq(v, '=') << k;
        w.quote |= Isa::eq(v, '"') << k;
        w.apostrophe |= Isa::eq(v, '\'') << k;
    }
    return w;
}

/// The first byte at or after `from` that `mask` marks; 64 when there is none.
inline unsigned nextOf(std::uint64_t mask, unsigned from) {
    const std::uint64_t rest = from < 64 ? mask >> from : 0;
    return rest ? from + static_cast<unsigned>(__builtin_ctzll(rest)) : 64;
}

/// The bits [from, to) of a window, from < 64.
inline std::uint64_t bitsBetween(unsigned from, unsigned to) {
    const std::uint64_t below = to >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
    return below & ~((std::uint64_t{1} << from) - 1);
}

/// A tag read at once from a window.
struct TagScan {
    unsigned end = 0; ///< the byte after its ">"; 0 when the tag is not one that scanTag reads
    unsigned name = 0;
    unsigned nameEnd = 0;
    bool endTag = false;
    std::uint64_t quoted = 0; ///< its quoted values, quotes included
};

/// Reads a tag at once, starting at the "<" at `at` of the window at p, when it ends within the
/// window and each quote in it either opens a value or follows one (all others are left to the
/// tokenizer). The 64 bytes after the window must be readable.
inline TagScan scanTag(const Window& w, const char* p, unsigned at) {
    TagScan tag;
    unsigned i = at + 1;
    tag.endTag = p[i] == '/';
    i += tag.endTag;
    if (i >= 64 || !isLetter(static_cast<unsigned char>(p[i])))
        return tag;
    tag.name = i;
    i = nextOf(w.whitespace | w.slash | w.gt, i);
    tag.nameEnd = i;
    // From here on, up to a quote, every state of a tag ends it at ">"; so only quotes need a look.
    const std::uint64_t quotes = w.quote | w.apostrophe;
    while (true) {
        const unsigned gt = nextOf(w.gt, i);
        const unsigned quote = nextOf(quotes, i);
        if (gt < quote) {
            tag.end = gt + 1;
            return tag;
        }
        if (quote >= 64)
            return tag;
        // The tokenizer is before an attribute at i: the quote opens a value when the last byte
        // before it apart from whitespace is the only "=" since i, and comes after a name.
        const std::uint64_t before = bitsBetween(i, quote);
        const std::uint64_t solid = ~w.whitespace & before;
        if (!solid)
            return tag;
        const auto equals = 63 - static_cast<unsigned>(__builtin_clzll(solid));
        const std::uint64_t name = solid & ~(std::uint64_t{1} << equals);
        if (p[equals] != '=' || (w.equals & name) || !name ||
            p[63 - static_cast<unsigned>(__builtin_clzll(name))] == '/')
            return tag;
        const unsigned close = nextOf(p[quote] == '"' ? w.quote : w.apostrophe, quote + 1);
        if (close >= 64)
            return tag;
        tag.quoted |= bitsBetween(quote, close + 1);
        i = close + 1;
    }
}

/// What stepping over a whole tag does, at once, for the tags scanTag reads: p is at "<" in text.
/// Returns where stepping has got to, or null (and nothing written) for any other tag, which is
/// then left to the tokenizer.
template <class Isa, bool Tabs, bool Breaks>
const char* plainTag(Machine<Tabs, Breaks>& m, const char* p, const char* end) {
    // Pieces are copied 64 bytes at a time from anywhere in the window.
    if (end - p < 128)
        return nullptr;
    const Window w = window<Isa>(p);
    const TagScan tag = scanTag(w, p, 0);
    if (!tag.end)
        return nullptr;
    unsigned copied = 0; // bytes [0, copied) are written
    const auto copyTo = [&](unsigned to) {
        std::memcpy(m.out, p + copied, 64);
        m.out += to - copied;
        copied = to;
    };
    if (!m.protectedText()) {
        // Only a run holding a tab or a line break changes.
        std::uint64_t runs = w.whitespace & ~tag.quoted & bitsBetween(0, tag.end);
        while (runs) {
            const auto from = static_cast<unsigned>(__builtin_ctzll(runs));
            const unsigned to = nextOf(~runs, from);
            runs &= ~bitsBetween(from, to);
            if (nextOf(w.lineBreak | w.tab, from) < to) {
                copyTo(from);
                m.writeRun(p + from, p + to);
                copied = to;
            }
        }
    }
    copyTo(tag.end);
    m.s.endTag = tag.endTag;
    m.s.nameSize = 0;
    m.appendName(p + tag.name, p + tag.nameEnd);
    m.emitTag();
    return p + tag.end;
}

/// A name as one little-endian word of its first 8 letters.
constexpr std::uint64_t packedName(const Name& name) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < name.size && k < 8; ++k)
        word |= std::uint64_t{static_cast<unsigned char>(name.text[k])} << (8 * k);
    return word;
}

/// The names of the elements tagElement() knows, by size (up to three of each), packed; a longer
/// size than any name has none.
constexpr auto namesBySize = [] {
    std::array<std::array<std::uint64_t, 3>, 16> table{};
    for (std::uint8_t e = ScriptElement; e <= Listing; ++e) {
        auto& slots = table[elementNames[e].size];
        *std::find(slots.begin(), slots.end(), 0) = packedName(elementNames[e]);
    }
    return table;
}();

/// Whether a start tag named [name, name + size) opens an element tagElement() knows; the 9 bytes
/// from `name` must be readable.
inline bool knownElement(const char* name, unsigned size) {
    std::uint64_t word;
    std::memcpy(&word, name, sizeof word);
    // Either case of a letter becomes the lower one, and no other byte becomes a lower-case letter.
    word |= 0x2020202020202020;
    const unsigned slot = std::min(size, 15u); // a name has a letter at least
    word &= ~std::uint64_t{0} >> (slot >= 8 ? 0 : 64 - 8 * slot);
    const auto& names = namesBySize[slot];
    // Only plaintext has a ninth letter.
    return ((word == names[0]) | (word == names[1]) | (word == names[2])) &
           (slot != 9 || (name[8] | 0x20) == elementNames[PlaintextElement].text[8]);
}

/// Whether the version can compact a window: `Isa::compress(out, p, keep, space)` writes the bytes
/// of the 64 at p that `keep` marks, those that `space` marks as spaces, in one 64-byte store, and
/// returns how many it kept; `Isa::lowerCase(v)` sets bit 5 of each byte.
template <class Isa>
concept Compacting = requires(char* out, const char* p, typename Isa::Vector v) {
    Isa::compress(out, p, 0, 0);
    Isa::lowerCase(v);
};

/// Bit i is the parity of bits 0 to i.
inline std::uint64_t prefixXor(std::uint64_t x) {
#pragma GCC unroll 6
    for (unsigned d = 1; d < 64; d *= 2)
        x ^= x << d;
    return x;
}

/// Whether a start tag whose name begins with these three bytes (bit 5 set) may open an element
/// tagElement() knows. Held beside its vector form in tagMarks(), and checked against the names.
constexpr bool mayBeKnown(char a, char b, char c) {
    return (a == 's' && (b == 'c' || (b == 't' && c == 'y'))) || (a == 'x' && b == 'm') ||
           (a == 'i' && b == 'f') || (a == 'n' && b == 'o') || (a == 't' && (b == 'i' || b == 'e')) ||
           (a == 'p' && (b == 'l' || b == 'r')) || (a == 'l' && b == 'i' && c == 's');
}

static_assert([] {
    for (std::uint8_t e = ScriptElement; e <= Listing; ++e)
        if (!mayBeKnown(elementNames[e].text[0], elementNames[e].text[1], elementNames[e].text[2]))
            return false;
    return true;
}());

/// Bit i of each mask tells what follows byte i of a 64-byte window.
struct TagMarks {
    std::uint64_t letter1, slash1, bang1, letter2, mayBeKnown1;
};

template <class Isa> __attribute__((always_inline)) inline TagMarks tagMarks(const char* p) {
    TagMarks t{};
    for (std::size_t k = 0; k < 64; k += Isa::width) {
        const typename Isa::Vector raw = Isa::load(p + k + 1);
        const typename Isa::Vector a = Isa::lowerCase(raw);
        const typename Isa::Vector b = Isa::lowerCase(Isa::load(p + k + 2));
        const typename Isa::Vector c = Isa::lowerCase(Isa::load(p + k + 3));
        t.letter1 |= Isa::atMost(Isa::minus(a, 'a'), 'z' - 'a') << k;
        t.letter2 |= Isa::atMost(Isa::minus(b, 'a'), 'z' - 'a') << k;
        t.slash1 |= Isa::eq(raw, '/') << k;
        t.bang1 |= (Isa::eq(raw, '!') | Isa::eq(raw, '?')) << k;
        const std::uint64_t known =
            (Isa::eq(a, 's') & (Isa::eq(b, 'c') | (Isa::eq(b, 't') & Isa::eq(c, 'y')))) |
            (Isa::eq(a, 'x') & Isa::eq(b, 'm')) | (Isa::eq(a, 'i') & Isa::eq(b, 'f')) |
            (Isa::eq(a, 'n') & Isa::eq(b, 'o')) | (Isa::eq(a, 't') & (Isa::eq(b, 'i') | Isa::eq(b, 'e'))) |
            (Isa::eq(a, 'p') & (Isa::eq(b, 'l') | Isa::eq(b, 'r'))) |
            (Isa::eq(a, 'l') & Isa::eq(b, 'i') & Isa::eq(c, 's'));
        t.mayBeKnown1 |= known << k;
    }
    return t;
}

/// Where the tags of a window lie, found by textWindow().
struct WindowTags {
    unsigned stop = 64;       ///< a "<" that starts anything but a plain tag, or the last tag, which goes on
    std::uint64_t quoted = 0; ///< quoted values, quotes included
    std::uint64_t starts = 0; ///< the tags' "<"
    std::uint64_t inside = 0; ///< from each tag's "<" up to its ">"
};

/// Finds the tags of a window all at once, with masks, when it is made as most are: no apostrophe,
/// no ">" in text, no "<" starting a tag inside one, and in tags each "=" after an attribute name
/// and followed by a double quote, each double quote opening or closing such a value. A window of
/// any other kind returns false. On such a window the masks read the same as the tokenizer: each
/// quote taken to open a value is checked to come where the tokenizer opens one, so up to the first
/// quote where they could differ, they do not.
template <class Isa> bool tagsByMasks(const Window& w, const char* p, WindowTags& tags) {
    if (w.apostrophe)
        return false;
    const TagMarks t = tagMarks<Isa>(p);
    const std::uint64_t inQuotes = prefixXor(w.quote);
    const std::uint64_t quoted = inQuotes | w.quote;
    const std::uint64_t opens = w.lt & ~quoted & (t.letter1 | (t.slash1 & t.letter2));
    const std::uint64_t others = w.lt & ~quoted & (t.bang1 | (t.slash1 & ~t.letter2));
    const std::uint64_t ends = w.gt & ~quoted;
    const std::uint64_t inside = prefixXor(opens | ends);
    unsigned stop = nextOf(others & ~inside, 0);
    // Inside a tag at the end: from its "<" on, the next window reads it. (Inside without a tag is
    // a ">" in text, which makes the window one of the other kind.)
    if ((inside >> 63) && opens)
        stop = std::min(stop, 63 - static_cast<unsigned>(__builtin_clzll(opens)));
    const std::uint64_t startTags = opens & t.letter1;
    for (std::uint64_t candidates = startTags & t.mayBeKnown1 & bitsBetween(0, stop); candidates;
         candidates &= candidates - 1) {
        const auto at = static_cast<unsigned>(__builtin_ctzll(candidates));
        if (knownElement(p + at + 1, nextOf(w.whitespace | w.slash | w.gt, at + 1) - at - 1)) {
            stop = at;
            break;
        }
    }
    const std::uint64_t nameChars = ~(w.whitespace | w.slash | w.gt);
    const std::uint64_t names = nameChars & ~(nameChars + ((startTags << 1) | ((opens & t.slash1) << 2)));
    const std::uint64_t equals = w.equals & ~quoted & inside;
    const std::uint64_t attributeChars = ~(w.whitespace | w.slash | w.quote | w.equals);
    const std::uint64_t opening = w.quote & inQuotes;
    const std::uint64_t wrong = (opens & ~inside) | (ends & inside) | ((equals << 1) & ~w.quote) |
                                (equals & names) |
                                (opening & ~(inside & (equals << 1) & (attributeChars << 2)));
    // The stop itself too: a "<" to stop at must be in text.
    if (stop == 0 || (wrong & bitsBetween(0, std::min(stop + 1, 64u))))
        return false;
    tags = {stop, quoted, opens, inside};
    return true;
}

/// What stepping over the text and plain tags at the start of the 64-byte window at p does, at once,
/// with masks, every whitespace run rewritten by one compress: in text the tokenizer is in Data with
/// no run in progress and no pre or listing open, and the 64 bytes after the window are readable. It
/// stops at a "<" that starts anything but a tag scanTag reads or one that changes how the text
/// after it is read, and before a run of whitespace that may go on past the window or holds 32
/// blanks or more. Returns where stepping has got to, or null (and nothing written) when that is p.
template <class Isa, bool Tabs, bool Breaks> const char* textWindow(Machine<Tabs, Breaks>& m, const char* p) {
    const Window w = window<Isa>(p);
    WindowTags tags;
    const bool masked = tagsByMasks<Isa>(w, p, tags);
    std::uint64_t quoted = masked ? tags.quoted : 0;
    std::uint64_t tagStarts = masked ? tags.starts : 0;
    std::uint64_t inTags = masked ? tags.inside : 0;
    unsigned stop = masked ? tags.stop : 64;
    // Tag by tag where the masks cannot tell.
    for (unsigned i = masked ? 64 : nextOf(w.lt, 0); i < 64;) {
        const auto next = static_cast<unsigned char>(p[i + 1]);
        if (next == '!' || next == '?') {
            stop = i;
            break;
        }
        if (next != '/' && !isLetter(next)) {
            i = nextOf(w.lt, i + 1);
            continue;
        }
        const TagScan tag = scanTag(w, p, i);
        if (!tag.end || (!tag.endTag && knownElement(p + tag.name, tag.nameEnd - tag.name))) {
            stop = i;
            break;
        }
        quoted |= tag.quoted;
        tagStarts |= std::uint64_t{1} << i;
        inTags |= bitsBetween(i, tag.end);
        i = nextOf(w.lt, tag.end);
    }
    std::uint64_t whitespace = w.whitespace & ~quoted & bitsBetween(0, stop);
    if (whitespace >> 63) {
        // The run at the end may go on; every tag before it has ended.
        const std::uint64_t other = ~whitespace;
        if (!other)
            return nullptr;
        stop = 64 - static_cast<unsigned>(__builtin_clzll(other));
        whitespace &= bitsBetween(0, stop);
    }
    if constexpr (Breaks) {
        // Blanks held back by a long run are the tokenizer's business: stop before the run, or
        // before the tag that holds it.
        std::uint64_t longRun = 0;
        if (__builtin_popcountll(whitespace) >= safePendingLimit) {
            longRun = whitespace;
#pragma GCC unroll 5
            for (unsigned d = 1; d < safePendingLimit; d *= 2)
                longRun &= longRun >> d;
        }
        if (longRun) {
            const auto at = static_cast<unsigned>(__builtin_ctzll(longRun));
            const std::uint64_t startsBefore = tagStarts & bitsBetween(0, at + 1);
            stop = (inTags >> at) & 1 ? 63 - static_cast<unsigned>(__builtin_clzll(startsBefore)) : at;
            whitespace &= bitsBetween(0, stop);
        }
    }
    if (stop == 0)
        return nullptr;
    std::uint64_t drop = 0;
    std::uint64_t space = Tabs ? w.tab & whitespace : 0;
    if constexpr (Breaks) {
        // Each run holding a line break becomes its first byte, a space: from its first line break
        // to its end by carrying through the run, then back to its start (runs are shorter than 32).
        const std::uint64_t lineBreaks = w.lineBreak & whitespace;
        std::uint64_t broken = (whitespace & ~(whitespace + lineBreaks)) | lineBreaks;
        std::uint64_t first = broken & ~(broken << 1);
        // Most runs begin with their line break.
        if ((first >> 1) & whitespace) {
            std::uint64_t through = whitespace;
#pragma GCC unroll 5
            for (unsigned d = 1; d < safePendingLimit; d *= 2) {
                broken |= (broken >> d) & through;
                through &= through >> d;
            }
            first = broken & ~(broken << 1);
        }
        drop = broken & ~first;
        space |= first;
    }
    m.out += Isa::compress(m.out, p, bitsBetween(0, stop) & ~drop, space);
    return p + stop;
}

/// A vector version of the safe filter: where stepping the tokenizer would only copy, stretches are
/// copied whole up to the next byte that matters in the current state; text with its plain tags is
/// read 64 bytes at a time where the version can compact a window; whitespace runs, tag names and
/// plain tags are read at once; the tokenizer steps over the other bytes that matter. The
/// per-byte version, which steps over every byte, is what these shortcuts are tested against.
template <class Isa, bool Tabs, bool Breaks>
std::size_t drive(const char* in, std::size_t size, char* start, SafeFilterState& state) {
    if constexpr (!Tabs && !Breaks) {
        // Nothing can change, wherever the tokenizer is.
        std::memcpy(start, in, size);
        return size;
    }
    Machine<Tabs, Breaks> m(state, start);
    const char* p = in;
    const char* const end = in + size;
    while (p != end) {
        if (m.run == NoRun) {
            switch (m.mode) {
            case Data:
                if constexpr (Compacting<Isa>) {
                    if (end - p >= 128 && !m.protectedText()) {
                        if (const char* after = textWindow<Isa>(m, p)) {
                            p = after;
                            continue;
                        }
                    }
                }
                if (*p != '<' && m.protectedText()) {
                    p = copyUntil<Isa, Stop::Lt>(p, end, m.out);
                } else if (*p != '<') {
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
                if (p != end && *p == '<') {
                    if (const char* after = plainTag<Isa>(m, p, end)) {
                        p = after;
                        continue;
                    }
                }
                break;
            case TagName: {
                const char* stop = copyUntil<Isa, Stop::Tag>(p, end, m.out);
                m.appendName(p, stop);
                p = stop;
                break;
            }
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
            if (isWhitespace(static_cast<unsigned char>(*p))) {
                const char* q = p + 1;
                while (q != end && isWhitespace(static_cast<unsigned char>(*q)))
                    ++q;
                // A run that reaches the end of the block is left to the tokenizer, which holds it back.
                if (q != end) {
                    p = m.wholeRun(p, q);
                    continue;
                }
            }
        }
        m.step(static_cast<unsigned char>(*p++));
    }
    state = m.saved();
    return static_cast<std::size_t>(m.out - start);
}

/// The version's block function: drive() with the options as compile-time constants.
template <class Isa>
std::size_t runWith(const char* in, std::size_t size, char* out, FilterOptions options,
                    SafeFilterState& state) {
    return withOptionsFixed(
        options, [&]<bool Tabs, bool Breaks>() { return drive<Isa, Tabs, Breaks>(in, size, out, state); });
}

} // namespace

} // namespace shrinkle::crunch::safe

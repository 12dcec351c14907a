#pragma once

// The safe filter's tokenizer: its states and the per-byte machine that steps through them. The
// versions of the safe filter include it, each in its own file compiled for its own processor
// features, so everything here has internal linkage: no copy built for one processor can stand in
// for another's.

#include "crunch/SafeFilter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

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
    Bogus,      // doctype, CDATA section, "<!" or "</" not followed by what starts a tag or comment
    ServerCode, // "<%", up to "%>": code a server runs, which no browser sees
    ServerCodePercent,
    Instruction, // "<?", up to "?>": PHP code or an XML processing instruction
    InstructionQuestion,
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
};

/// Void elements that close nothing where they open in a body, so that a noscript holding only them
/// (and text, and raw-text elements) leaves the same elements open in either reading. (In a head,
/// they and text end the noscript and the head, which only moves what follows into the body.)
constexpr Name settledVoids[] = {
    {"area", 4},  {"base", 4},  {"basefont", 8}, {"bgsound", 7}, {"br", 2},
    {"embed", 5}, {"img", 3},   {"input", 5},    {"keygen", 6},  {"link", 4},
    {"meta", 4},  {"param", 5}, {"source", 6},   {"track", 5},   {"wbr", 3},
};

/// What an element does to the standard's "has an element in scope" test for pre and listing:
/// they are what the test looks for, the others are scope markers that end its search.
enum Scoped : std::uint8_t {
    NotScoped,
    ScopedPre,
    ScopedListing,
    Applet,
    Marquee,
    Object,
    Table,
    Template,
    // Where their end tags take effect depends on the tree, which the filter does not build: SVG
    // desc and foreignObject, MathML mi, mo, mn, ms, mtext and annotation-xml, and select.
    Unfollowed,
};

struct ScopeMarker {
    Name name;
    Scoped kind;
};

// Not td, th and caption: they open only inside a table, itself a marker. Not html, which a tag
// inside the body never opens. The SVG and MathML names are taken in any namespace: where one is
// an HTML element, the rest of the pre is kept as it is, which is safe. Browsers ignore a "</pre>"
// inside a select too, and where a select ends (its end tag, or a tag that closes it) depends on
// the tree: it is kept open as they are.
constexpr ScopeMarker scopeMarkers[] = {
    {{"applet", 6}, Applet},
    {{"marquee", 7}, Marquee},
    {{"object", 6}, Object},
    {{"table", 5}, Table},
    {{"template", 8}, Template},
    {{"desc", 4}, Unfollowed},
    {{"foreignobject", 13}, Unfollowed},
    {{"mi", 2}, Unfollowed},
    {{"mo", 2}, Unfollowed},
    {{"mn", 2}, Unfollowed},
    {{"ms", 2}, Unfollowed},
    {{"mtext", 5}, Unfollowed},
    {{"annotation-xml", 14}, Unfollowed},
    {{"select", 6}, Unfollowed},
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

    Scoped scopeMarker() const {
        for (const ScopeMarker& marker : scopeMarkers)
            if (marker.name.size == s.nameSize && std::memcmp(marker.name.text, s.name, s.nameSize) == 0)
                return marker.kind;
        return NotScoped;
    }

    void pushScope(Scoped kind) {
        if (s.scopeSize < safeScopeLimit)
            s.scope = (s.scope << 4) | kind;
        s.scopeSize += s.scopeSize != UINT8_MAX;
    }

    /// The end tag of `kind` read by the standard's tree construction: it closes the nearest such
    /// element, with everything opened after it, unless a scope marker stands between (for table
    /// only template does, and nothing for template); otherwise browsers ignore it. Unfollowed
    /// elements are never taken to close: that needs the tree, and keeping them open is safe.
    void closeScoped(Scoped kind) {
        if (s.scopeSize > safeScopeLimit || kind == NotScoped || kind == Unfollowed)
            return;
        for (unsigned k = 0; k < s.scopeSize; ++k) {
            const auto entry = static_cast<Scoped>((s.scope >> (4 * k)) & 15);
            if (entry == kind) {
                for (unsigned popped = 0; popped <= k; ++popped, s.scope >>= 4) {
                    s.preDepth -= (s.scope & 15) == ScopedPre;
                    s.listingDepth -= (s.scope & 15) == ScopedListing;
                }
                s.scopeSize = static_cast<std::uint8_t>(s.scopeSize - k - 1);
                return;
            }
            const bool passes = entry == ScopedPre || entry == ScopedListing || kind == Template ||
                                (kind == Table && entry != Template);
            if (!passes)
                return;
        }
    }

    /// A tag ends at ">": raw-text elements switch the tokenizer, pre and listing nest. Once a
    /// scope marker opens inside one, the elements that decide where they end are kept in order.
    __attribute__((always_inline)) void emitTag() {
        mode = Data;
        const Element element = tagElement();
        if (s.endTag) {
            if (s.scopeSize)
                closeScoped(element == Pre ? ScopedPre : element == Listing ? ScopedListing : scopeMarker());
            else if (element == Pre && s.preDepth)
                --s.preDepth;
            else if (element == Listing && s.listingDepth)
                --s.listingDepth;
            return;
        }
        switch (element) {
        case Unknown:
            if (protectedText()) {
                if (const Scoped kind = scopeMarker())
                    pushScope(kind);
            }
            break;
        case ScriptElement:
            mode = Script;
            break;
        case PlaintextElement:
            mode = Plaintext;
            break;
        case Pre:
            s.preDepth += s.preDepth != UINT32_MAX;
            if (s.scopeSize)
                pushScope(ScopedPre);
            break;
        case Listing:
            s.listingDepth += s.listingDepth != UINT32_MAX;
            if (s.scopeSize)
                pushScope(ScopedListing);
            break;
        default:
            mode = RawText;
            s.element = element;
            if (element == Noscript) {
                s.noscriptState = NsText;
                s.noscriptFlags = 0;
            }
            break;
        }
    }

    /// Whether, inside a noscript, the second reading moves only at "<", as the tokenizer does.
    bool noscriptReadsText() const { return s.noscriptState == NsText || s.noscriptState == NsRawText; }

    /// Whether the noscript that has just ended held a tag that may have opened or closed elements
    /// outside it in the second reading.
    bool noscriptUnsettled() const { return (s.noscriptFlags & nsUnsettled) != 0; }

    void startNoscriptTag(bool endTag, unsigned char c) {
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
    bool noscriptTag() {
        s.noscriptState = NsText;
        const Element element = tagElement();
        const bool rawText = element >= Style && element <= Textarea && element != Noscript;
        if (s.noscriptFlags & nsEndTag) {
            if (!rawText)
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
        if (element != Unknown || scopeMarker() != NotScoped)
            return false;
        const auto named = [this](const Name& name) {
            return name.size == s.nameSize && std::memcmp(name.text, s.name, name.size) == 0;
        };
        if (named({"svg", 3}) || named({"math", 4}))
            return false;
        if (std::none_of(std::begin(settledVoids), std::end(settledVoids), named))
            s.noscriptFlags |= nsUnsettled;
        return true;
    }

    /// Steps the second reading of a noscript's content over `c`, the tokenizer's HTML states cut
    /// down as for the first; returns false where the readings may part. A comment, CDATA section,
    /// doctype or bogus comment could hide "</noscript>" from the second reading, so they part at
    /// once; a "</noscript" that the first reading takes as the end tag while the second is inside
    /// a tag or a raw-text element is checked in advance().
    bool readNoscript(unsigned char c) {
        const bool ws = isWhitespace(c);
        std::uint8_t& state = s.noscriptState;
        switch (static_cast<NoscriptState>(state)) {
        case NsText:
            if (c == '<')
                state = NsLessThan;
            return true;
        case NsLessThan:
            if (isLetter(c)) {
                startNoscriptTag(false, c);
                return true;
            }
            state = c == '/' ? NsEndTagOpen : c == '<' ? NsLessThan : NsText;
            return c != '!' && c != '?';
        case NsEndTagOpen:
            if (isLetter(c)) {
                startNoscriptTag(true, c);
                return true;
            }
            state = NsText;
            return c == '>'; // "</>" is nothing; any other byte starts a bogus comment
        case NsTagName:
            if (ws || c == '/' || c == '>') {
                if ((s.noscriptFlags & nsEndTag) && tagElement() == Noscript) {
                    state = NsEnd;
                    return true;
                }
                if (c == '>')
                    return noscriptTag();
                state = NsBeforeAttrName;
                return true;
            }
            if (s.nameSize < sizeof s.name)
                s.name[s.nameSize] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
            s.nameSize += s.nameSize != UINT8_MAX;
            return true;
        case NsBeforeAttrName:
            if (c == '>')
                return noscriptTag();
            if (!ws && c != '/')
                state = NsAttrName;
            return true;
        case NsAttrName:
            if (c == '>')
                return noscriptTag();
            state = ws         ? NsAfterAttrName
                    : c == '/' ? NsBeforeAttrName
                    : c == '=' ? NsBeforeAttrValue
                               : NsAttrName;
            return true;
        case NsAfterAttrName:
            if (c == '>')
                return noscriptTag();
            state = c == '/'   ? NsBeforeAttrName
                    : c == '=' ? NsBeforeAttrValue
                    : ws       ? NsAfterAttrName
                               : NsAttrName;
            return true;
        case NsBeforeAttrValue:
            if (c == '>')
                return noscriptTag();
            state = c == '"'    ? NsAttrValueDouble
                    : c == '\'' ? NsAttrValueSingle
                    : ws        ? NsBeforeAttrValue
                                : NsAttrValueUnquoted;
            return true;
        case NsAttrValueUnquoted:
            if (c == '>')
                return noscriptTag();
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
                    return noscriptTag();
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

    /// Moves the tokenizer over `c`; the byte itself is written by step().
    __attribute__((always_inline)) void advance(unsigned char c) {
        const bool ws = isWhitespace(c);
        while (true) {
            switch (static_cast<Mode>(mode)) {
            // Data state; the character reference state reads as the state it returns to.
            case Data:
                if (c == '<')
                    mode = TagOpen;
                return;
            // Tag open state.
            case TagOpen:
                if (isLetter(c)) {
                    startTagName(false);
                    continue;
                }
                mode = c == '/'   ? EndTagOpen
                       : c == '!' ? MarkupOpen
                       : c == '?' ? Instruction
                       : c == '%' ? ServerCode
                                  : Data;
                if (mode == Data)
                    continue;
                return;
            // End tag open state.
            case EndTagOpen:
                if (isLetter(c)) {
                    startTagName(true);
                    continue;
                }
                mode = c == '>' ? Data : Bogus;
                return;
            // Tag name state.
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
            // Before attribute name, after attribute value (quoted) and self-closing start tag
            // states: whitespace, "/" and ">" end or skip alike, and any other byte starts a name.
            case BeforeAttrName:
                if (c == '>')
                    emitTag();
                else if (!ws && c != '/')
                    mode = AttrName;
                return;
            // Attribute name state.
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
            // After attribute name state.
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
            // Before attribute value state.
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
            // Attribute value (unquoted) state; character references read as part of it.
            case AttrValueUnquoted:
                if (ws)
                    mode = BeforeAttrName;
                else if (c == '>')
                    emitTag();
                return;
            // Attribute value (double-quoted) state; character references read as part of it.
            case AttrValueDouble:
                if (c == '"')
                    mode = BeforeAttrName;
                return;
            // Attribute value (single-quoted) state; character references read as part of it.
            case AttrValueSingle:
                if (c == '\'')
                    mode = BeforeAttrName;
                return;
            // Markup declaration open state, first byte after "<!".
            case MarkupOpen:
                mode = c == '-' ? MarkupDash : Bogus;
                if (mode == Bogus)
                    continue;
                return;
            // Markup declaration open state, after "<!-".
            case MarkupDash:
                mode = c == '-' ? CommentStart : Bogus;
                if (mode == Bogus)
                    continue;
                return;
            // Bogus comment state, the DOCTYPE states (every one of them ends at ">", quoted
            // identifiers too) and the CDATA section states (a CDATA section in HTML content is a bogus
            // comment; in foreign content this ends it too early, as the README says).
            case Bogus:
                if (c == '>')
                    mode = Data;
                return;
            // Not the standard's: the browser reads "<%" as text and "<?" as a bogus comment that
            // ends at the first ">", but it never sees this code, which a server runs before. A
            // comment or string in it may end at a line break, so it passes as it is.
            case ServerCode:
                if (c == '%')
                    mode = ServerCodePercent;
                return;
            case ServerCodePercent:
                mode = c == '>' ? Data : c == '%' ? ServerCodePercent : ServerCode;
                return;
            case Instruction:
                if (c == '?')
                    mode = InstructionQuestion;
                return;
            case InstructionQuestion:
                mode = c == '>' ? Data : c == '?' ? InstructionQuestion : Instruction;
                return;
            // Comment start state.
            case CommentStart:
                mode = c == '-' ? CommentStartDash : c == '>' ? Data : Comment;
                if (mode == Comment)
                    continue;
                return;
            // Comment start dash state.
            case CommentStartDash:
                mode = c == '-' ? CommentEnd : c == '>' ? Data : Comment;
                return;
            // Comment state and the four comment less-than sign states: "<!--" inside a comment
            // moves through the same dashes as the comment end dash and comment end states.
            case Comment:
                if (c == '-')
                    mode = CommentEndDash;
                return;
            // Comment end dash state.
            case CommentEndDash:
                mode = c == '-' ? CommentEnd : Comment;
                return;
            // Comment end state.
            case CommentEnd:
                mode = c == '>' ? Data : c == '!' ? CommentEndBang : c == '-' ? CommentEnd : Comment;
                return;
            // Comment end bang state.
            case CommentEndBang:
                mode = c == '-' ? CommentEndDash : c == '>' ? Data : Comment;
                return;
            // RCDATA state (title, textarea) and RAWTEXT state: character references in RCDATA
            // do not move the tokenizer. Each byte of a noscript's content steps its second reading
            // once, in this state or one of the next two; where the readings may part, the rest is
            // kept as it is.
            case RawText:
                if (s.element == Noscript && !readNoscript(c)) [[unlikely]] {
                    mode = Plaintext;
                    return;
                }
                if (c == '<')
                    mode = RawLessThan;
                return;
            // RCDATA less-than sign and RAWTEXT less-than sign states.
            case RawLessThan:
                if (s.element == Noscript && !readNoscript(c)) [[unlikely]] {
                    mode = Plaintext;
                    return;
                }
                if (c == '/') {
                    expectEndTag(static_cast<Element>(s.element), RawText);
                    return;
                }
                // Read again in the RCDATA or RAWTEXT state, here, so as not to step the second
                // reading twice.
                mode = c == '<' ? RawLessThan : RawText;
                return;
            // RCDATA, RAWTEXT, script data and script data escaped end tag open states (no letter
            // matched yet) and the four end tag name states after them: only the awaited name can
            // end the element, so the letters are matched against it instead of being kept.
            case EndTagMatch: {
                if (s.element == Noscript && !readNoscript(c)) [[unlikely]] {
                    mode = Plaintext;
                    return;
                }
                const Name& name = elementNames[s.element];
                if (matchesLetter(c, name, s.matched)) {
                    ++s.matched;
                    return;
                }
                if (s.matched == name.size && (ws || c == '/' || c == '>')) {
                    // A noscript ends here for a browser that runs scripts; one that does not must
                    // read the same end tag, or the rest is kept as it is.
                    if (s.element == Noscript && s.noscriptState != NsEnd) {
                        mode = Plaintext;
                        return;
                    }
                    // The element's end tag: its name needs no further look, so none is kept.
                    s.endTag = true;
                    s.nameSize = 0;
                    mode = BeforeAttrName;
                    if (c == '>')
                        emitTag();
                    return;
                }
                if (s.back == RawText) {
                    mode = c == '<' ? RawLessThan : RawText; // as RawLessThan does
                    return;
                }
                mode = s.back;
                continue;
            }
            // Script data state.
            case Script:
                if (c == '<')
                    mode = ScriptLessThan;
                return;
            // Script data less-than sign state.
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
            // Script data escape start and escape start dash states.
            case ScriptEscapeStart:
            case ScriptEscapeStartDash:
                if (c == '-') {
                    mode = mode == ScriptEscapeStart ? ScriptEscapeStartDash : ScriptEscapedDashDash;
                    return;
                }
                mode = Script;
                continue;
            // Script data escaped, escaped dash and escaped dash dash states.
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
            // Script data escaped less-than sign state.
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
            // Script data double escape start and double escape end states.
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
            // Script data double escaped, double escaped dash and double escaped dash dash states.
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
            // Script data double escaped less-than sign state.
            case ScriptDoubleEscapedLessThan:
                if (c == '/') {
                    mode = ScriptDoubleEscapeEnd;
                    s.matched = 0;
                    return;
                }
                mode = ScriptDoubleEscaped;
                continue;
            // PLAINTEXT state.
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

} // namespace

} // namespace shrinkle::crunch::safe

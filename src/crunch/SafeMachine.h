#pragma once

// The safe filter's tokenizer: its states and the per-byte machine that steps through them. The
// versions of the safe filter include it, each in its own file compiled for its own processor
// features, so everything here has internal linkage: no copy built for one processor can stand in
// for another's. The tokenizer's states are in SafeTokens.h, the second reading of a
// noscript in SafeNoscript.h.

#include "crunch/SafeNoscript.h"
#include "crunch/SafeTokens.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace shrinkle::crunch::safe {

namespace {

/// The tokenizer over one block: the carried state and where output goes. One step per byte; a
/// version's loop may copy stretches itself where stepping would only copy them (see drive()).
template <bool Tabs, bool Breaks> struct Machine {
    Machine(const SafeFilterState& carried, char* output)
        : state(carried.state), run(carried.run), s(carried), out(output) {}

    /// The state to carry to the next block.
    SafeFilterState saved() const {
        SafeFilterState carried = s;
        carried.state = state;
        carried.run = run;
        return carried;
    }

    // The state most steps touch, apart from the rest so that it can live in registers.
    std::uint8_t state;
    std::uint8_t run;
    SafeFilterState s;
    char* out;

    bool protectedText() const { return s.preDepth != 0 || s.listingDepth != 0; }
    bool optionsApply() const { return state <= AttrValueUnquoted && !protectedText(); }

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
        state = TagName;
        s.endTag = endTag;
        s.nameSize = 0;
    }

    void expectEndTag(Element element, State back) {
        state = EndTagMatch;
        s.element = element;
        s.back = back;
        s.matched = 0;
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
        state = Data;
        const Element element = elementOf(s);
        if (s.endTag) {
            if (s.scopeSize)
                closeScoped(element == Pre       ? ScopedPre
                            : element == Listing ? ScopedListing
                                                 : scopeMarkerOf(s));
            else if (element == Pre && s.preDepth)
                --s.preDepth;
            else if (element == Listing && s.listingDepth)
                --s.listingDepth;
            return;
        }
        switch (element) {
        case Unknown:
            if (protectedText()) {
                if (const Scoped kind = scopeMarkerOf(s))
                    pushScope(kind);
            }
            break;
        case ScriptElement:
            state = Script;
            break;
        case PlaintextElement:
            state = Plaintext;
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
            state = RawText;
            s.element = element;
            if (element == Noscript) {
                s.noscriptState = NsText;
                s.noscriptFlags = 0;
                s.noscriptDepth = 0;
            }
            break;
        }
    }

    /// Moves the tokenizer over `c`; the byte itself is written by step().
    __attribute__((always_inline)) void advance(unsigned char c) {
        const bool ws = isWhitespace(c);
        while (true) {
            switch (static_cast<State>(state)) {
            // Data state; the character reference state reads as the state it returns to.
            case Data:
                if (c == '<')
                    state = TagOpen;
                return;
            // Tag open state.
            case TagOpen:
                if (isLetter(c)) {
                    startTagName(false);
                    continue;
                }
                state = c == '/'   ? EndTagOpen
                        : c == '!' ? MarkupOpen
                        : c == '?' ? Instruction
                        : c == '%' ? ServerCode
                                   : Data;
                if (state == Data)
                    continue;
                return;
            // End tag open state.
            case EndTagOpen:
                if (isLetter(c)) {
                    startTagName(true);
                    continue;
                }
                state = c == '>' ? Data : Bogus;
                return;
            // Tag name state.
            case TagName:
                if (ws || c == '/')
                    state = BeforeAttrName;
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
                    state = AttrName;
                return;
            // Attribute name state.
            case AttrName:
                if (ws)
                    state = AfterAttrName;
                else if (c == '/')
                    state = BeforeAttrName;
                else if (c == '=')
                    state = BeforeAttrValue;
                else if (c == '>')
                    emitTag();
                return;
            // After attribute name state.
            case AfterAttrName:
                if (c == '/')
                    state = BeforeAttrName;
                else if (c == '=')
                    state = BeforeAttrValue;
                else if (c == '>')
                    emitTag();
                else if (!ws)
                    state = AttrName;
                return;
            // Before attribute value state.
            case BeforeAttrValue:
                if (c == '"')
                    state = AttrValueDouble;
                else if (c == '\'')
                    state = AttrValueSingle;
                else if (c == '>')
                    emitTag();
                else if (!ws)
                    state = AttrValueUnquoted;
                return;
            // Attribute value (unquoted) state; character references read as part of it.
            case AttrValueUnquoted:
                if (ws)
                    state = BeforeAttrName;
                else if (c == '>')
                    emitTag();
                return;
            // Attribute value (double-quoted) state; character references read as part of it.
            case AttrValueDouble:
                if (c == '"')
                    state = BeforeAttrName;
                return;
            // Attribute value (single-quoted) state; character references read as part of it.
            case AttrValueSingle:
                if (c == '\'')
                    state = BeforeAttrName;
                return;
            // Markup declaration open state, first byte after "<!".
            case MarkupOpen:
                state = c == '-' ? MarkupDash : Bogus;
                if (state == Bogus)
                    continue;
                return;
            // Markup declaration open state, after "<!-".
            case MarkupDash:
                state = c == '-' ? CommentStart : Bogus;
                if (state == Bogus)
                    continue;
                return;
            // Bogus comment state, the DOCTYPE states (every one of them ends at ">", quoted
            // identifiers too) and the CDATA section states (a CDATA section in HTML content is a bogus
            // comment; in foreign content this ends it too early, as the README says).
            case Bogus:
                if (c == '>')
                    state = Data;
                return;
            // Not the standard's: the browser reads "<%" as text and "<?" as a bogus comment that
            // ends at the first ">", but it never sees this code, which a server runs before. A
            // comment or string in it may end at a line break, so it passes as it is.
            case ServerCode:
                if (c == '%')
                    state = ServerCodePercent;
                return;
            case ServerCodePercent:
                state = c == '>' ? Data : c == '%' ? ServerCodePercent : ServerCode;
                return;
            case Instruction:
                if (c == '?')
                    state = InstructionQuestion;
                return;
            case InstructionQuestion:
                state = c == '>' ? Data : c == '?' ? InstructionQuestion : Instruction;
                return;
            // Comment start state.
            case CommentStart:
                state = c == '-' ? CommentStartDash : c == '>' ? Data : Comment;
                if (state == Comment)
                    continue;
                return;
            // Comment start dash state.
            case CommentStartDash:
                state = c == '-' ? CommentEnd : c == '>' ? Data : Comment;
                return;
            // Comment state and the four comment less-than sign states: "<!--" inside a comment
            // moves through the same dashes as the comment end dash and comment end states.
            case Comment:
                if (c == '-')
                    state = CommentEndDash;
                return;
            // Comment end dash state.
            case CommentEndDash:
                state = c == '-' ? CommentEnd : Comment;
                return;
            // Comment end state.
            case CommentEnd:
                state = c == '>' ? Data : c == '!' ? CommentEndBang : c == '-' ? CommentEnd : Comment;
                return;
            // Comment end bang state.
            case CommentEndBang:
                state = c == '-' ? CommentEndDash : c == '>' ? Data : Comment;
                return;
            // RCDATA state (title, textarea) and RAWTEXT state: character references in RCDATA
            // do not move the tokenizer. Each byte of a noscript's content steps its second reading
            // once, in this state or one of the next two; where the readings may part, the rest is
            // kept as it is.
            case RawText:
                if (s.element == Noscript && !readNoscript(s, c)) [[unlikely]] {
                    state = Plaintext;
                    return;
                }
                if (c == '<')
                    state = RawLessThan;
                return;
            // RCDATA less-than sign and RAWTEXT less-than sign states.
            case RawLessThan:
                if (s.element == Noscript && !readNoscript(s, c)) [[unlikely]] {
                    state = Plaintext;
                    return;
                }
                if (c == '/') {
                    expectEndTag(static_cast<Element>(s.element), RawText);
                    return;
                }
                // Read again in the RCDATA or RAWTEXT state, here, so as not to step the second
                // reading twice.
                state = c == '<' ? RawLessThan : RawText;
                return;
            // RCDATA, RAWTEXT, script data and script data escaped end tag open states (no letter
            // matched yet) and the four end tag name states after them: only the awaited name can
            // end the element, so the letters are matched against it instead of being kept.
            case EndTagMatch: {
                if (s.element == Noscript && !readNoscript(s, c)) [[unlikely]] {
                    state = Plaintext;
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
                        state = Plaintext;
                        return;
                    }
                    // The element's end tag: its name needs no further look, so none is kept.
                    s.endTag = true;
                    s.nameSize = 0;
                    state = BeforeAttrName;
                    if (c == '>')
                        emitTag();
                    return;
                }
                if (s.back == RawText) {
                    state = c == '<' ? RawLessThan : RawText; // as RawLessThan does
                    return;
                }
                state = s.back;
                continue;
            }
            // Script data state.
            case Script:
                if (c == '<')
                    state = ScriptLessThan;
                return;
            // Script data less-than sign state.
            case ScriptLessThan:
                if (c == '/') {
                    expectEndTag(ScriptElement, Script);
                    return;
                }
                if (c == '!') {
                    state = ScriptEscapeStart;
                    return;
                }
                state = Script;
                continue;
            // Script data escape start and escape start dash states.
            case ScriptEscapeStart:
            case ScriptEscapeStartDash:
                if (c == '-') {
                    state = state == ScriptEscapeStart ? ScriptEscapeStartDash : ScriptEscapedDashDash;
                    return;
                }
                state = Script;
                continue;
            // Script data escaped, escaped dash and escaped dash dash states.
            case ScriptEscaped:
            case ScriptEscapedDash:
            case ScriptEscapedDashDash:
                if (c == '<')
                    state = ScriptEscapedLessThan;
                else if (c == '>' && state == ScriptEscapedDashDash)
                    state = Script;
                else if (c == '-')
                    state = state == ScriptEscaped ? ScriptEscapedDash : ScriptEscapedDashDash;
                else
                    state = ScriptEscaped;
                return;
            // Script data escaped less-than sign state.
            case ScriptEscapedLessThan:
                if (c == '/') {
                    expectEndTag(ScriptElement, ScriptEscaped);
                    return;
                }
                state = ScriptEscaped;
                if (isLetter(c)) {
                    state = ScriptDoubleEscapeStart;
                    s.matched = 0;
                }
                continue;
            // Script data double escape start and double escape end states.
            case ScriptDoubleEscapeStart:
            case ScriptDoubleEscapeEnd: {
                const bool start = state == ScriptDoubleEscapeStart;
                if (ws || c == '/' || c == '>') {
                    const bool isScript = s.matched == elementNames[ScriptElement].size;
                    state = isScript == start ? ScriptDoubleEscaped : ScriptEscaped;
                    return;
                }
                if (isLetter(c)) {
                    s.matched =
                        matchesLetter(c, elementNames[ScriptElement], s.matched) ? s.matched + 1 : noMatch;
                    return;
                }
                state = start ? ScriptEscaped : ScriptDoubleEscaped;
                continue;
            }
            // Script data double escaped, double escaped dash and double escaped dash dash states.
            case ScriptDoubleEscaped:
            case ScriptDoubleEscapedDash:
            case ScriptDoubleEscapedDashDash:
                if (c == '<')
                    state = ScriptDoubleEscapedLessThan;
                else if (c == '>' && state == ScriptDoubleEscapedDashDash)
                    state = Script;
                else if (c == '-')
                    state =
                        state == ScriptDoubleEscaped ? ScriptDoubleEscapedDash : ScriptDoubleEscapedDashDash;
                else
                    state = ScriptDoubleEscaped;
                return;
            // Script data double escaped less-than sign state.
            case ScriptDoubleEscapedLessThan:
                if (c == '/') {
                    state = ScriptDoubleEscapeEnd;
                    s.matched = 0;
                    return;
                }
                state = ScriptDoubleEscaped;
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

#pragma once

// The small filter over one block: the safe filter's tokenizer, the open elements, what is held
// back, and where output goes. Its per-byte steps are in SmallSteps.h, its stretches in
// SmallStretches.h; SmallFilter.cpp includes the three, so everything here has internal linkage.

#include "crunch/CrunchFilter.h"
#include "crunch/CssMinify.h"
#include "crunch/JsMinify.h"
#include "crunch/JsonMinify.h"
#include "crunch/SafeMachine.h"
#include "crunch/SmallFilter.h"
#include "crunch/SmallOpenElements.h"
#include "crunch/SmallRules.h"
#include "crunch/SmallTags.h"
#include "crunch/StyleFacts.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include "crunch/Sse2.h"
#endif

namespace shrinkle::crunch::small {

namespace {

using safe::isLetter;
using safe::isWhitespace;

/// What a style or script element's held content is.
enum Block : std::uint8_t {
    NoBlock,
    Sheet, // CSS, up to "</style"
    Json,  // JSON, up to "</script"
    ClassicJs, // a classic script, up to "</script"
    ModuleJs,  // a module script, up to "</script"
};

/// What a start tag's own attributes say about its element's style.
enum ElementStyle : std::uint8_t {
    StyleShows = 1,  // its style attribute may make whitespace show
    StyleBox = 2,    // its style attribute may change its box
    StyleEdges = 16, // its style attribute may make its inside share lines with what is around it
    StyleHidden = 4, // hidden: no box
    StyleUnsure = 8, // a class, id or style value the filter did not read (too long, or a reference),
                     // or an attribute the style sheets key elements by
};

/// What the held bytes are.
enum Hold : std::uint8_t {
    None,
    Ampersand,   // "&" and the start of a reference the filter shortens
    AmpDone,     // "&amp;", until the next byte shows whether it may start a reference
    Lt,          // "<"
    EndLt,       // "</"
    Name,        // "<name" or "</name"
    Bang,        // "<!"
    BangDash,    // "<!-"
    CommentHead, // "<!--": its first byte decides whether it goes
    Doctype,     // "<!D", up to the doctype's ">"
    DropComment,
    EndTail,    // "</name" of an end tag that may go, until its ">"
    Value,      // a quoted value, quote first
    ValueEnd,   // a quoted value with both quotes, until the next byte
    ValueSlash, // the same with "/" after it
    Slash,      // "/" in a tag
};

struct Filter {
    Filter(SmallFilterState& filterState, char* output, FilterOptions options)
        : state(filterState), machine(filterState.tokenizer, nullptr),
          tree(filterState.tree, options.style ? &options.style->contexts : nullptr), out(output),
          keepComments(options.keepComments), rulesOff(options.smallRulesOff), style(options.style) {
        if (style && !state.styleRead) {
            // The parser supplies html and body where the page leaves them out, without attributes.
            state.styleRead = true;
            if (style->showsWhitespace.matches("html", {}, {}) || style->showsWhitespace.matches("body", {}, {}))
                tree.showEverywhere();
            // What is around the first element the filter follows: html, and head or body.
            for (const char* name : {"html", "head", "body"})
                state.tree.baseContexts |= style->contexts.matching(name, {}, {});
        }
    }

    SmallFilterState& state;
    safe::Machine<false, false> machine;
    OpenElements tree;
    char* out;
    bool keepComments;
    std::uint16_t rulesOff; // SmallRule bits
    /// What the page's style sheets say; null where they are not known: then no whitespace is
    /// dropped by what boxes show, and a line break stays one.
    const StyleFacts* style;

    bool on(SmallRule rule) const { return !(rulesOff & rule); }

    void save() { state.tokenizer = machine.saved(); }

    // ---- per byte (SmallSteps.h)

    void step(unsigned char c);
    void dispatch(std::uint8_t was, unsigned char c);
    bool noscriptSettles() const;
    void finish();
    bool blockByte(unsigned char c);
    void typeByte(std::uint8_t was, unsigned char c);
    void text(unsigned char c);
    void textWhitespace(bool lineBreak);
    bool whitespaceShows() const;
    void textSeen();
    void declarationByte(unsigned char c);
    bool closesBoundary(std::uint8_t tag, bool inside) const;
    void startTagDone();
    void rawTextEnded();
    void noteValue(std::string_view value);
    void tagNamed(std::uint8_t tag);
    void longNameByte(unsigned char c);
    void unquotedByte(std::uint8_t was, unsigned char c);
    void unquotedBytes(const char* p, std::size_t n);
    void nameDone(std::uint8_t tag);
    void endTag();
    void tagByte(std::uint8_t was, unsigned char c);
    bool held(unsigned char c);
    bool heldReference(unsigned char c);
    bool heldTagStart(unsigned char c);
    bool heldMarkup(unsigned char c);
    bool heldEndTag(unsigned char c);
    bool heldValue(unsigned char c);
    bool slashBefore(unsigned char c, bool spaceBefore);
    bool commentGoes(unsigned char first) const;

    // ---- at once (SmallStretches.h)

    std::size_t stretch(const char* p, std::size_t size);
    std::size_t heldStretch(const char* p, std::size_t size);
    std::size_t quotedValue(const char* p, std::size_t size);
    std::size_t textStretch(const char* p, std::size_t size);
    std::size_t tagStart(const char* p, std::size_t size);

    // ---- output

    void write(char c) {
        *out++ = c;
        state.last = c;
        const auto b = static_cast<unsigned char>(c);
        state.ampersandTail = c == '&' || (state.ampersandTail && (isAlphanumeric(b) || c == '#'));
    }

    /// Something follows the held end tag that is not a tag it may go before: it stays.
    void keepEndTag() {
        if (state.endTagSize == 0)
            return;
        // All of the buffer, whatever the tag's size: the output has room. The tag ends in ">".
        std::memcpy(out, state.endTagText, sizeof state.endTagText);
        out += state.endTagSize;
        state.last = '>';
        state.ampersandTail = false;
        state.endTagSize = 0;
    }

    void put(char c) {
        keepEndTag();
        write(c);
    }

    /// Whether whitespace in text after the held tag keeps it: a start tag's, and most end tags'.
    bool heldTagStaysBeforeWhitespace() const {
        return state.endTagSize && (state.startTagHeld || endTagStaysBeforeWhitespace(state.endTagName));
    }
    void keepEndTagBeforeWhitespace() {
        if (heldTagStaysBeforeWhitespace())
            keepEndTag();
    }

    /// put() of each byte of [p, p + n), where [p, p + readable) may be read. `ampersands` false says
    /// that none of the bytes is "&", or that they are part of a tag: whether the output ends in the
    /// start of a reference matters only in text, and the tag's ">" ends any such tail first.
    void copy(const char* p, std::size_t n, std::size_t readable = 0, bool ampersands = true) {
        if (n == 0)
            return;
        keepEndTag();
#if defined(__SSE2__)
        // Short pieces are most of them: one unaligned store, which the output's slack has room for.
        if (n <= Sse2::width && readable >= Sse2::width)
            Sse2::store(out, Sse2::load(p));
        else
#endif
            std::memcpy(out, p, n);
        out += n;
        // The output ends in "&" and letters, digits or "#" when these bytes do, or when they are all
        // letters, digits or "#" and it did before.
        for (std::size_t k = n; (ampersands || state.ampersandTail) && k-- > 0;) {
            const auto c = static_cast<unsigned char>(p[k]);
            if (c == '&' || !(isAlphanumeric(c) || c == '#')) {
                state.ampersandTail = c == '&';
                break;
            }
        }
        state.last = p[n - 1];
    }

    void putHeld(std::size_t from, std::size_t to, bool ampersands = true) {
        copy(state.held + from, to - from, sizeof state.held - from, ampersands);
    }

    /// Writes what is held; `ampersands` false where a tag's ">" ends any reference tail before
    /// text could read it (see copy()).
    void flushHeld(bool ampersands = true) {
        // Held bytes followed any whitespace still to be written, and one that went.
        flushTextSpace();
        state.droppedBreak = state.droppedBreak && state.heldSize == 0;
        putHeld(0, state.heldSize, ampersands);
        state.heldSize = 0;
        state.hold = None;
    }

    static unsigned char lowerCase(unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
    }

    /// Bytes of an attribute's name, the first ones where `first`.
    void nameBytes(const char* p, std::size_t n, bool first) {
        if (first) {
            if (style)
                attributeNamed();
            state.attrNameSize = 0;
        }
        // Six bytes at most: a longer name is none of those looked for.
        for (std::size_t k = 0; k < n && state.attrNameSize < sizeof state.attrName; ++k)
            state.attrName[state.attrNameSize++] =
                static_cast<char>(lowerCase(static_cast<unsigned char>(p[k])));
    }

    /// Whether the attribute last named is `name` (in lower case, shorter than 6 bytes).
    /// The attribute whose name was read last, where the page's style is known: a hidden element
    /// has no box, and one with an attribute the style sheets key by may be anything they say.
    void attributeNamed() {
        if (attributeIs("hidden"))
            state.elementStyle |= StyleHidden;
        else if (state.attrNameSize &&
                 style->keysAttribute(std::string_view(state.attrName, state.attrNameSize),
                                      state.attrNameSize == sizeof state.attrName))
            state.elementStyle |= StyleUnsure;
    }

    bool attributeIs(std::string_view name) const {
        return state.attrNameSize == name.size() && name == std::string_view(state.attrName, name.size());
    }

    /// Writes a quoted value, `quoted` its opening quote, followed by the byte `after` its closing
    /// one: without its quotes where that lets them go. A style attribute's declarations are made
    /// small first, unless they hold a reference, which the parser decodes. [quoted, quoted + readable)
    /// may be read.
    __attribute__((always_inline)) void writeValue(const char* quoted, std::size_t size, unsigned char after,
                                                   std::size_t readable) {
        const std::string_view value(quoted + 1, size);
        if (style)
            noteValue(value);
        if (on(SmallCss) && attributeIs("style") && value.find('&') == std::string_view::npos)
            return writeStyleValue(quoted, value, after);
        if (on(SmallQuotes) && quotesMayGo(value, after))
            copy(quoted + 1, size, readable - 1, false);
        else
            copy(quoted, size + 2, readable, false);
    }

    /// The same for a style attribute's declarations: made small, then with quotes where they need them.
    __attribute__((noinline)) void writeStyleValue(const char* quoted, std::string_view value,
                                                   unsigned char after) {
        char small[smallValueLimit + 16];
        const std::string_view made(small,
                                    minifyCss(value.data(), value.size(), small, CssKind::Declarations));
        const bool quotes = !on(SmallQuotes) || !quotesMayGo(made, after);
        if (quotes)
            copy(quoted, 1, 1, false);
        copy(made.data(), made.size(), sizeof small, false);
        if (quotes)
            copy(quoted, 1, 1, false);
    }

    /// Writes a held quoted value, without its quotes where `after` lets them go.
    void putValue(unsigned char after) {
        writeValue(state.held, state.heldSize - 2u, after, sizeof state.held);
        state.heldSize = 0;
        state.hold = None;
    }

    void holdByte(char c) {
        state.held[state.heldSize++] = c;
    }

    void startHold(Hold hold, char c) {
        state.hold = hold;
        state.heldSize = 0;
        holdByte(c);
    }

    /// Writes a whitespace run in text not yet written. Where the page's style sheets are known and
    /// nothing here shows whitespace, a line break is a space (which compresses better), but after
    /// what may be a CJK character, where a browser may drop a line break, and at the page's end.
    void flushTextSpace(bool pageEnd = false) {
        if (!state.textSpace)
            return;
        const auto last = static_cast<unsigned char>(state.last);
        const char space =
            style && !pageEnd && state.textSpace == '\n' && last < 0x80 && last != '>' && last != ';'
                ? ' '
                : state.textSpace;
        state.textSpace = 0;
        state.spaceMayGo = false;
        // A run already written, before a comment that went, is the run this one joins. Written
        // before an end tag still held that whitespace does not keep: the parser puts it in the
        // same place on either side.
        if (heldTagStaysBeforeWhitespace() || (state.last != ' ' && state.last != '\n')) {
            keepEndTagBeforeWhitespace();
            write(space);
        }
    }

    /// Inside a style or script element's start tag, past its name: its attributes are read byte
    /// by byte, for its type.
    bool inTypedStartTag(std::uint8_t tokenizerState) const {
        return (state.tag == Style || state.tag == Script) && !state.endTag &&
               tokenizerState >= safe::BeforeAttrName && tokenizerState <= safe::AttrValueSingle;
    }

    /// The type attribute of the start tag just read, in lower case, where it had one only.
    std::optional<std::string_view> onlyType() const {
        if (state.typeCount > 1 || state.typeSize > sizeof state.typeText)
            return std::nullopt;
        return std::string_view(state.typeText, state.typeCount ? state.typeSize : 0);
    }

    /// A tag has ended: where the tokenizer now reads raw text or script data after the start tag of
    /// a style element whose type says CSS, or of a script whose type says JSON, the element's content
    /// is held up to its end tag. Not in SVG or MathML, where the parser reads references and tags in
    /// them.
    void blockMayStart() {
        if (machine.state != safe::RawText && machine.state != safe::Script)
            return;
        // Inside a select, parsers that predate the standard's relaxed select (2025) ignore the
        // start tag of a raw-text element that today's read as one (Chromium does): the two read
        // the rest of the page differently, so it stays as it is.
        if (tree.inSelect() && (machine.state == safe::RawText && machine.s.element != safe::Textarea)) {
            machine.state = safe::Plaintext;
            return;
        }
        if (tree.inForeignContent())
            return;
        const std::optional<std::string_view> type = onlyType();
        if (on(SmallCss) && machine.state == safe::RawText && machine.s.element == safe::Style && type &&
            (type->empty() || *type == "text/css"))
            state.holding = Sheet;
        else if (on(SmallJson) && machine.state == safe::Script && type &&
                 (*type == "application/json" || *type == "application/ld+json" || *type == "importmap" ||
                  *type == "speculationrules"))
            state.holding = Json;
        else if (on(SmallJs) && machine.state == safe::Script && type)
            if (const std::optional<JsKind> kind = scriptKindOfType(*type))
                state.holding = *kind == JsKind::Module ? ModuleJs : ClassicJs;
    }

    /// Writes a held block as it is.
    void keepBlock() {
        state.holding = NoBlock;
        copy(state.block.data(), state.block.size(), state.block.size(), false);
        state.block.clear();
    }

    /// The "/" of a void element's start tag means nothing in HTML (in SVG and MathML it closes).
    bool voidSlashGoes() const {
        return !state.endTag && voidElements.has(state.tag) && !tree.inForeignContent();
    }
};

} // namespace

} // namespace shrinkle::crunch::small

#include "crunch/SmallFilter.h"

#include "crunch/CrunchFilter.h"
#include "crunch/SafeMachine.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace shrinkle::crunch::small {

namespace {

using safe::isLetter;
using safe::isWhitespace;

/// The elements the small filter tells apart; Other is every other name.
enum Tag : std::uint8_t {
    Other,
    // Their end tags may be left out.
    P,
    Li,
    Dt,
    Dd,
    Td,
    Th,
    Tr,
    Tbody,
    Thead,
    Tfoot,
    Option,
    Optgroup,
    Head,
    // The rest of the structure.
    Html,
    Body,
    Table,
    Select,
    Datalist,
    A,
    Svg,
    Math,
    Ul,
    Ol,
    Menu,
    Dl,
    Div,
    Section,
    Article,
    Aside,
    Nav,
    Header,
    Footer,
    Main,
    Blockquote,
    Figure,
    Figcaption,
    Address,
    Details,
    Fieldset,
    Hgroup,
    H1,
    H2,
    H3,
    H4,
    H5,
    H6,
    Pre,
    Listing,
    Xmp,
    Center,
    Dir,
    Summary,
    Form,
    Hr,
    // Phrasing elements: they close nothing when they open.
    Abbr,
    B,
    Bdi,
    Bdo,
    Cite,
    Code,
    Data,
    Dfn,
    Em,
    Font,
    I,
    Kbd,
    Label,
    Mark,
    Q,
    S,
    Samp,
    Small,
    Span,
    Strong,
    Sub,
    Sup,
    Time,
    U,
    Var,
    Big,
    Tt,
    Strike,
    Ins,
    Del,
    Canvas,
    Audio,
    Video,
    Picture,
    Map,
    Acronym,
    Template,
    Button,
    Caption,
    Colgroup,
    // Raw text: the tokenizer reads them up to their end tag.
    Script,
    Style,
    Title,
    Textarea,
    Iframe,
    Noembed,
    Noframes,
    Noscript,
    // Void elements.
    Area,
    Base,
    Br,
    Embed,
    Img,
    Input,
    Link,
    Meta,
    Source,
    Track,
    Wbr,
    Col,
    TagCount,
};

constexpr std::string_view tagNames[TagCount] = {
    "",           "p",        "li",       "dt",       "dd",       "td",     "th",    "tr",         "tbody",
    "thead",      "tfoot",    "option",   "optgroup", "head",     "html",   "body",  "table",      "select",
    "datalist",   "a",        "svg",      "math",     "ul",       "ol",     "menu",  "dl",         "div",
    "section",    "article",  "aside",    "nav",      "header",   "footer", "main",  "blockquote", "figure",
    "figcaption", "address",  "details",  "fieldset", "hgroup",   "h1",     "h2",    "h3",         "h4",
    "h5",         "h6",       "pre",      "listing",  "xmp",      "center", "dir",   "summary",    "form",
    "hr",         "abbr",     "b",        "bdi",      "bdo",      "cite",   "code",  "data",       "dfn",
    "em",         "font",     "i",        "kbd",      "label",    "mark",   "q",     "s",          "samp",
    "small",      "span",     "strong",   "sub",      "sup",      "time",   "u",     "var",        "big",
    "tt",         "strike",   "ins",      "del",      "canvas",   "audio",  "video", "picture",    "map",
    "acronym",    "template", "button",   "caption",  "colgroup", "script", "style", "title",      "textarea",
    "iframe",     "noembed",  "noframes", "noscript", "area",     "base",   "br",    "embed",      "img",
    "input",      "link",     "meta",     "source",   "track",    "wbr",    "col",
};

static_assert(
    [] {
        for (std::size_t k = 1; k < TagCount; ++k)
            if (tagNames[k].empty())
                return false;
        return tagNames[P] == "p" && tagNames[Head] == "head" && tagNames[Xmp] == "xmp" &&
               tagNames[Hr] == "hr" && tagNames[Map] == "map" && tagNames[Acronym] == "acronym" &&
               tagNames[Colgroup] == "colgroup" && tagNames[Script] == "script" &&
               tagNames[Noscript] == "noscript" && tagNames[Area] == "area" && tagNames[Col] == "col";
    }(),
    "a name for every tag, in the order of the tags");

bool isVoid(std::uint8_t tag) {
    return tag >= Area || tag == Hr;
}

/// Tags whose start closes an open p (the standard's "close a p element" in body).
bool closesP(std::uint8_t tag) {
    return (tag >= Ul && tag <= Hr) || tag == P || tag == Li || tag == Dt || tag == Dd;
}

bool isHeading(std::uint8_t tag) {
    return tag >= H1 && tag <= H6;
}

bool isTableSection(std::uint8_t tag) {
    return tag == Tbody || tag == Thead || tag == Tfoot;
}

bool isTableContext(std::uint8_t tag) {
    return tag == Table || isTableSection(tag) || tag == Tr;
}

/// Whether a start tag `next` right after the end tag of `closed` closes `closed` the same way.
/// (p before table is left out: whether table closes p depends on the document's mode.)
bool endsBefore(std::uint8_t closed, std::uint8_t next) {
    switch (closed) {
    case P:
        return closesP(next) && next != Li && next != Dt && next != Dd && !(next >= Listing && next <= Form);
    case Li:
        return next == Li;
    case Dt:
    case Dd:
        return next == Dt || next == Dd;
    case Td:
    case Th:
        return next == Td || next == Th;
    case Tr:
        return next == Tr;
    case Option:
        return next == Option || next == Optgroup;
    case Optgroup:
        return next == Optgroup;
    case Thead:
    case Tbody:
        return next == Tbody || next == Tfoot;
    case Head:
        return next == Body;
    default:
        return false;
    }
}

/// Whether the end tag of `parent` right after the end tag of `closed` closes `closed` the same way
/// ("no more content in the parent element"); only parents whose end tag closes such children.
bool endsWithParent(std::uint8_t closed, std::uint8_t parent) {
    switch (closed) {
    case P:
        return (parent >= Div && parent <= Fieldset) || parent == Li || parent == Dd || parent == Td ||
               parent == Th;
    case Li:
        return parent == Ul || parent == Ol || parent == Menu;
    case Dd:
        return parent == Dl;
    case Td:
    case Th:
        return parent == Tr;
    case Tr:
        return isTableSection(parent) || parent == Table;
    case Option:
        return parent == Select || parent == Optgroup || parent == Datalist;
    case Optgroup:
        return parent == Select;
    case Tbody:
    case Tfoot:
        return parent == Table;
    default:
        return false;
    }
}

/// Open addressing over the tag names, hashed by length and first and last byte; slot 0 is empty.
constexpr std::size_t tagSlotCount = 512;

constexpr std::size_t tagHash(std::string_view name) {
    if (name.empty())
        return 0;
    return (name.size() * 97 + static_cast<unsigned char>(name.front()) * 31 +
            static_cast<unsigned char>(name.back())) %
           tagSlotCount;
}

constexpr auto tagSlots = [] {
    std::array<std::uint8_t, tagSlotCount> slots{};
    for (std::size_t k = 1; k < TagCount; ++k) {
        std::size_t h = tagHash(tagNames[k]);
        while (slots[h] != Other)
            h = (h + 1) % tagSlotCount;
        slots[h] = static_cast<std::uint8_t>(k);
    }
    return slots;
}();

/// Each name in 16 bytes, zeros after it, so that one compare tells a name from a buffer.
constexpr auto paddedNames = [] {
    std::array<std::array<char, 16>, TagCount> names{};
    for (std::size_t k = 1; k < TagCount; ++k)
        for (std::size_t c = 0; c < tagNames[k].size(); ++c)
            names[k][c] = tagNames[k][c];
    return names;
}();

/// The tag of the first `size` bytes of a name buffer.
std::uint8_t tagOf(const char (&name)[16], std::size_t size) {
    if (size >= sizeof name)
        return Other; // longer than any name the filter knows
#if defined(__SSE2__)
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name)) &
                         _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(size)));
#endif
    for (std::size_t h = tagHash({name, size}); tagSlots[h] != Other; h = (h + 1) % tagSlotCount) {
#if defined(__SSE2__)
        const __m128i known =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(paddedNames[tagSlots[h]].data()));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(text, known)) == 0xffff)
            return tagSlots[h];
#else
        if (tagNames[tagSlots[h]] == std::string_view(name, size))
            return tagSlots[h];
#endif
    }
    return Other;
}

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
    DropComment,
    EndTail,    // "</name" of an end tag that may go, until its ">"
    Value,      // a quoted value, quote first
    ValueEnd,   // a quoted value with both quotes, until the next byte
    ValueSlash, // the same with "/" after it
    Slash,      // "/" in a tag
};

constexpr std::uint8_t implied = 0x80;

constexpr std::string_view shortened[] = {"&gt;", "&quot;", "&#39;", "&amp;"};
constexpr char shortenedTo[] = {'>', '"', '\''};

bool isAlphanumeric(unsigned char c) {
    return isLetter(c) || (c >= '0' && c <= '9');
}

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
template <bool Within, class Set> std::size_t scan(const char* p, std::size_t size) {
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

template <char... Stops> std::size_t runUntil(const char* p, std::size_t size) {
    return scan<false, ByteSet<Stops...>>(p, size);
}

/// The length of the whitespace run at p.
std::size_t whitespaceRun(const char* p, std::size_t size) {
    return scan<true, ByteSet<' ', '\t', '\n', '\r', '\f'>>(p, size);
}

/// The length of the text at p, which starts with a byte that is not a stop of text, up to the
/// first stop that is not a single space between two other bytes.
std::size_t wordsRun(const char* p, std::size_t size) {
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

/// A quoted value may lose its quotes when the unquoted value reads the same: not empty, none of
/// the bytes that end an unquoted value or are errors in it, and no "/" last (before ">" it would
/// read as "/>").
bool unquotable(std::string_view value) {
    static constexpr auto endsValue = [] {
        std::array<bool, 256> ends{};
        for (const char c : std::string_view(" \t\n\r\f\"'=<>`"))
            ends[static_cast<unsigned char>(c)] = true;
        return ends;
    }();
    if (value.empty() || value.back() == '/')
        return false;
    bool ends = false;
    for (const char c : value)
        ends |= endsValue[static_cast<unsigned char>(c)];
    return !ends;
}

struct Filter {
    Filter(SmallFilterState& state, char* output, bool keepComments)
        : st(state), m(state.tokenizer, nullptr), out(output), keepComments(keepComments) {}

    SmallFilterState& st;
    safe::Machine<false, false> m;
    char* out;
    bool keepComments;

    void save() { st.tokenizer = m.saved(); }

    // ---- output

    void write(char c) {
        *out++ = c;
        st.last = c;
        const auto b = static_cast<unsigned char>(c);
        st.ampersandTail = c == '&' || (st.ampersandTail && (isAlphanumeric(b) || c == '#'));
    }

    /// Something follows the held end tag that is not a tag it may go before: it stays.
    void keepEndTag() {
        if (st.endTagSize == 0)
            return;
        // All of the buffer, whatever the tag's size: the output has room. The tag ends in ">".
        std::memcpy(out, st.endTagText, sizeof st.endTagText);
        out += st.endTagSize;
        st.last = '>';
        st.ampersandTail = false;
        st.endTagSize = 0;
    }

    void put(char c) {
        keepEndTag();
        write(c);
    }

    void putHeld(std::size_t from, std::size_t to, bool ampersands = true) {
        copy(st.held + from, to - from, sizeof st.held - from, ampersands);
    }

    /// Writes what is held; `ampersands` false where a tag's ">" ends any reference tail before
    /// text could read it (see copy()).
    void flushHeld(bool ampersands = true) {
        putHeld(0, st.heldSize, ampersands);
        st.heldSize = 0;
        st.hold = None;
    }

    void holdByte(char c) { st.held[st.heldSize++] = c; }

    void startHold(Hold hold, char c) {
        st.hold = hold;
        st.heldSize = 0;
        holdByte(c);
    }

    // ---- the open elements

    std::uint8_t top() const { return st.depth ? st.open[st.depth - 1] & ~implied : Other; }

    void lose() { st.lost = true; }

    void push(std::uint8_t tag) {
        if (st.depth == smallDepthLimit)
            return lose();
        st.open[st.depth++] = tag;
    }

    void pop() { --st.depth; }

    bool isOpen(std::uint8_t tag) const {
        for (std::uint8_t k = 0; k < st.depth; ++k)
            if ((st.open[k] & ~implied) == tag)
                return true;
        return false;
    }

    /// Whether a p is open in button scope: then the tags that close a p close it.
    bool pInButtonScope() const {
        for (std::uint8_t k = st.depth; k-- > 0;) {
            const std::uint8_t tag = st.open[k] & ~implied;
            if (tag == P)
                return true;
            if (tag == Html || tag == Table || tag == Td || tag == Th || tag == Caption || tag == Button ||
                tag == Select || tag == Svg || tag == Math)
                return false;
        }
        return false;
    }

    /// The parser closes an open p here: followed only while that p is the element last opened.
    void closeP() {
        if (!pInButtonScope())
            return;
        if (top() != P)
            return lose();
        pop();
    }

    /// Follows a start tag as the parser would treat it in body, in a table or in a select; whatever
    /// else the parser might do makes the filter keep every end tag from here on.
    void startTag(std::uint8_t tag) {
        const bool inForeign = st.foreign != 0;
        if (tag == Svg || tag == Math)
            st.foreign += st.foreign != UINT32_MAX;
        if (tag == Table || tag == Template)
            st.tables += st.tables != UINT32_MAX;
        if (tag == A)
            st.anchors += st.anchors != UINT32_MAX;
        if (st.lost)
            return;
        if (inForeign) {
            // SVG and MathML elements are not followed, up to the end of the outermost one; an
            // HTML element that would end them is.
            if (tag != Other && tag != A && tag != Title && tag != Script && tag != Style && tag != Svg &&
                tag != Math)
                lose();
            return;
        }
        if (st.afterBody)
            return lose();
        // A column group ends at anything but a column.
        if (top() == Colgroup && tag != Col)
            pop();
        const std::uint8_t current = top();
        const bool cell = tag == Td || tag == Th;
        if (isTableContext(current) && !cell && tag != Tr && !isTableSection(tag) && tag != Script &&
            tag != Style && !(current == Table && (tag == Caption || tag == Colgroup || tag == Col)))
            return lose();
        if ((current == Select || ((current == Option || current == Optgroup) && isOpen(Select))) &&
            tag != Option && tag != Optgroup && tag != Script)
            return lose();
        if (cell || tag == Tr || isTableSection(tag)) {
            // Cells, rows and sections close what they replace; a table gets its implied parts.
            if (top() == Td || top() == Th)
                pop();
            if (tag != Td && tag != Th && top() == Tr)
                pop();
            if (isTableSection(tag) && isTableSection(top()))
                pop();
            if (isTableSection(tag))
                return top() == Table ? push(tag) : lose();
            if (top() == Table)
                push(Tbody | implied);
            if (cell && isTableSection(top()))
                push(Tr | implied);
            if ((cell && top() != Tr) || (tag == Tr && !isTableSection(top())))
                return lose();
            return push(tag);
        }
        switch (tag) {
        case Html:
            return st.depth == 0 ? push(tag) : lose();
        case Head:
        case Body:
            return current == Html || st.depth == 0 ? push(tag) : lose();
        case Table:
            // Whether a table closes an open p depends on the document's mode.
            return pInButtonScope() ? lose() : push(tag);
        case Option:
            if (current == Option)
                pop();
            return push(tag);
        case Optgroup:
            if (current == Option)
                pop();
            if (top() == Optgroup && isOpen(Select))
                pop();
            return push(tag);
        case Caption:
        case Colgroup:
            return current == Table ? push(tag) : lose();
        case Col:
            // A column right in a table gets its implied group.
            if (current == Table)
                push(Colgroup | implied);
            return top() == Colgroup ? void() : lose();
        case Form:
            // A form inside a form is ignored.
            if (isOpen(Form))
                return lose();
            break;
        case Select:
        case Button:
        case A:
            // A second one open makes the parser close or rebuild the first.
            return isOpen(tag) ? lose() : push(tag);
        case Li:
        case Dt:
        case Dd:
            // The parser closes the nearest open item of the kind unless a block other than
            // address, div and p lies between; followed only when it is the element last opened.
            for (std::uint8_t k = st.depth; k-- > 0;) {
                const std::uint8_t open = st.open[k] & ~implied;
                if (tag == Li ? open == Li : open == Dt || open == Dd) {
                    if (k != st.depth - 1)
                        return lose();
                    pop();
                    break;
                }
                if (open != Address && open != Div && open != P && open != A &&
                    !(open >= Abbr && open <= Acronym))
                    break;
            }
            closeP();
            return push(tag);
        case Other:
        case Template:
            return lose();
        default:
            break;
        }
        if (closesP(tag))
            closeP();
        if (isHeading(tag) && isHeading(top()))
            lose();
        if (!isVoid(tag))
            push(tag);
    }

    /// Whether the parser, at the end tag of `tag`, closes the elements whose end tags it
    /// implies (p, li, dd, dt, option, optgroup) and, for parts of a table, the parts inside it.
    static bool closesInside(std::uint8_t tag, std::uint8_t inside) {
        if (inside == P || inside == Li || inside == Dd || inside == Dt || inside == Option ||
            inside == Optgroup)
            return tag != P &&
                   (closesP(tag) || isHeading(tag) || tag == Li || tag == Dd || tag == Dt || tag == Td ||
                    tag == Th || isTableContext(tag) || tag == Select || tag == Caption || tag == Button);
        if (inside == Td || inside == Th)
            return tag == Tr || isTableSection(tag) || tag == Table;
        if (inside == Tr)
            return isTableSection(tag) || tag == Table;
        if (isTableSection(inside) || inside == Caption || inside == Colgroup)
            return tag == Table;
        return false;
    }

    void endTagSeen(std::uint8_t tag) {
        if ((tag == Svg || tag == Math) && st.foreign)
            --st.foreign;
        if ((tag == Table || tag == Template) && st.tables)
            --st.tables;
        if (tag == A && st.anchors)
            --st.anchors;
        if (st.lost)
            return;
        if (st.foreign != 0 || (tag != Svg && tag != Math && top() == Svg)) {
            // Inside SVG or MathML only their own end tags are followed; "</p>" and "</br>" leave it.
            if (tag == P || tag == Br)
                lose();
            return;
        }
        while (st.depth && ((st.open[st.depth - 1] & implied) || closesInside(tag, top())) && top() != tag)
            pop();
        if (st.depth == 0 || top() != tag)
            return lose();
        pop();
        st.afterBody = st.afterBody || tag == Body || tag == Html;
    }

    void textSeen() {
        // Text in a table goes before it; text after </body> goes into the body.
        if (!st.lost && (isTableContext(top()) || top() == Colgroup || st.afterBody))
            lose();
    }

    /// Whether the held end tag may go before the tag `next` (an end tag when `end`).
    bool endTagMayGo(bool end, std::uint8_t next) const {
        if (!end)
            return endsBefore(st.endTagName, next);
        // The parent, past the parts of a table the parser implied.
        for (std::uint8_t k = st.depth; k-- > 0;) {
            if ((st.open[k] & ~implied) == next)
                return endsWithParent(st.endTagName, next);
            if (!(st.open[k] & implied))
                return false;
        }
        return false;
    }

    // ---- bytes

    void flushTextSpace() {
        if (!st.textSpace)
            return;
        const char space = st.textSpace;
        st.textSpace = 0;
        // A run already written, before a comment that went, is the run this one joins.
        if (st.last != ' ' && st.last != '\n')
            put(space);
    }

    /// Every whitespace run in text is one byte: the standard's text is compared, and rendered,
    /// with runs as one. A run that holds a line break is a line break, so that text whose CSS
    /// keeps line breaks (pre-wrap, pre-line) keeps its lines, and a break between two CJK
    /// characters, which a browser may drop, is still one.
    void textWhitespace(bool lineBreak) {
        if (lineBreak)
            st.textSpace = '\n';
        else if (!st.textSpace)
            st.textSpace = ' ';
    }

    void text(unsigned char c) {
        st.textSinceTag = true;
        if (m.mode == safe::TagOpen) {
            flushTextSpace();
            return startHold(Lt, '<');
        }
        if (isWhitespace(c) && !m.protectedText()) {
            // Whitespace after an end tag is content: the end tag stays.
            keepEndTag();
            textWhitespace(c == '\n' || c == '\r');
            return;
        }
        flushTextSpace();
        if (!isWhitespace(c))
            textSeen();
        if (c == '&')
            return startHold(Ampersand, '&');
        put(static_cast<char>(c));
    }

    /// The name of the tag being read is complete (or too long to be one the filter knows).
    void nameDone(std::uint8_t tag) {
        st.tag = tag;
        if (st.endTagSize) {
            if (endTagMayGo(st.endTag, tag))
                st.endTagSize = 0;
            else
                keepEndTag();
        }
        if (!st.endTag) {
            startTag(tag);
            flushHeld(false);
            return;
        }
        // Outside a select, an optgroup start tag closes no optgroup.
        const bool mayGo = tag != Other && tag <= Head && !st.lost && top() == tag && !m.protectedText() &&
                           (tag != Optgroup || isOpen(Select));
        endTagSeen(tag);
        if (mayGo) {
            st.hold = EndTail;
            return;
        }
        flushHeld(false);
    }

    void endTag() {
        st.textSinceTag = false;
        if (st.tagSpace && st.last != '/')
            st.tagSpace = false; // whitespace before ">" is not part of any attribute
        if (st.tagSpace)
            put(' ');
        st.tagSpace = false;
        put('>');
    }

    bool voidSlashGoes() const { return !st.endTag && isVoid(st.tag) && st.foreign == 0; }

    /// A byte inside a tag, past its name's first letter; `p` is the tokenizer's state before it.
    void tagByte(std::uint8_t p, unsigned char c) {
        const std::uint8_t n = m.mode;
        if (p == safe::TagName && n == safe::TagName)
            return put(static_cast<char>(c));
        if (p >= safe::AttrValueDouble && p <= safe::AttrValueSingle)
            return put(static_cast<char>(c));
        if (isWhitespace(c)) {
            // Between attributes one space separates as well as a run; after "=" none is needed.
            st.tagSpace = st.tagSpace || p != safe::BeforeAttrValue;
            return;
        }
        if (n < safe::TagOpen || n > safe::AttrValueSingle) // the tag has ended
            return endTag();
        if (p == safe::BeforeAttrValue && (c == '"' || c == '\'')) {
            st.tagSpace = false;
            return startHold(Value, static_cast<char>(c));
        }
        if (c == '/' && n == safe::BeforeAttrName) {
            st.slashSpace = st.tagSpace;
            st.tagSpace = false;
            st.hold = Slash;
            return;
        }
        if (c == '=' && p == safe::AfterAttrName)
            st.tagSpace = false;
        if (st.tagSpace)
            put(' ');
        st.tagSpace = false;
        put(static_cast<char>(c));
    }

    /// Handles the byte while something is held; returns false when it is still to be read as usual.
    bool held(std::uint8_t p, unsigned char c) {
        const std::uint8_t n = m.mode;
        switch (st.hold) {
        case None:
            return false;
        case Ampersand: {
            holdByte(static_cast<char>(c));
            const std::string_view sofar(st.held, st.heldSize);
            for (std::size_t k = 0; k < std::size(shortened); ++k) {
                if (!shortened[k].starts_with(sofar))
                    continue;
                if (sofar.size() < shortened[k].size())
                    return true;
                st.heldSize = 0;
                st.hold = k < std::size(shortenedTo) ? None : AmpDone;
                // "&gt;", "&quot;" and "&#39;" in text are the byte they name, which in text is text.
                if (k < std::size(shortenedTo))
                    put(shortenedTo[k]);
                return true;
            }
            --st.heldSize;
            flushHeld();
            return false;
        }
        case AmpDone:
            st.hold = None;
            // "&" followed by what cannot start a reference is an "&" in text.
            if (isAlphanumeric(c) || c == '#') {
                for (const char k : shortened[3])
                    put(k);
            } else {
                put('&');
            }
            return false;
        case Lt:
            if (n == safe::TagName) {
                st.endTag = false;
                st.hold = Name;
                holdByte(static_cast<char>(c));
                return true;
            }
            if (n == safe::EndTagOpen || n == safe::MarkupOpen) {
                st.hold = n == safe::EndTagOpen ? EndLt : Bang;
                holdByte(static_cast<char>(c));
                return true;
            }
            // "<" that starts no tag is text.
            st.textSinceTag = true;
            textSeen();
            flushHeld();
            if (n == safe::Data || n == safe::TagOpen)
                text(c); // read again in text, where it may start a tag
            else
                put(static_cast<char>(c)); // a processing instruction or other markup, kept
            return true;
        case EndLt:
            if (n == safe::TagName) {
                st.endTag = true;
                st.hold = Name;
                holdByte(static_cast<char>(c));
                return true;
            }
            flushHeld();
            put(static_cast<char>(c));
            return true;
        case Name:
            if (n == safe::TagName) {
                if (m.s.nameSize <= sizeof m.s.name) {
                    holdByte(static_cast<char>(c));
                    return true;
                }
                nameDone(Other);
                return false;
            }
            nameDone(tagOf(m.s.name, m.s.nameSize));
            if (st.hold == EndTail)
                return held(p, c);
            return false;
        case Bang:
        case BangDash:
            if (n == (st.hold == Bang ? safe::MarkupDash : safe::CommentStart)) {
                holdByte(static_cast<char>(c));
                st.hold = st.hold == Bang ? BangDash : CommentHead;
                return true;
            }
            flushHeld(); // a doctype, CDATA section or other markup declaration stays
            return false;
        case CommentHead:
            // Comments go (the tree but its comments is the same), except conditional comments and
            // their downlevel-revealed ends, "<!--!" and "<!--#"; also those in pre and listing (one
            // could bring a line break to the start of a pre), after "<" or a reference's start in
            // text, which would join what follows, and after text in a table, where text joined
            // with whitespace moves out of the table together, or in a link, where a second link
            // makes the parser rebuild the first around the text.
            if (keepComments || c == '[' || c == '!' || c == '#' || c == '<' || m.protectedText() ||
                st.last == '<' || st.ampersandTail || ((st.tables || st.anchors) && st.textSinceTag)) {
                flushHeld();
                put(static_cast<char>(c));
                return true;
            }
            st.heldSize = 0;
            st.hold = n == safe::Data ? None : DropComment;
            return true;
        case DropComment:
            if (n == safe::Data)
                st.hold = None;
            return true;
        case EndTail:
            if (isWhitespace(c)) {
                st.tagSpace = true;
                return true;
            }
            if (c == '>') {
                // A plain end tag: held until what follows shows whether it may go.
                st.tagSpace = false;
                holdByte('>');
                std::memcpy(st.endTagText, st.held, st.heldSize);
                st.endTagSize = static_cast<std::uint8_t>(st.heldSize);
                st.endTagName = st.tag;
                st.heldSize = 0;
                st.hold = None;
                return true;
            }
            flushHeld();
            return false;
        case Value:
            if (n == p) {
                if (st.heldSize > smallValueLimit) {
                    flushHeld();
                    return false;
                }
                holdByte(static_cast<char>(c));
                return true;
            }
            holdByte(static_cast<char>(c));
            if (unquotable({st.held + 1, st.heldSize - 2u}))
                st.hold = ValueEnd;
            else
                flushHeld();
            return true;
        case ValueEnd:
            if (c == '/') {
                st.hold = ValueSlash;
                return true;
            }
            // An unquoted value ends at whitespace or ">"; anything else would join it.
            if (isWhitespace(c) || c == '>')
                putHeld(1, st.heldSize - 1u);
            else
                putHeld(0, st.heldSize);
            st.heldSize = 0;
            st.hold = None;
            return false;
        case ValueSlash:
            st.hold = None;
            if (c == '>' && voidSlashGoes()) {
                putHeld(1, st.heldSize - 1u);
                st.heldSize = 0;
                endTag();
                return true;
            }
            putHeld(0, st.heldSize);
            st.heldSize = 0;
            put('/');
            return false;
        case Slash:
            st.hold = None;
            // The "/" of a void element's start tag means nothing in HTML.
            if (c == '>' && voidSlashGoes()) {
                endTag();
                return true;
            }
            if (st.slashSpace)
                put(' ');
            put('/');
            if (c == '>' && !st.endTag && (st.tag == Svg || st.tag == Math) && st.foreign)
                endTagSeen(st.tag); // "<svg/>" opens and closes
            return false;
        }
        return false;
    }

    void step(unsigned char c) {
        const std::uint8_t p = m.mode;
        m.advance(c);
        if (held(p, c))
            return;
        if (p == safe::Data)
            return text(c);
        if (p == safe::EndTagMatch && (m.mode == safe::BeforeAttrName || m.mode == safe::Data)) {
            // The end tag of a raw-text element: what follows its name is read as in any tag.
            static constexpr std::uint8_t rawTags[] = {Other,   Script,   Style,    Xmp,   Iframe,
                                                       Noembed, Noframes, Noscript, Title, Textarea,
                                                       Other,   Pre,      Listing};
            st.tag = rawTags[m.s.element];
            // Read as markup, as a browser that runs no scripts reads it, a noscript may have
            // opened or closed elements that the ones followed here do not show.
            if (st.tag == Noscript && safe::noscriptUnsettled(m.s))
                lose();
            st.endTag = true;
            endTagSeen(st.tag);
            return tagByte(safe::TagName, c);
        }
        if (p >= safe::TagName && p <= safe::AttrValueSingle)
            return tagByte(p, c);
        put(static_cast<char>(c));
    }

    /// What stepping over the bytes from p does, at once, where stepping would only copy them: text
    /// without "<", "&" or whitespace but single spaces between words, attribute names and unquoted
    /// values up to what ends them, raw text and scripts up to "<", the inside of a comment that goes
    /// up to "-", a quoted value up to its quote, a tag's name. Returns how many bytes it read (0: none).
    std::size_t stretch(const char* p, std::size_t size) {
        switch (st.hold) {
        case None:
            break;
        case DropComment:
            return m.mode == safe::Comment ? runUntil<'-'>(p, size) : 0;
        case Name: {
            // The rest of a tag's name while the tokenizer still keeps it: read and held, no more.
            std::size_t n = 0;
            for (; n < size && m.mode == safe::TagName && m.s.nameSize < sizeof m.s.name &&
                   !NameEnds::has(p[n]);
                 ++n) {
                m.advance(static_cast<unsigned char>(p[n]));
                holdByte(p[n]);
            }
            return n;
        }
        case Value: {
            if (m.mode != safe::AttrValueDouble && m.mode != safe::AttrValueSingle)
                return 0;
            const std::size_t room =
                smallValueLimit + 1 - std::min<std::size_t>(st.heldSize, smallValueLimit + 1);
            const std::size_t limit = std::min(room, size);
            const std::size_t n =
                m.mode == safe::AttrValueDouble ? runUntil<'"'>(p, limit) : runUntil<'\''>(p, limit);
            std::memcpy(st.held + st.heldSize, p, n);
            st.heldSize = static_cast<std::uint16_t>(st.heldSize + n);
            return n;
        }
        default:
            return 0;
        }
        if (m.mode == safe::Data)
            return textStretch(p, size);
        if (isWhitespace(static_cast<unsigned char>(p[0]))) {
            // The rest of a whitespace run adds nothing to what its first byte did, where that byte
            // leaves the tokenizer where it was.
            if (m.mode == safe::BeforeAttrName || m.mode == safe::AfterAttrName) {
                st.tagSpace = true;
                return whitespaceRun(p, size);
            }
            return m.mode == safe::BeforeAttrValue ? whitespaceRun(p, size) : 0;
        }
        if (m.mode == safe::BeforeAttrValue && (p[0] == '"' || p[0] == '\'')) {
            // A quoted value whose closing quote and the byte after it are here, but for "/" after
            // it (a void element's "/>" may go with the quotes): read whole, as holding it would.
            const char quote = p[0];
            const std::size_t limit = std::min(size - 1, smallValueLimit + 1);
            const std::size_t v = quote == '"' ? runUntil<'"'>(p + 1, limit) : runUntil<'\''>(p + 1, limit);
            if (v > smallValueLimit || v + 2 >= size || p[v + 2] == '/')
                return 0;
            // Both quotes step the tokenizer from before the value to after it; nothing between does.
            m.mode = safe::BeforeAttrName;
            st.tagSpace = false;
            const unsigned char after = static_cast<unsigned char>(p[v + 2]);
            if ((isWhitespace(after) || after == '>') && unquotable({p + 1, v}))
                copy(p + 1, v, size - 1, false);
            else
                copy(p, v + 2, size, false);
            if (after != '>')
                return v + 2;
            m.emitTag();
            endTag();
            return v + 3;
        }
        if ((m.mode == safe::AttrName && !st.tagSpace) ||
            (m.mode == safe::BeforeAttrName && p[0] != '/' && p[0] != '>')) {
            // An attribute's name, and the "=" after it: kept as they are, after one space where
            // whitespace came before. Any byte but those starts a name, "=" too.
            const std::size_t first = m.mode == safe::BeforeAttrName;
            if (first) {
                if (st.tagSpace)
                    put(' ');
                st.tagSpace = false;
                m.mode = safe::AttrName;
            }
            std::size_t n =
                first + runUntil<' ', '\t', '\n', '\r', '\f', '>', '&', '/', '='>(p + first, size - first);
            if (n < size && p[n] == '=') {
                m.mode = safe::BeforeAttrValue;
                ++n;
            }
            copy(p, n, size, false);
            return n;
        }
        if (m.mode == safe::AttrValueUnquoted && !st.tagSpace) {
            const std::size_t n = runUntil<' ', '\t', '\n', '\r', '\f', '>', '&'>(p, size);
            copy(p, n, size, false);
            return n;
        }
        // Inside a tag in a noscript, its second reading moves at more bytes than "<".
        if ((m.mode == safe::RawText && (m.s.element != safe::Noscript || safe::noscriptReadsText(m.s))) ||
            m.mode == safe::Script) {
            const std::size_t n = runUntil<'<', '&'>(p, size);
            copy(p, n, size, false);
            return n;
        }
        if (m.mode == safe::Plaintext) {
            copy(p, size, size);
            return size;
        }
        return 0;
    }

    /// Text from p, piece after piece while nothing is held and the tokenizer stays in text:
    /// whitespace runs, words with single spaces, and tags without attributes.
    std::size_t textStretch(const char* p, std::size_t size) {
        std::size_t i = 0;
        while (i < size && m.mode == safe::Data && st.hold == None) {
            const char* at = p + i;
            const std::size_t left = size - i;
            std::size_t n = 0;
            if (isWhitespace(static_cast<unsigned char>(*at))) {
                // The rest of a whitespace run adds nothing to what its first byte did.
                if (m.protectedText())
                    break;
                keepEndTag();
                st.textSinceTag = true;
                n = whitespaceRun(at, left);
                textWhitespace(std::memchr(at, '\n', n) || std::memchr(at, '\r', n));
            } else if (*at == '<') {
                n = tagStart(at, left);
            } else if (!st.ampersandTail) {
                // A single space between words is written as it is, in text of any kind.
                n = wordsRun(at, left);
                if (n > 0) {
                    st.textSinceTag = true;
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

    /// "<name" or "</name" whose name ends here, and shorter than the tokenizer keeps: read and
    /// held as stepping would, up to the byte that ends the name. Returns 0 for anything else.
    std::size_t tagStart(const char* p, std::size_t size) {
        const bool end = size > 1 && p[1] == '/';
        const std::size_t at = 1 + end;
        if (size <= at || !isLetter(static_cast<unsigned char>(p[at])))
            return 0;
        std::size_t k = at;
#if defined(__SSE2__)
        if (size - at >= 16) {
            // The name's end and its lower case, 16 bytes at once.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            const auto endsAt = static_cast<unsigned>(_mm_movemask_epi8(NameEnds::in(v)));
            if (endsAt == 0)
                return 0; // longer than the tokenizer keeps
            const __m128i upper =
                _mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)) & _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m.s.name), v | (upper & _mm_set1_epi8(0x20)));
            k += static_cast<std::size_t>(__builtin_ctz(endsAt));
        } else
#endif
        {
            for (; k < size && k - at < sizeof m.s.name && !NameEnds::has(p[k]); ++k) {
                const auto c = static_cast<unsigned char>(p[k]);
                m.s.name[k - at] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
            }
        }
        if (k == size || k - at == sizeof m.s.name)
            return 0;
        st.textSinceTag = true;
        flushTextSpace();
        m.s.endTag = end;
        m.s.nameSize = static_cast<std::uint8_t>(k - at);
        st.endTag = end;
        st.hold = Name;
        // One fixed copy where there is room to read it: the name is under 16 bytes.
        if (size >= 20)
            std::memcpy(st.held, p, 20);
        else
            std::memcpy(st.held, p, k);
        st.heldSize = static_cast<std::uint16_t>(k);
        // The byte that ends the name, read as stepping would: the tokenizer first, then the tag.
        const char c = p[k];
        if (c == '/') {
            m.mode = safe::TagName;
            return k;
        }
        const std::uint8_t tag = tagOf(m.s.name, m.s.nameSize);
        if (c == '>') {
            m.emitTag();
            nameDone(tag);
            if (st.hold == EndTail)
                held(safe::TagName, '>');
            else
                endTag();
            return k + 1;
        }
        m.mode = safe::BeforeAttrName;
        nameDone(tag);
        st.tagSpace = true;
        return k + 1;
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
        if (n <= 16 && readable >= 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        else
#endif
            std::memcpy(out, p, n);
        out += n;
        // The output ends in "&" and letters, digits or "#" when these bytes do, or when they are all
        // letters, digits or "#" and it did before.
        for (std::size_t k = n; (ampersands || st.ampersandTail) && k-- > 0;) {
            const auto c = static_cast<unsigned char>(p[k]);
            if (c == '&' || !(isAlphanumeric(c) || c == '#')) {
                st.ampersandTail = c == '&';
                break;
            }
        }
        st.last = p[n - 1];
    }

    void finish() {
        switch (st.hold) {
        case AmpDone:
            put('&');
            break;
        case CommentHead:
            if (keepComments)
                flushHeld();
            break;
        case Slash:
            if (st.slashSpace)
                put(' ');
            put('/');
            break;
        case ValueSlash:
            flushHeld();
            put('/');
            break;
        default:
            flushHeld();
            break;
        }
        st.heldSize = 0;
        st.hold = None;
        if (st.tagSpace)
            put(' ');
        st.tagSpace = false;
        flushTextSpace();
        // At the end of the page every open element ends: the held end tag goes.
        st.endTagSize = 0;
    }
};

} // namespace

} // namespace shrinkle::crunch::small

namespace shrinkle::crunch {

namespace {

template <bool Stretches>
std::size_t smallRun(const char* in, std::size_t size, char* out, FilterOptions options,
                     SmallFilterState& state) {
    small::Filter filter(state, out, options.keepComments);
    for (std::size_t i = 0; i < size;) {
        if constexpr (Stretches) {
            if (const std::size_t read = filter.stretch(in + i, size - i)) {
                i += read;
                continue;
            }
        }
        filter.step(static_cast<unsigned char>(in[i++]));
    }
    filter.save();
    return static_cast<std::size_t>(filter.out - out);
}

} // namespace

std::size_t smallCrunchPlain(const char* in, std::size_t size, char* out, FilterOptions options,
                             SmallFilterState& state) {
    return smallRun<false>(in, size, out, options, state);
}

std::size_t smallCrunchStretches(const char* in, std::size_t size, char* out, FilterOptions options,
                                 SmallFilterState& state) {
    return smallRun<true>(in, size, out, options, state);
}

std::size_t smallCrunchBlock(const char* in, std::size_t size, char* out, FilterOptions options,
                             SmallFilterState& state) {
    static const auto run = [] {
        const char* request = std::getenv("SHRINKLE_FILTER");
        return request && std::string_view(request) == "plain" ? smallCrunchPlain : smallCrunchStretches;
    }();
    return run(in, size, out, options, state);
}

std::size_t smallCrunchFinish(char* out, FilterOptions options, SmallFilterState& state) {
    small::Filter filter(state, out, options.keepComments);
    filter.finish();
    filter.save();
    return static_cast<std::size_t>(filter.out - out);
}

} // namespace shrinkle::crunch

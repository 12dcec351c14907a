#pragma once

// The safe filter's tokenizer states, the elements it treats apart and the bytes it tells apart.
// Everything here has internal linkage, as in SafeMachine.h, which includes it.

#include "crunch/SafeFilter.h"

#include <cstdint>
#include <cstring>

namespace shrinkle::crunch::safe {

namespace {

/// The tokenizer states of the HTML standard, cut down to what decides where whitespace may change.
/// Those up to AttrValueUnquoted are text and tags, where the options apply (outside pre and listing).
enum State : std::uint8_t {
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

/// The element of the tag name the tokenizer holds, among those it treats apart.
inline Element elementOf(const SafeFilterState& s) {
    // Most tags are shorter (p, a, li, td) or longer than any of the names looked for.
    if (s.nameSize < 3 || s.nameSize > 9)
        return Unknown;
    for (std::uint8_t e = ScriptElement; e <= Listing; ++e)
        if (elementNames[e].size == s.nameSize && std::memcmp(elementNames[e].text, s.name, s.nameSize) == 0)
            return static_cast<Element>(e);
    return Unknown;
}

/// What the tag name the tokenizer holds is to the scope of pre and listing.
inline Scoped scopeMarkerOf(const SafeFilterState& s) {
    for (const ScopeMarker& marker : scopeMarkers)
        if (marker.name.size == s.nameSize && std::memcmp(marker.name.text, s.name, s.nameSize) == 0)
            return marker.kind;
    return NotScoped;
}

} // namespace

} // namespace shrinkle::crunch::safe

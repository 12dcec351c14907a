#pragma once

// The elements the small filter tells apart, and the sets of them that its rules name, as the HTML
// standard names them: a rule asks whether a tag is in a set, never where it stands in the enum.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#if defined(__SSE2__)
#include "crunch/Sse2.h"
#endif

namespace shrinkle::crunch::small {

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

static_assert(TagCount <= 128, "a TagSet holds 128 tags");

/// A set of tags: two words of bits, built at compile time.
class TagSet {
public:
    constexpr TagSet(std::initializer_list<Tag> tags) {
        for (const Tag tag : tags)
            bits_[tag / 64] |= std::uint64_t{1} << (tag % 64);
    }

    constexpr bool has(std::uint8_t tag) const { return (bits_[tag / 64 & 1] >> (tag % 64)) & 1; }

    constexpr TagSet operator|(TagSet other) const {
        TagSet both = other;
        both.bits_[0] |= bits_[0];
        both.bits_[1] |= bits_[1];
        return both;
    }

    constexpr TagSet without(TagSet other) const {
        TagSet rest = *this;
        rest.bits_[0] &= ~other.bits_[0];
        rest.bits_[1] &= ~other.bits_[1];
        return rest;
    }

private:
    std::uint64_t bits_[2] = {};
};

/// Elements without content or end tag.
constexpr TagSet voidElements = {Area, Base, Br, Col, Embed, Hr, Img, Input, Link, Meta, Source, Track, Wbr};

constexpr TagSet headings = {H1, H2, H3, H4, H5, H6};

constexpr TagSet tableSections = {Tbody, Thead, Tfoot};

/// Where the parser is "in table", "in table body" or "in row": text and most tags do not belong.
constexpr TagSet tableContext = tableSections | TagSet{Table, Tr};

/// Start tags that close an open p in body (the standard's "close a p element"), but table, whose
/// effect depends on the document's mode.
constexpr TagSet closesP =
    headings | TagSet{Address, Article,  Aside,      Blockquote, Center, Details, Dir,    Div,
                      Dl,      Fieldset, Figcaption, Figure,     Footer, Form,    Header, Hgroup,
                      Hr,      Listing,  Main,       Menu,       Nav,    Ol,      P,      Pre,
                      Section, Summary,  Ul,         Xmp,        Li,     Dd,      Dt};

/// Elements whose boxes, as the HTML standard's rendering section styles them, start and end line
/// boxes: block-level, list items and the parts of a table (columns too, which hold no text), and
/// the head (undisplayed, or a block where CSS shows it). Not those whose inside is drawn
/// differently (fieldset, details, summary), nor html.
constexpr TagSet blockBoxes =
    headings | TagSet{P,       Li,       Dt,   Dd,      Td,         Th,     Tr,         Tbody,  Thead,
                      Tfoot,   Body,     Table, Caption, Ul,        Ol,     Menu,       Dir,    Dl,
                      Div,     Section,  Article, Aside, Nav,       Header, Footer,     Main,   Blockquote,
                      Figure,  Figcaption, Address, Hgroup, Center, Form,   Pre,        Listing, Xmp,
                      Colgroup, Head};

/// Elements the rendering section does not display, which text and whitespace around them do not
/// see: script, style and the elements of a head.
constexpr TagSet undisplayed = {Script, Style, Link, Meta, Base};

/// Start tags that open no body where they come before it: the parser puts them into the head.
constexpr TagSet headContent = {Html, Head, Title, Meta, Link, Base, Style, Script, Noscript, Template};

/// Elements whose end tag the small filter may leave out.
constexpr TagSet optionalEndTags = {P,     Li,     Dt,       Dd,   Td,   Th,   Tr,      Tbody,
                                    Thead, Tfoot,  Option, Optgroup, Head, Body, Html, Colgroup};

/// Elements that the parser closes, at an end tag that does not name them, by "generate implied end
/// tags".
constexpr TagSet impliedEndTags = {P, Li, Dd, Dt, Option, Optgroup};

/// The ends of "has a p element in button scope": the default scope's HTML, SVG and MathML markers
/// that can be open in a body, button, and select, taken as a marker to be safe.
constexpr TagSet buttonScopeEnds = {Html, Table, Td, Th, Caption, Button, Select, Svg, Math};

/// Elements not in the standard's "special" category, with address, div and p: what an li, dd or
/// dt start tag looks past for an open item of its kind.
constexpr TagSet itemSearchPasses = {
    Address, Div, P,     A,      Abbr, B,   Bdi,    Bdo,   Cite,  Code,    Data, Dfn,    Em,   Font,
    I,       Kbd, Label, Mark,   Q,    S,   Samp,   Small, Span,  Strong,  Sub,  Sup,    Time, U,
    Var,     Big, Tt,    Strike, Ins,  Del, Canvas, Audio, Video, Picture, Map,  Acronym};

/// Start tags inside SVG or MathML that the filter follows without leaving foreign content: the
/// ones it does not tell apart, and the few it knows that stay foreign there.
constexpr TagSet staysForeign = {Other, A, Title, Script, Style, Svg, Math};

// Telling a name, for the filter's file alone, as the vector operations it uses: internal linkage.
namespace {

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
inline std::uint8_t tagOf(const char (&name)[16], std::size_t size) {
    if (size >= sizeof name)
        return Other; // longer than any name the filter knows
#if defined(__SSE2__)
    const Sse2::Vector text = Sse2::load(name);
    const std::uint64_t length = (std::uint64_t{1} << size) - 1;
#endif
    for (std::size_t h = tagHash({name, size}); tagSlots[h] != Other; h = (h + 1) % tagSlotCount) {
        const auto& known = paddedNames[tagSlots[h]];
#if defined(__SSE2__)
        // The first `size` bytes the same, and the known name as long: a NUL in the name must not
        // pass for the known name's end ("<p\0>" is another element).
        if ((Sse2::bits(Sse2::equal(text, Sse2::load(known.data()))) & length) == length &&
            known[size] == 0 && known[size - 1] != 0)
            return tagSlots[h];
#else
        if (tagNames[tagSlots[h]] == std::string_view(name, size))
            return tagSlots[h];
#endif
    }
    return Other;
}

} // namespace

} // namespace shrinkle::crunch::small

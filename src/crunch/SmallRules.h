#pragma once

// The decisions of the small filter's rules, each in one function that the per-byte filter and its
// stretches both call. Which bytes they apply to is the filter's business (SmallSteps.h,
// SmallStretches.h); whether they may is decided here.

#include "crunch/SafeTokens.h"
#include "crunch/SmallOpenElements.h"
#include "crunch/SmallTags.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace shrinkle::crunch::small {

// ---- The doctype

/// Shortens the doctype at `doctype` (from "<!" to ">") to one that sets the same mode, in place;
/// returns its new size. One that sets no-quirks mode (no public identifier, or that of XHTML 1.0
/// Strict, XHTML 1.1 or HTML 4.01 Strict) becomes "<!DOCTYPE html>"; one that sets limited-quirks
/// mode by the public identifier of XHTML 1.0 Transitional or Frameset loses its system identifier,
/// which that mode does not depend on. The public identifier stays whole where it is kept: some
/// browsers compared it whole. Any other doctype, any with another name, with the one system
/// identifier that sets quirks mode, or not in the plain shape "<!DOCTYPE html PUBLIC "..." "...">"
/// stays as it is.
inline std::size_t shortenDoctype(char* doctype, std::size_t size) {
    const std::string_view t(doctype, size);
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    const auto is = [](std::string_view a, std::string_view lower) {
        if (a.size() != lower.size())
            return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            if ((a[k] >= 'A' && a[k] <= 'Z' ? a[k] | 0x20 : a[k]) != lower[k])
                return false;
        return true;
    };
    if (size < 11 || t[0] != '<' || t[1] != '!' || t.back() != '>' || !is(t.substr(2, 7), "doctype") || !ws(t[9]))
        return size;
    // The last byte is ">": each loop below stops there.
    std::size_t i = 9;
    while (ws(t[i]))
        ++i;
    const std::size_t nameAt = i;
    while (t[i] != '>' && !ws(t[i]))
        ++i;
    const std::string_view name = t.substr(nameAt, i - nameAt);
    while (ws(t[i]))
        ++i;
    std::string_view keyword, publicId, systemId;
    bool hasPublic = false, hasSystem = false;
    char quote = 0;
    const auto quoted = [&](std::string_view& id) {
        if (t[i] != '"' && t[i] != '\'')
            return false;
        quote = t[i];
        const std::size_t end = t.find(quote, i + 1);
        if (end == std::string_view::npos)
            return false;
        id = t.substr(i + 1, end - i - 1);
        i = end + 1;
        return true;
    };
    if (t[i] != '>') {
        keyword = t.substr(i, 6);
        hasPublic = is(keyword, "public");
        hasSystem = is(keyword, "system");
        if ((!hasPublic && !hasSystem) || !ws(t[i + 6]))
            return size;
        i += 6;
        while (ws(t[i]))
            ++i;
        if (!quoted(hasPublic ? publicId : systemId))
            return size;
        const char publicQuote = quote;
        if (hasPublic && ws(t[i])) {
            while (ws(t[i]))
                ++i;
            hasSystem = t[i] != '>';
            if (hasSystem && !quoted(systemId))
                return size;
        }
        quote = publicQuote;
        while (ws(t[i]))
            ++i;
        if (i != size - 1)
            return size;
    }
    if (!is(name, "html") || (hasSystem && is(systemId, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")))
        return size;
    static constexpr std::string_view noQuirks[] = {"-//w3c//dtd xhtml 1.0 strict//en", "-//w3c//dtd xhtml 1.1//en",
                                                    "-//w3c//dtd html 4.01//en"};
    static constexpr std::string_view limitedQuirks[] = {"-//w3c//dtd xhtml 1.0 transitional//en",
                                                         "-//w3c//dtd xhtml 1.0 frameset//en"};
    const auto among = [&](const auto& ids) {
        return std::any_of(std::begin(ids), std::end(ids), [&](std::string_view id) { return is(publicId, id); });
    };
    const bool limited = hasPublic && among(limitedQuirks);
    if (hasPublic && !limited && !among(noQuirks))
        return size;
    // "<!" and the keyword as written, one space, the name as written; the public identifier as
    // written where the mode needs it.
    char shorter[128];
    std::size_t n = 0;
    const auto add = [&](std::string_view bytes) {
        std::memcpy(shorter + n, bytes.data(), bytes.size());
        n += bytes.size();
    };
    add(t.substr(0, 9));
    add(" ");
    add(name);
    if (limited) {
        add(" ");
        add(keyword);
        add(" ");
        add(std::string_view(&quote, 1));
        add(publicId);
        add(std::string_view(&quote, 1));
    }
    add(">");
    if (n >= size)
        return size;
    std::memcpy(doctype, shorter, n);
    return n;
}

// ---- Optional end tags

/// Whether a start tag `next` right after the end tag of `closed` closes `closed` the same way. For
/// p, the standard's list of what may follow a p without its end tag, but table (whether it closes
/// the p depends on the document's mode) and form (one already open makes the parser ignore it).
inline bool endsBefore(std::uint8_t closed, std::uint8_t next) {
    static constexpr TagSet pEndsBefore =
        headings | TagSet{Address,    Article, Aside,  Blockquote, Details, Div, Dl,   Fieldset,
                          Figcaption, Figure,  Footer, Header,     Hgroup,  Hr,  Main, Menu,
                          Nav,        Ol,      P,      Pre,        Section, Ul};
    switch (closed) {
    case P:
        return pEndsBefore.has(next);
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
    case Colgroup: // not before a col or colgroup, which would join it
        return next == Thead || next == Tbody || next == Tfoot || next == Tr;
    default:
        return false;
    }
}

/// Whether the end tag of `parent` right after the end tag of `closed` closes `closed` the same way
/// ("no more content in the parent element"); only parents whose end tag closes such children.
inline bool endsWithParent(std::uint8_t closed, std::uint8_t parent) {
    static constexpr TagSet pParents = {Address,  Article,    Aside,  Blockquote, Details, Div,
                                        Fieldset, Figcaption, Figure, Footer,     Header,  Main,
                                        Nav,      Section,    Li,     Dd,         Td,      Th};
    switch (closed) {
    case P:
        return pParents.has(parent);
    case Li:
        return parent == Ul || parent == Ol || parent == Menu;
    case Dd:
    case Dt: // "</dl>" or "</div>" closes it as it closes a dd, though a page should not end a dl with it
        return parent == Dl || parent == Div;
    case Td:
    case Th:
        return parent == Tr;
    case Tr:
        return tableSections.has(parent) || parent == Table;
    case Option:
        return parent == Select || parent == Optgroup || parent == Datalist;
    case Optgroup:
        return parent == Select;
    case Tbody:
    case Tfoot:
    case Colgroup:
        return parent == Table;
    default:
        return false;
    }
}

/// Whether the end tag of `tag`, just read, may go if what follows allows: it closes the element
/// opened last, outside pre and listing (`inText` false there), or it is a second </body> or
/// </html>, which changes nothing. Outside a select, an optgroup start tag closes no optgroup.
inline bool endTagMayWait(const OpenElements& tree, std::uint8_t tag, bool inText) {
    const bool again = tree.afterBody() && (tag == Body || tag == Html);
    return optionalEndTags.has(tag) && tree.followed() && (tree.current() == tag || again) && inText &&
           (tag != Optgroup || tree.has(Select));
}

/// Whether the held end tag of `closed` may go before the tag `next` (an end tag when `end`), which
/// the tree has already read.
inline bool endTagMayGo(const OpenElements& tree, std::uint8_t closed, bool end, std::uint8_t next) {
    // After </body> the parser puts every element and text into the body all the same (and
    // attributes of a second body or html start tag on the first); only a comment goes elsewhere,
    // and a comment that stays keeps the end tag (see endTagStaysBeforeWhitespace).
    if (closed == Body || closed == Html)
        return true;
    if (!end)
        return endsBefore(closed, next);
    // The parent, past the parts of a table the parser implied.
    return tree.openBelowImplied(next) && endsWithParent(closed, next);
}

/// Whether the start tag of `tag`, just read and without attributes yet, may wait to go: the parser
/// supplies an html, head, body or column group where the page leaves its start tag out, as the tree
/// follows them. Not an html after anything but whitespace and comments (the filter follows no head
/// the parser implies), nor a column group right after another whose end tag is left out: its columns
/// would join that one.
inline bool startTagMayWait(const OpenElements& tree, std::uint8_t tag, bool afterColgroup, bool documentStarted) {
    return ((tag == Html && !documentStarted) || tag == Head || tag == Body || (tag == Colgroup && !afterColgroup)) &&
           tree.followed() && tree.current() == tag;
}

/// Whether the held start tag of `opened` may go before the tag `next` (an end tag when `end`): the
/// parser then opens the same element there, with `next` first inside it (an html, whatever follows).
/// A body's start tag stays before what the parser would put into the head, and before a name the
/// filter does not know.
inline bool startTagMayGo(std::uint8_t opened, bool end, std::uint8_t next) {
    switch (opened) {
    case Html: // a second one the parser reads as the first, where the filter follows neither
        return end || next != Html;
    case Head:
        return !end && next != Html && next != Head;
    case Body:
        return !end && next != Other && next != Body && !headContent.has(next);
    default: // Colgroup
        return !end && next == Col;
    }
}

/// Whether whitespace after the held end tag of `closed` keeps it: whitespace after an end tag is
/// content of the parent, but after </body> or </html> the parser puts it into the body all the same.
inline bool endTagStaysBeforeWhitespace(std::uint8_t closed) {
    return closed != Body && closed != Html;
}

// ---- Quotes around attribute values

/// A quoted value may lose its quotes when the unquoted value reads the same: not empty, none of
/// the bytes that end an unquoted value or are errors in it, and no "/" last (before ">" it would
/// read as "/>").
inline bool unquotable(std::string_view value) {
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

/// Whether a quoted value loses its quotes before the byte `after` that follows its closing quote
/// (a void element's "/" that goes counts as the ">" after it): an unquoted value ends at
/// whitespace or ">"; anything else would join it.
inline bool quotesMayGo(std::string_view value, unsigned char after) {
    return (safe::isWhitespace(after) || after == '>') && unquotable(value);
}

// ---- Character references in text

/// The references text may hold in a shorter form: the first three are the byte they name, which
/// in text is text; "&amp;" is "&" where what follows cannot start a reference.
constexpr std::string_view shortened[] = {"&gt;", "&quot;", "&#39;", "&amp;"};
constexpr char shortenedTo[] = {'>', '"', '\''};
constexpr std::size_t ampersandReference = std::size(shortenedTo);

inline bool isAlphanumeric(unsigned char c) {
    return safe::isLetter(c) || (c >= '0' && c <= '9');
}

/// Whether "&" followed by `next` may be written as "&": not when `next` could start a reference.
inline bool ampersandMayStandAlone(unsigned char next) {
    return !isAlphanumeric(next) && next != '#';
}

} // namespace shrinkle::crunch::small

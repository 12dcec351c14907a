#pragma once

// What a page's CSS says that the small filter needs to know before it drops whitespace: which
// elements may show whitespace, and which elements' boxes may not be the HTML defaults. Read
// conservatively: a selector is matched by its last compound alone (its tag, classes and id), and
// anything not understood matches every element.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shrinkle::crunch {

/// Elements named by the last compound of selectors, each under the contexts it needs: bit k of a
/// mask is context k (an ancestor named by the compound before, see StyleFacts::contexts), and
/// `always` is a key that needs none.
class ElementKeys {
public:
    static constexpr std::uint64_t always = std::uint64_t{1} << 63;
    /// Every context: where the ancestors are not known.
    static constexpr std::uint64_t anyContext = ~std::uint64_t{0};

    /// The contexts under which an element with this tag name (lower case), class attribute (as
    /// written: a list separated by whitespace) and id is one of them; 0 if it is not. Classes and
    /// ids compare ASCII case-insensitively (quirks mode does).
    std::uint64_t matching(std::string_view tag, std::string_view classes, std::string_view id) const;
    /// Whether such an element may be one of them, `contexts` being those its ancestors are in.
    bool matches(std::string_view tag, std::string_view classes, std::string_view id,
                 std::uint64_t contexts = anyContext) const {
        return (matching(tag, classes, id) & (contexts | always)) != 0;
    }
    bool empty() const {
        return any_ == 0 && tags_.empty() && classes_.empty() && ids_.empty() && patterns_.empty();
    }
    /// Every element is one of them, in any context.
    bool any() const { return (any_ & always) != 0; }

    void addAny(std::uint64_t contexts = always) { any_ |= contexts; }
    void addTag(std::string_view tag, std::uint64_t contexts = always);
    void addClass(std::string_view name, std::uint64_t contexts = always);
    void addId(std::string_view name, std::uint64_t contexts = always);
    /// Elements whose class (or id) attribute, as written, `op` `value` as an attribute selector
    /// says: '^' starts with it, '$' ends with it, '*' holds it, '=' is it, '~' has it as a word,
    /// '|' is it or starts with it and '-'. Compared ASCII case-insensitively.
    void addPattern(bool id, char op, std::string_view value, std::uint64_t contexts = always);
    /// Adds every key of `other`, its context k as `contextAs[k]` (a mask), or as it is without.
    void add(const ElementKeys& other, const std::uint64_t* contextAs = nullptr);

    struct Named {
        std::string name; // lower case
        std::uint64_t contexts;
    };

private:
    struct Pattern {
        bool id;
        char op;
        std::string value; // lower case, not empty
        std::uint64_t contexts;
    };
    std::uint64_t any_ = 0;
    std::vector<Named> tags_, classes_, ids_; // sorted by name, unique
    std::vector<Pattern> patterns_;
};

/// What one element's declarations (a style attribute) set.
struct DeclarationFacts {
    /// white-space other than normal or nowrap, white-space-collapse other than collapse, or
    /// anything that may set them (all, var() in them).
    bool showsWhitespace = false;
    /// display other than a block-level one, float other than none, position absolute or fixed,
    /// or anything that may set them: what is next to the box may share its lines.
    bool boxChanged = false;
    /// display other than one whose inside starts and ends lines of its own (a block, flex or grid
    /// container, inline-block, a table cell), a list marker inside, or anything that may set
    /// them: what is inside the box may share a line with what is around it.
    bool edgesChanged = false;
};

/// Reads a style attribute's declarations.
DeclarationFacts readDeclarations(std::string_view css);

/// What all the style sheets of a page say.
struct StyleFacts {
    /// Elements that may show whitespace.
    ElementKeys showsWhitespace;
    /// Elements whose box may differ from the default: display, float, position as in
    /// DeclarationFacts, and elements with ::marker rules.
    ElementKeys boxChanged;
    /// Elements whose inside may not start and end lines of its own: display as in
    /// DeclarationFacts, ::marker rules, and ::before or ::after rules that give content.
    ElementKeys edgesChanged;
    /// Some list marker may be inside its box (list-style or list-style-position "inside").
    bool markersInside = false;
    /// A selector uses :empty or :blank, which whitespace-only content changes.
    bool emptyMatters = false;
    /// The ancestors that keys need: context k is bit k of what contexts.matching() tells of an
    /// element (an element is in the contexts of its ancestors). At most 63; a selector whose context
    /// finds no place keys its elements in any.
    ElementKeys contexts;
    /// Each context's key, for add(): "t", "c", "i" or a pattern's "p" plus its operator, then its name.
    std::vector<std::string> contextNames;
    /// Attributes that selectors key elements by alone ("[hidden]", "[type=checkbox]"), lower case,
    /// sorted: an element with one may be anything the sheets say.
    std::vector<std::string> keyAttributes;

    /// Adds the facts of one style sheet, read as CSS Syntax reads it (nesting, @media, @supports,
    /// @layer, @container, @scope and other block at-rules included). The addresses of its @import
    /// rules (the string or url() as written, escapes resolved) are appended to `imports`.
    void addSheet(std::string_view css, std::vector<std::string>& imports);
    /// Adds what another page's or sheet's facts say (a sheet read once serves every page linking it).
    void add(const StyleFacts& other);
    void addKeyAttribute(std::string_view name);
    /// Whether an attribute with this name (lower case) keys elements; with `cut`, whether one whose
    /// name starts with it may.
    bool keysAttribute(std::string_view name, bool cut) const;
    /// The mask of the context named `key` (see contextNames), made if new; `always` if no place is
    /// left.
    std::uint64_t context(const std::string& key);
};

/// Reads a page for the style sheets that apply to it: the content of style elements whose type
/// is absent, empty or text/css (in SVG too), and the addresses of link elements whose rel holds
/// "stylesheet". Fed the page in pieces cut anywhere. What it cannot be sure of it takes as a style
/// sheet (a style element inside a template or noscript is read all the same). Where a browser may
/// read content two ways (a noscript's, which is raw text when scripts run; a raw-text element's
/// inside SVG, MathML or a select, which may be markup), both readings are taken, or, where they
/// part, the page's style is unknown.
class PageStyleScan {
public:
    /// The longest style element read; a longer one makes the page's style unknown.
    static constexpr std::size_t sheetLimit = 4 << 20;

    explicit PageStyleScan(StyleFacts& facts) : facts_(facts) {}
    void feed(const char* data, std::size_t size);
    /// The page has ended.
    void finish();

    /// Style sheets to read, as link hrefs and @import addresses of style elements wrote them
    /// (references in hrefs decoded).
    const std::vector<std::string>& links() const { return links_; }
    /// A base element may change where links lead.
    bool baseSeen() const { return baseSeen_; }
    /// A style element was longer than sheetLimit, or the page is otherwise not read with
    /// certainty (readings that part, a reference in a link that is not decoded): its style is
    /// unknown.
    bool unknown() const { return unknown_; }

private:
    void beginTag(bool endTag);
    void appendName(const char* p, std::size_t n);
    void nameEnded();
    void attributeNameEnded();
    void appendValue(const char* s, std::size_t size);
    void appendSheet(const char* s, std::size_t size);
    void tagEnded();
    void linkEnded();
    void startRawText(std::uint8_t kind);
    void rawTextEnded();
    void textLessThan();
    void noscriptByte(unsigned char c);

    StyleFacts& facts_;
    std::vector<std::string> links_;
    bool baseSeen_ = false;
    bool unknown_ = false;
    // The scanner's state across pieces.
    std::uint8_t state_ = 0;
    std::uint8_t tagKind_ = 0;   // the tag being read, as far as it matters here
    std::uint8_t attrKind_ = 0;  // the attribute whose value is being read, if it matters
    std::uint8_t attrsSeen_ = 0; // the attributes that matter already seen in this tag
    std::uint8_t rawKind_ = 0;   // the raw-text element being read
    std::uint8_t matched_ = 0;   // bytes of an end tag's name matched (0xff: it is not the one)
    std::uint8_t noscriptMatched_ = 0;
    bool endTag_ = false;
    bool selfClosing_ = false;
    bool collecting_ = false; // the raw text is kept in sheet_
    bool ambiguous_ = false;  // the raw text may be markup to a browser (SVG, MathML, select)
    bool inSelect_ = false;
    bool inNoscript_ = false;
    std::uint32_t foreign_ = 0; // svg and math start tags not yet closed
    char name_[12] = {};        // the tag or attribute name being read, lower case
    std::uint8_t nameLength_ = 0;
    std::string type_, rel_, href_; // the values of the attributes that matter
    std::string sheet_;             // the raw text being kept
};

} // namespace shrinkle::crunch

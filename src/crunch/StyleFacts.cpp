#include "crunch/StyleFacts.h"

#include "crunch/CssTokens.h"
#include "crunch/SmallScan.h"

#include <algorithm>
#include <cstring>

// Every answer here errs one way: an element the reader is not sure about is taken as one the CSS
// may reach, since the small filter then keeps its whitespace. A sheet is cut into tokens as CSS
// Syntax Level 3 does, recovering from errors as it does; blocks pair as its parser pairs them (a
// closer closes only the innermost block, and only when it is that block's kind; what is open at the
// end closes there).

namespace shrinkle::crunch {
namespace {

using namespace css;

bool isHtmlSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool isAlpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAlnum(unsigned char c) {
    return isAlpha(c) || isDigit(c);
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    return out;
}

bool equalsCi(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

using NamedKey = ElementKeys::Named;

void insertSorted(std::vector<std::string>& names, std::string_view name) {
    std::string key = lowered(name);
    const auto at = std::lower_bound(names.begin(), names.end(), key);
    if (at == names.end() || *at != key)
        names.insert(at, std::move(key));
}

void insertSorted(std::vector<NamedKey>& names, std::string_view name, std::uint64_t contexts) {
    if (name.empty())
        return;
    std::string key = lowered(name);
    const auto at = std::lower_bound(names.begin(), names.end(), key,
                                     [](const NamedKey& a, const std::string& b) { return a.name < b; });
    if (at == names.end() || at->name != key)
        names.insert(at, NamedKey{std::move(key), contexts});
    else
        at->contexts |= contexts;
}

std::uint64_t contextsOf(const std::vector<NamedKey>& names, std::string_view key) {
    const auto at = std::lower_bound(names.begin(), names.end(), key,
                                     [](const NamedKey& a, std::string_view b) { return a.name < b; });
    return at != names.end() && at->name == key ? at->contexts : 0;
}

/// contextsOf() for `token` in any case, without allocating: short tokens are lowered into a
/// buffer on the stack, long ones compared case-insensitively one by one.
std::uint64_t contextsOfCi(const std::vector<NamedKey>& names, std::string_view token) {
    char buffer[64];
    if (token.size() > sizeof buffer) {
        for (const NamedKey& name : names)
            if (equalsCi(name.name, token))
                return name.contexts;
        return 0;
    }
    for (std::size_t i = 0; i < token.size(); ++i)
        buffer[i] = static_cast<char>(lower(static_cast<unsigned char>(token[i])));
    return contextsOf(names, std::string_view(buffer, token.size()));
}

/// A mask of `from`'s contexts as `contextAs` says.
std::uint64_t remapped(std::uint64_t contexts, const std::uint64_t* contextAs) {
    if (!contextAs)
        return contexts;
    std::uint64_t out = contexts & ElementKeys::always;
    for (int k = 0; k < 63; ++k)
        if (contexts & (std::uint64_t{1} << k))
            out |= contextAs[k];
    return out;
}

/// Whether an attribute's text holds for an attribute selector's `op` and (lower case) `value`.
bool patternHolds(char op, std::string_view value, std::string_view text) {
    const auto at = [&](std::size_t from) { return equalsCi(text.substr(from, value.size()), value); };
    if (text.size() < value.size())
        return false;
    switch (op) {
    case '^':
        return at(0);
    case '$':
        return at(text.size() - value.size());
    case '=':
        return text.size() == value.size() && at(0);
    case '|':
        return at(0) && (text.size() == value.size() || text[value.size()] == '-');
    case '~':
        for (std::size_t i = 0; i + value.size() <= text.size(); ++i)
            if ((i == 0 || isHtmlSpace(static_cast<unsigned char>(text[i - 1]))) && at(i) &&
                (i + value.size() == text.size() || isHtmlSpace(static_cast<unsigned char>(text[i + value.size()]))))
                return true;
        return false;
    default: // '*'
        for (std::size_t i = 0; i + value.size() <= text.size(); ++i)
            if (at(i))
                return true;
        return false;
    }
}

} // namespace

std::uint64_t ElementKeys::matching(std::string_view tag, std::string_view classes, std::string_view id) const {
    std::uint64_t found = any_;
    if (!tags_.empty())
        found |= contextsOf(tags_, tag);
    if (!classes_.empty()) {
        std::size_t i = 0;
        while (i < classes.size()) {
            while (i < classes.size() && isHtmlSpace(static_cast<unsigned char>(classes[i])))
                ++i;
            const std::size_t start = i;
            while (i < classes.size() && !isHtmlSpace(static_cast<unsigned char>(classes[i])))
                ++i;
            if (i > start)
                found |= contextsOfCi(classes_, classes.substr(start, i - start));
        }
    }
    if (!ids_.empty() && !id.empty())
        found |= contextsOfCi(ids_, id);
    for (const Pattern& pattern : patterns_)
        if ((found & pattern.contexts) != pattern.contexts &&
            patternHolds(pattern.op, pattern.value, pattern.id ? id : classes))
            found |= pattern.contexts;
    return found;
}

void ElementKeys::addTag(std::string_view tag, std::uint64_t contexts) {
    insertSorted(tags_, tag, contexts);
}
void ElementKeys::addClass(std::string_view name, std::uint64_t contexts) {
    insertSorted(classes_, name, contexts);
}
void ElementKeys::addId(std::string_view name, std::uint64_t contexts) {
    insertSorted(ids_, name, contexts);
}

void ElementKeys::addPattern(bool id, char op, std::string_view value, std::uint64_t contexts) {
    std::string lower = lowered(value);
    if (lower.empty())
        return;
    for (Pattern& pattern : patterns_) {
        if (pattern.id == id && pattern.op == op && pattern.value == lower) {
            pattern.contexts |= contexts;
            return;
        }
    }
    patterns_.push_back(Pattern{id, op, std::move(lower), contexts});
}

void ElementKeys::add(const ElementKeys& other, const std::uint64_t* contextAs) {
    any_ |= remapped(other.any_, contextAs);
    for (const NamedKey& tag : other.tags_)
        insertSorted(tags_, tag.name, remapped(tag.contexts, contextAs));
    for (const NamedKey& name : other.classes_)
        insertSorted(classes_, name.name, remapped(name.contexts, contextAs));
    for (const NamedKey& name : other.ids_)
        insertSorted(ids_, name.name, remapped(name.contexts, contextAs));
    for (const Pattern& pattern : other.patterns_)
        addPattern(pattern.id, pattern.op, pattern.value, remapped(pattern.contexts, contextAs));
}

std::uint64_t StyleFacts::context(const std::string& key) {
    const auto at = std::find(contextNames.begin(), contextNames.end(), key);
    if (at != contextNames.end())
        return std::uint64_t{1} << (at - contextNames.begin());
    if (contextNames.size() == 63)
        return ElementKeys::always;
    const std::uint64_t bit = std::uint64_t{1} << contextNames.size();
    contextNames.push_back(key);
    const std::string_view name = std::string_view(key).substr(key[0] == 'p' ? 3 : 1);
    switch (key[0]) {
    case 't':
        contexts.addTag(name, bit);
        break;
    case 'c':
        contexts.addClass(name, bit);
        break;
    case 'i':
        contexts.addId(name, bit);
        break;
    default:
        contexts.addPattern(key[1] == 'i', key[2], name, bit);
    }
    return bit;
}

void StyleFacts::addKeyAttribute(std::string_view name) {
    insertSorted(keyAttributes, name);
}

bool StyleFacts::keysAttribute(std::string_view name, bool cut) const {
    for (const std::string& key : keyAttributes)
        if (cut ? key.size() >= name.size() && key.compare(0, name.size(), name) == 0 : key == name)
            return true;
    return false;
}

void StyleFacts::add(const StyleFacts& other) {
    for (const std::string& name : other.keyAttributes)
        addKeyAttribute(name);
    std::uint64_t contextAs[63] = {};
    for (std::size_t k = 0; k < other.contextNames.size(); ++k)
        contextAs[k] = context(other.contextNames[k]);
    showsWhitespace.add(other.showsWhitespace, contextAs);
    boxChanged.add(other.boxChanged, contextAs);
    edgesChanged.add(other.edgesChanged, contextAs);
    markersInside = markersInside || other.markersInside;
    emptyMatters = emptyMatters || other.emptyMatters;
}

// ---------------------------------------------------------------------------------------------
// Style sheets and style attributes.

namespace {

/// What the declarations of one rule (or one style attribute) may do.
struct Effects {
    bool shows = false;   // show whitespace
    bool box = false;     // change the box
    bool markers = false; // put list markers inside
    bool content = false; // give a ::before or ::after content: a box of its own
    bool edges = false;   // make the inside of the box other than lines of its own
    void add(const Effects& other) {
        shows = shows || other.shows;
        box = box || other.box;
        edges = edges || other.edges;
        markers = markers || other.markers;
        content = content || other.content;
    }
};

/// The elements a rule reaches, told by one complex selector's last compound.
struct Key {
    enum Kind : std::uint8_t { Any, Tag, Class, Id, ClassPattern, IdPattern, Attribute } kind = Any;
    std::string name;
    char op = 0; // a pattern's operator (see ElementKeys::addPattern)
    /// The ancestor the compound before names (after a descendant or child combinator), as
    /// StyleFacts::contextNames names it; empty for none.
    std::string context;
    bool pseudoBox = false; // ::marker: a box of its own, whatever the rule says
    bool generated = false; // ::before or ::after: a box of its own where the rule gives it content
};

enum class Prop { None, WhiteSpace, WhiteSpaceCollapse, All, Display, Float, Position, ListStyle, Content };

Prop propertyOf(std::string_view name) {
    if (name == "white-space")
        return Prop::WhiteSpace;
    if (name == "white-space-collapse")
        return Prop::WhiteSpaceCollapse;
    if (name == "all")
        return Prop::All;
    if (name == "display")
        return Prop::Display;
    if (name == "float")
        return Prop::Float;
    if (name == "position")
        return Prop::Position;
    if (name == "list-style" || name == "list-style-position")
        return Prop::ListStyle;
    if (name == "content")
        return Prop::Content;
    return Prop::None;
}

/// What a property may do when its value is not known.
void mayDo(Prop prop, Effects& fx) {
    switch (prop) {
    case Prop::WhiteSpace:
    case Prop::WhiteSpaceCollapse:
        fx.shows = true;
        break;
    case Prop::All:
        fx.shows = fx.box = fx.edges = true;
        break;
    case Prop::Display:
        fx.box = fx.edges = true;
        break;
    case Prop::Float:
    case Prop::Position:
        fx.box = true;
        break;
    case Prop::ListStyle:
        fx.markers = true;
        break;
    case Prop::Content:
        fx.content = true;
        break;
    case Prop::None:
        break;
    }
}

bool isCssWide(std::string_view word) {
    return word == "inherit" || word == "initial" || word == "unset" || word == "revert" ||
           word == "revert-layer";
}

/// At-rules whose blocks hold nothing that reaches the page's elements.
bool ignoredAtRule(std::string_view name) {
    static constexpr std::string_view names[] = {
        "font-face", "page",    "counter-style",       "property",       "font-feature-values",
        "namespace", "charset", "font-palette-values", "view-transition"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool keyframesAtRule(std::string_view name) {
    return name == "keyframes" || name == "-webkit-keyframes" || name == "-moz-keyframes" ||
           name == "-o-keyframes";
}

struct Token {
    std::uint32_t begin = 0, end = 0;
    std::uint32_t match = 0; // an opener's closer (the End token when it is never closed)
    Tk type = Tk::End;
    bool escaped = false;
};

class SheetReader {
public:
    SheetReader(std::string_view css, bool attribute) : s_(css), attribute_(attribute) {}

    /// Cuts the sheet into tokens; false when it is too long to index.
    bool tokenize() {
        if (s_.size() >= 0xffffff00u)
            return false;
        const Lexer lexer(s_.data(), s_.size(), true);
        tokens_.reserve(s_.size() / 4 + 8);
        std::vector<std::uint32_t> open;
        std::size_t p = 0;
        Tok t;
        while (p < s_.size()) {
            std::size_t end;
            lexer.next(p, t, end);
            const std::size_t at = p;
            p = end;
            if (t.type == Tk::Comment || t.type == Tk::Kept)
                continue;
            Token token;
            token.begin = static_cast<std::uint32_t>(at);
            token.end = static_cast<std::uint32_t>(end);
            token.type = t.type;
            token.escaped = t.escaped;
            const auto index = static_cast<std::uint32_t>(tokens_.size());
            if (t.type == Tk::LBrace || t.type == Tk::LParen || t.type == Tk::LBrack || t.type == Tk::Func) {
                open.push_back(index);
            } else if (!open.empty() &&
                       (t.type == Tk::RBrace || t.type == Tk::RParen || t.type == Tk::RBrack)) {
                const Tk opener = tokens_[open.back()].type;
                const bool closes = t.type == Tk::RBrace   ? opener == Tk::LBrace
                                    : t.type == Tk::RBrack ? opener == Tk::LBrack
                                                           : opener == Tk::LParen || opener == Tk::Func;
                if (closes) { // otherwise the closer is a token like any other in the block
                    tokens_[open.back()].match = index;
                    open.pop_back();
                }
            }
            tokens_.push_back(token);
        }
        const auto last = static_cast<std::uint32_t>(tokens_.size());
        for (const std::uint32_t k : open)
            tokens_[k].match = last;
        Token sentinel;
        sentinel.begin = sentinel.end = static_cast<std::uint32_t>(s_.size());
        tokens_.push_back(sentinel);
        return true;
    }

    std::size_t last() const { return tokens_.size() - 1; }

    /// A style sheet: its facts into `facts`, its @import addresses into `imports`.
    void sheet(StyleFacts& facts, std::vector<std::string>& imports) {
        facts_ = &facts;
        imports_ = &imports;
        rules(0, last(), 0);
        if (gaveUp_)
            unknownSheet(facts);
    }

    /// A style attribute's declarations.
    Effects attribute() {
        Effects fx;
        contents(0, last(), fx, 0);
        if (gaveUp_)
            fx.shows = fx.box = true;
        return fx;
    }

    static void unknownSheet(StyleFacts& facts) {
        facts.showsWhitespace.addAny();
        facts.boxChanged.addAny();
        facts.markersInside = true;
        facts.emptyMatters = true;
    }

private:
    // Deeper nesting than any sheet writes: taken as a sheet that may say anything.
    static constexpr int maxNesting = 64;

    Tk type(std::size_t k) const { return tokens_[k].type; }
    bool isDelim(std::size_t k, char c) const { return type(k) == Tk::Delim && s_[tokens_[k].begin] == c; }
    /// Past the token at k, with its block when it opens one.
    std::size_t skip(std::size_t k) const {
        const Tk t = type(k);
        return t == Tk::LBrace || t == Tk::LParen || t == Tk::LBrack || t == Tk::Func ? tokens_[k].match + 1
                                                                                      : k + 1;
    }
    /// The first token from k on, before `end`, that is one of `stops` at this level (or `end`).
    std::size_t find(std::size_t k, std::size_t end, Tk stop1, Tk stop2 = Tk::End) const {
        while (k < end && type(k) != stop1 && type(k) != stop2)
            k = skip(k);
        return std::min(k, end);
    }
    std::size_t pastBlock(std::size_t open) const { return tokens_[open].match + 1; }

    /// A name's text (an ident, function, at-keyword or hash without its sigils), escapes read,
    /// in lower case.
    std::string name(std::size_t k) const {
        const Token& t = tokens_[k];
        std::size_t b = t.begin, e = t.end;
        if (t.type == Tk::Func)
            --e;
        else if (t.type == Tk::AtKw || t.type == Tk::Hash)
            ++b;
        return lowered(t.escaped ? unescape(s_.data(), s_.size(), b, e) : std::string(s_.substr(b, e - b)));
    }
    /// Whether the ident or function at k is `word` (lower case), escapes read, in any case.
    bool is(std::size_t k, std::string_view word) const {
        const Token& t = tokens_[k];
        if (!t.escaped)
            return t.end - t.begin == word.size() + (t.type == Tk::Func ? 1 : 0) &&
                   equalsCi(s_.substr(t.begin, word.size()), word);
        return name(k) == word;
    }

    void giveUp() { gaveUp_ = true; }

    // -- Rules ------------------------------------------------------------------------------

    /// A list of rules, tokens [a, end).
    void rules(std::size_t a, std::size_t end, int depth) {
        if (depth > maxNesting)
            return giveUp();
        std::size_t k = a;
        while (k < end) {
            const Tk t = type(k);
            if (t == Tk::Ws || t == Tk::Cdo || t == Tk::Cdc) {
                ++k;
            } else if (t == Tk::AtKw) {
                k = atRule(k, end, nullptr, depth);
            } else {
                const std::size_t brace = find(k, end, Tk::LBrace);
                if (brace >= end)
                    return; // a rule without a block: the parser drops it
                k = styleRule(k, brace, nullptr, depth);
            }
        }
    }

    /// The rule whose selector is [a, brace); `parent` the rule it is nested in, if any.
    std::size_t styleRule(std::size_t a, std::size_t brace, Effects* parent, int depth) {
        std::vector<Key> keys;
        if (!attribute_)
            selectorKeys(a, brace, keys);
        Effects fx;
        contents(brace + 1, tokens_[brace].match, fx, depth + 1);
        finish(keys, fx, parent);
        return pastBlock(brace);
    }

    /// What a rule's declarations do goes to the elements its keys name; in a style attribute,
    /// where nested rules mean nothing to a browser, to the element itself.
    void finish(const std::vector<Key>& keys, const Effects& fx, Effects* parent) {
        if (attribute_) {
            if (parent)
                parent->add(fx);
            return;
        }
        if (fx.markers)
            facts_->markersInside = true;
        for (const Key& key : keys) {
            if (fx.shows)
                addKey(facts_->showsWhitespace, key);
            // A ::before or ::after without content makes no box: "*:before { box-sizing: ... }"
            // changes no element's whitespace.
            if (fx.box || key.pseudoBox)
                addKey(facts_->boxChanged, key);
            if (fx.edges || key.pseudoBox || (key.generated && fx.content))
                addKey(facts_->edgesChanged, key);
        }
    }

    void addKey(ElementKeys& keys, const Key& key) {
        const std::uint64_t contexts = key.context.empty() ? ElementKeys::always : facts_->context(key.context);
        switch (key.kind) {
        case Key::Any:
            keys.addAny(contexts);
            break;
        case Key::Tag:
            keys.addTag(key.name, contexts);
            break;
        case Key::Class:
            keys.addClass(key.name, contexts);
            break;
        case Key::Id:
            keys.addId(key.name, contexts);
            break;
        case Key::ClassPattern:
        case Key::IdPattern:
            keys.addPattern(key.kind == Key::IdPattern, key.op, key.name, contexts);
            break;
        case Key::Attribute:
            facts_->addKeyAttribute(key.name);
            break;
        }
    }

    /// How StyleFacts::contextNames names the element a key names; empty for any.
    static std::string contextName(const Key& key) {
        switch (key.kind) {
        case Key::Tag:
            return "t" + key.name;
        case Key::Class:
            return "c" + key.name;
        case Key::Id:
            return "i" + key.name;
        case Key::ClassPattern:
        case Key::IdPattern: {
            std::string out = key.kind == Key::IdPattern ? "pi" : "pc";
            out += key.op;
            return out += key.name;
        }
        default:
            return {};
        }
    }

    /// The contents of a style rule's block (declarations, nested rules and at-rules), tokens
    /// [a, end); the declarations' effects into `fx`.
    void contents(std::size_t a, std::size_t end, Effects& fx, int depth) {
        if (depth > maxNesting)
            return giveUp();
        std::size_t k = a;
        while (k < end) {
            const Tk t = type(k);
            if (t == Tk::Ws || t == Tk::Semi) {
                ++k;
            } else if (t == Tk::AtKw) {
                k = atRule(k, end, &fx, depth);
            } else if (t == Tk::Ident && name(k).starts_with("--")) {
                k = find(k, end, Tk::Semi); // a custom property, "{}" in its value or not
            } else {
                // An item that meets a "{" before a ";" is a nested rule, else a declaration.
                const std::size_t stop = find(k, end, Tk::Semi, Tk::LBrace);
                if (stop < end && type(stop) == Tk::LBrace) {
                    k = styleRule(k, stop, &fx, depth);
                } else {
                    declaration(k, stop, fx);
                    k = stop;
                }
            }
        }
    }

    /// The at-rule at k, in a list of rules (`fx` null) or a rule's block; returns the index past it.
    std::size_t atRule(std::size_t k, std::size_t end, Effects* fx, int depth) {
        const std::string atName = name(k);
        const std::size_t stop = find(k + 1, end, Tk::Semi, Tk::LBrace);
        const bool block = stop < end && type(stop) == Tk::LBrace;
        const std::size_t past = block ? pastBlock(stop) : std::min(stop + 1, end);
        if (atName == "import") {
            if (!fx && depth == 0 && !attribute_)
                readImport(k + 1, stop);
            return past;
        }
        if (!block || ignoredAtRule(atName))
            return past;
        const std::size_t a = stop + 1, b = tokens_[stop].match;
        if (keyframesAtRule(atName)) {
            keyframes(a, b, fx, depth + 1);
        } else if (atName == "scope") {
            // Declarations right in @scope reach its roots, whatever they are; its rules key as any.
            if (!attribute_)
                scanForEmpty(k + 1, stop);
            Effects scoped;
            contents(a, b, scoped, depth + 1);
            finish({Key{}}, scoped, fx);
        } else if (fx) {
            contents(a, b, *fx, depth + 1); // @media and the like inside a rule: its declarations
        } else {
            rules(a, b, depth + 1); // @media, @supports, @layer, @container, unknown ones...
        }
        return past;
    }

    /// @keyframes: a frame that sets any of the properties may set it on any element.
    void keyframes(std::size_t a, std::size_t end, Effects* parent, int depth) {
        presence_ = true;
        Effects fx;
        for (std::size_t k = a; k < end;) {
            if (type(k) == Tk::Ws) {
                ++k;
                continue;
            }
            const std::size_t brace = find(k, end, Tk::LBrace);
            if (brace >= end)
                break;
            contents(brace + 1, tokens_[brace].match, fx, depth + 1);
            k = pastBlock(brace);
        }
        presence_ = false;
        finish({Key{}}, fx, parent);
    }

    /// @import's address: a string or url() first in its prelude [a, end).
    void readImport(std::size_t a, std::size_t end) {
        while (a < end && type(a) == Tk::Ws)
            ++a;
        if (a >= end)
            return;
        if (type(a) == Tk::Str) {
            imports_->push_back(stringContent(a));
        } else if (type(a) == Tk::Url) {
            // After "url(" and whitespace, to the first ")" or whitespace not escaped.
            const Token& t = tokens_[a];
            std::size_t p = s_.find('(', t.begin) + 1;
            while (p < t.end && isWs(static_cast<unsigned char>(s_[p])))
                ++p;
            std::size_t q = p;
            const Lexer lexer(s_.data(), s_.size(), true);
            while (q < t.end && s_[q] != ')' && !isWs(static_cast<unsigned char>(s_[q])))
                q = lexer.escapeAt(q) ? lexer.escape(q) : q + 1;
            imports_->push_back(unescape(s_.data(), s_.size(), p, std::min<std::size_t>(q, t.end)));
        } else if (type(a) == Tk::Func && is(a, "url")) {
            std::size_t k = a + 1;
            while (k < end && type(k) == Tk::Ws)
                ++k;
            if (k < end && type(k) == Tk::Str)
                imports_->push_back(stringContent(k));
        }
    }

    /// A string token's content, escapes read (it may be unclosed at the end of the sheet).
    std::string stringContent(std::size_t k) const {
        const Token& t = tokens_[k];
        const char quote = s_[t.begin];
        const Lexer lexer(s_.data(), s_.size(), true);
        std::size_t q = t.begin + 1;
        while (q < t.end && s_[q] != quote)
            q = s_[q] == '\\' && q + 1 < t.end ? (lexer.escapeAt(q) ? lexer.escape(q) : q + 2) : q + 1;
        return unescape(s_.data(), s_.size(), t.begin + 1, std::min<std::size_t>(q, t.end));
    }

    // -- Selectors --------------------------------------------------------------------------

    /// :empty and :blank, anywhere in [a, end) (inside :is(), :not(), :has() too).
    void scanForEmpty(std::size_t a, std::size_t end) {
        for (std::size_t k = a; k + 1 < end; ++k)
            if (type(k) == Tk::Colon && type(k + 1) == Tk::Ident &&
                (is(k + 1, "empty") || is(k + 1, "blank")))
                facts_->emptyMatters = true;
    }

    /// The keys of a selector list [a, end): one per complex selector.
    void selectorKeys(std::size_t a, std::size_t end, std::vector<Key>& keys) {
        scanForEmpty(a, end);
        std::size_t start = a;
        while (true) {
            const std::size_t comma = find(start, end, Tk::Comma);
            keys.push_back(complexKey(start, comma));
            if (comma >= end)
                break;
            start = comma + 1;
        }
    }

    bool combinator(std::size_t k, std::size_t end) const {
        return isDelim(k, '>') || isDelim(k, '+') || isDelim(k, '~') ||
               (isDelim(k, '|') && k + 1 < end && isDelim(k + 1, '|'));
    }

    /// The key of a complex selector [a, end): its last compound's, with the one before as its
    /// context where that is an ancestor (a descendant or child combinator between them).
    Key complexKey(std::size_t a, std::size_t end) const {
        std::size_t compound = end, previous = end, previousEnd = end, lastEnd = a;
        bool apart = true;     // a combinator or whitespace since the last compound's tokens
        bool dangling = false; // the last thing read was a combinator
        char joint = 0, pending = 0; // the combinator before the last compound; the one being read
        for (std::size_t k = a; k < end;) {
            if (type(k) == Tk::Ws) {
                apart = true;
                pending = pending ? pending : ' ';
                ++k;
            } else if (combinator(k, end)) {
                apart = dangling = true;
                pending = isDelim(k, '>') ? '>' : '+';
                k += isDelim(k, '|') ? 2 : 1;
            } else {
                if (apart) {
                    previous = compound;
                    previousEnd = lastEnd;
                    joint = pending;
                    compound = k;
                    pending = 0;
                }
                apart = dangling = false;
                k = skip(k);
                lastEnd = k;
            }
        }
        if (compound >= end || dangling)
            return Key{};
        Key key = compoundKey(compound, end);
        if (previous < end && (joint == ' ' || joint == '>')) {
            const Key ancestor = compoundKey(previous, previousEnd);
            if (!ancestor.generated && !ancestor.pseudoBox)
                key.context = contextName(ancestor);
        }
        return key;
    }

    /// An id if the compound [a, end) has one, else a class, else its type; else any.
    Key compoundKey(std::size_t a, std::size_t end) const {
        Key key, pattern;
        bool odd = false;
        std::string id, className, tag, attribute;
        for (std::size_t k = a; k < end;) {
            switch (type(k)) {
            case Tk::Ws:
                ++k;
                break;
            case Tk::Hash:
                if (id.empty())
                    id = name(k);
                ++k;
                break;
            case Tk::Ident:
                if (k + 1 < end && isDelim(k + 1, '|'))
                    odd = true; // a namespace
                else if (tag.empty())
                    tag = name(k);
                ++k;
                break;
            case Tk::LBrack: // an attribute selector only narrows; one on class or id may key
                if (pattern.kind == Key::Any)
                    pattern = attributeKey(k);
                if (attribute.empty())
                    attribute = attributeName(k);
                k = skip(k);
                break;
            case Tk::Colon:
                k = pseudo(k, end, key, odd);
                break;
            case Tk::Delim:
                if (isDelim(k, '.') && k + 1 < end && type(k + 1) == Tk::Ident) {
                    if (className.empty())
                        className = name(k + 1);
                    k += 2;
                    break;
                }
                if (isDelim(k, '&') || (isDelim(k, '*') && !(k + 1 < end && isDelim(k + 1, '|')))) {
                    ++k; // nothing to key on
                    break;
                }
                odd = true;
                k = skip(k);
                break;
            default:
                odd = true;
                k = skip(k);
            }
        }
        if (odd)
            return key;
        if (!id.empty()) {
            key.kind = Key::Id;
            key.name = std::move(id);
        } else if (!className.empty()) {
            key.kind = Key::Class;
            key.name = std::move(className);
        } else if (pattern.kind != Key::Any) {
            key.kind = pattern.kind;
            key.op = pattern.op;
            key.name = std::move(pattern.name);
        } else if (!tag.empty()) {
            key.kind = Key::Tag;
            key.name = std::move(tag);
        } else if (!attribute.empty()) {
            key.kind = Key::Attribute;
            key.name = std::move(attribute);
        }
        return key;
    }

    /// The attribute an attribute selector at the "[" at k names, in lower case; empty for one in a
    /// namespace.
    std::string attributeName(std::size_t k) const {
        const std::vector<std::size_t> w = words(k + 1, tokens_[k].match);
        if (w.empty() || type(w[0]) != Tk::Ident ||
            (w.size() > 2 && isDelim(w[1], '|') && type(w[2]) == Tk::Ident))
            return {};
        return name(w[0]);
    }

    /// The key of an attribute selector at the "[" at k that compares the class or id attribute
    /// with a value not empty ("[class^=x]", "[id='y' i]"); else any.
    Key attributeKey(std::size_t k) const {
        Key key;
        const std::size_t end = tokens_[k].match;
        std::vector<std::size_t> w = words(k + 1, end);
        if (w.size() < 3 || type(w[0]) != Tk::Ident || (!is(w[0], "class") && !is(w[0], "id")))
            return key;
        std::size_t v = 2;
        char op = '=';
        if (!isDelim(w[1], '=')) {
            const char c = type(w[1]) == Tk::Delim ? s_[tokens_[w[1]].begin] : 0;
            if (std::string_view("^$*~|").find(c) == std::string_view::npos || !isDelim(w[2], '=') ||
                tokens_[w[2]].begin != tokens_[w[1]].begin + 1)
                return key;
            op = c;
            v = 3;
        }
        // The value, then at most a case flag.
        if (v >= w.size() || w.size() > v + 2 || (type(w[v]) != Tk::Ident && type(w[v]) != Tk::Str))
            return key;
        if (w.size() == v + 2 && (type(w[v + 1]) != Tk::Ident || (!is(w[v + 1], "i") && !is(w[v + 1], "s"))))
            return key;
        std::string value = type(w[v]) == Tk::Str ? stringContent(w[v]) : name(w[v]);
        if (value.empty())
            return key;
        key.kind = is(w[0], "id") ? Key::IdPattern : Key::ClassPattern;
        key.op = op;
        key.name = std::move(value);
        return key;
    }

    /// A pseudo-class (which only narrows) or pseudo-element at the ":" at k; past it.
    std::size_t pseudo(std::size_t k, std::size_t end, Key& key, bool& odd) const {
        const bool element = k + 1 < end && type(k + 1) == Tk::Colon;
        const std::size_t n = element ? k + 2 : k + 1;
        if (n >= end || (type(n) != Tk::Ident && type(n) != Tk::Func)) {
            odd = true;
            return n;
        }
        if (is(n, "before") || is(n, "after"))
            key.generated = true;
        if (element && is(n, "marker"))
            key.pseudoBox = true;
        // ::part() and ::slotted() style elements other than the compound's own.
        if (element && (is(n, "part") || is(n, "slotted")))
            odd = true;
        return skip(n);
    }

    // -- Declarations -----------------------------------------------------------------------

    /// The tokens of [a, end) that are not whitespace, at this level (a function with its block).
    std::vector<std::size_t> words(std::size_t a, std::size_t end) const {
        std::vector<std::size_t> out;
        for (std::size_t k = a; k < end; k = skip(k))
            if (type(k) != Tk::Ws)
                out.push_back(k);
        return out;
    }

    /// Whether [a, end) is one identifier among `allowed`.
    bool oneOf(std::size_t a, std::size_t end, std::initializer_list<std::string_view> allowed) const {
        const std::vector<std::size_t> w = words(a, end);
        if (w.size() != 1 || type(w[0]) != Tk::Ident)
            return false;
        const std::string word = name(w[0]);
        return std::find(allowed.begin(), allowed.end(), word) != allowed.end();
    }

    /// display: a block-level box (one to three keywords: block, list-item and one inner display
    /// of flow, flow-root, flex, grid or table; list-item only with flow or flow-root).
    bool blockLevel(std::size_t a, std::size_t end) const {
        const std::vector<std::size_t> w = words(a, end);
        if (w.empty() || w.size() > 3)
            return false;
        bool outer = false, item = false;
        std::string inner;
        for (const std::size_t k : w) {
            if (type(k) != Tk::Ident)
                return false;
            const std::string word = name(k);
            if (word == "block") {
                if (outer)
                    return false;
                outer = true;
            } else if (word == "list-item") {
                if (item)
                    return false;
                item = true;
            } else if (word == "flow" || word == "flow-root" || word == "flex" || word == "grid" ||
                       word == "table") {
                if (!inner.empty())
                    return false;
                inner = word;
            } else {
                return false;
            }
        }
        return !item || inner.empty() || inner == "flow" || inner == "flow-root";
    }

    /// Whether a display value makes a box whose inside starts and ends lines of its own: a block,
    /// flex or grid container, at the block level or inline (inline-block), a table cell or
    /// caption; or none, which shows nothing inside.
    bool linesInside(std::size_t a, std::size_t end) const {
        const std::vector<std::size_t> w = words(a, end);
        if (w.empty() || w.size() > 3)
            return false;
        bool inlineLevel = false, container = false;
        for (const std::size_t k : w) {
            if (type(k) != Tk::Ident)
                return false;
            const std::string word = name(k);
            if (w.size() == 1 && (word == "inline-block" || word == "inline-flex" || word == "inline-grid" ||
                                  word == "table-cell" || word == "table-caption" || word == "none"))
                return true;
            if (word == "inline")
                inlineLevel = true;
            else if (word == "flow-root" || word == "flex" || word == "grid")
                container = true;
            else if (word != "block" && word != "flow" && word != "list-item")
                return false;
        }
        return !inlineLevel || container;
    }

    /// list-style: "inside" in it, or a value not understood.
    bool markersInside(std::size_t a, std::size_t end) const {
        for (const std::size_t k : words(a, end)) {
            switch (type(k)) {
            case Tk::Ident: {
                const std::string word = name(k);
                if (word == "inside" || isCssWide(word))
                    return true;
                break;
            }
            case Tk::Str: // a marker string, an image
            case Tk::Url:
            case Tk::Func:
                break;
            default:
                return true;
            }
        }
        return false;
    }

    /// var(), env(), attr(), if() or inherit() anywhere in [a, end): the value is known only later.
    bool substituted(std::size_t a, std::size_t end) const {
        for (std::size_t k = a; k < end; ++k)
            if (type(k) == Tk::Func &&
                (is(k, "var") || is(k, "env") || is(k, "attr") || is(k, "if") || is(k, "inherit")))
                return true;
        return false;
    }

    void declaration(std::size_t a, std::size_t end, Effects& fx) const {
        while (a < end && type(a) == Tk::Ws)
            ++a;
        if (a >= end || type(a) != Tk::Ident)
            return;
        std::size_t colon = a + 1;
        while (colon < end && type(colon) == Tk::Ws)
            ++colon;
        if (colon >= end || type(colon) != Tk::Colon)
            return;
        const Prop prop = propertyOf(name(a));
        if (prop == Prop::None)
            return;
        std::size_t b = colon + 1, e = end;
        // "!important" at the end changes nothing here.
        const std::vector<std::size_t> w = words(b, e);
        if (w.size() >= 2 && type(w.back()) == Tk::Ident && is(w.back(), "important") &&
            isDelim(w[w.size() - 2], '!'))
            e = w[w.size() - 2];
        if (presence_ || substituted(b, e))
            return mayDo(prop, fx);
        switch (prop) {
        case Prop::WhiteSpace:
            fx.shows = fx.shows || !oneOf(b, e, {"normal", "nowrap"});
            break;
        case Prop::WhiteSpaceCollapse:
            fx.shows = fx.shows || !oneOf(b, e, {"collapse"});
            break;
        case Prop::All:
            fx.shows = fx.box = fx.edges = true;
            break;
        case Prop::Display:
            fx.box = fx.box || !blockLevel(b, e);
            fx.edges = fx.edges || !linesInside(b, e);
            break;
        case Prop::Float:
            fx.box = fx.box || !oneOf(b, e, {"none"});
            break;
        case Prop::Position:
            fx.box = fx.box || !oneOf(b, e, {"static", "relative", "sticky"});
            break;
        case Prop::ListStyle:
            fx.markers = fx.markers || markersInside(b, e);
            break;
        case Prop::Content:
            fx.content = fx.content || !oneOf(b, e, {"none", "normal"});
            break;
        case Prop::None:
            break;
        }
    }

    std::string_view s_;
    bool attribute_;
    std::vector<Token> tokens_;
    StyleFacts* facts_ = nullptr;
    std::vector<std::string>* imports_ = nullptr;
    bool presence_ = false; // in @keyframes: a property set at all counts
    bool gaveUp_ = false;
};

} // namespace

DeclarationFacts readDeclarations(std::string_view css) {
    SheetReader reader(css, true);
    if (!reader.tokenize())
        return {true, true, true};
    const Effects fx = reader.attribute();
    // An inside marker changes where this element's lines start.
    return {fx.shows, fx.box, fx.edges || fx.markers};
}

void StyleFacts::addSheet(std::string_view css, std::vector<std::string>& imports) {
    SheetReader reader(css, false);
    if (!reader.tokenize())
        return SheetReader::unknownSheet(*this);
    reader.sheet(*this, imports);
}

// ---------------------------------------------------------------------------------------------
// Pages.

namespace {

// The HTML tokenizer's states, cut down to what finds tags, comments and the ends of raw text.
enum State : std::uint8_t {
    Data,
    TagOpen,
    EndTagOpen,
    TagName,
    BeforeAttrName,
    AttrName,
    AfterAttrName,
    BeforeAttrValue,
    AttrValueDq,
    AttrValueSq,
    AttrValueUnquoted,
    AfterAttrValueQuoted,
    SelfClosing,
    MarkupDecl,
    MarkupDeclDash,
    CommentStart,
    CommentStartDash,
    Comment,
    CommentEndDash,
    CommentEnd,
    CommentEndBang,
    BogusComment,
    Raw, // RAWTEXT and RCDATA: to the element's end tag
    RawLt,
    RawEndName,
    ScriptData,
    ScriptLt,
    ScriptEndName,
    ScriptEscapeStart,
    ScriptEscapeStartDash,
    ScriptEscaped,
    ScriptEscapedDash,
    ScriptEscapedDashDash,
    ScriptEscapedLt,
    ScriptEscapedEndName,
    ScriptDoubleStart,
    ScriptDouble,
    ScriptDoubleDash,
    ScriptDoubleDashDash,
    ScriptDoubleLt,
    ScriptDoubleEnd,
    PlaintextData,
};

// The elements that matter here.
enum Kind : std::uint8_t {
    Other,
    Style,
    Script,
    Textarea,
    Title,
    Xmp,
    Iframe,
    Noembed,
    Noframes,
    Plaintext,
    Noscript,
    Link,
    Base,
    Svg,
    Math,
    Select,
    kindCount
};
constexpr std::string_view kindNames[kindCount] = {
    "",         "style",     "script",   "textarea", "title", "xmp", "iframe", "noembed",
    "noframes", "plaintext", "noscript", "link",     "base",  "svg", "math",   "select"};

// The attributes that matter: style's type, link's rel and href.
enum Attribute : std::uint8_t { NoAttribute, TypeAttribute, RelAttribute, HrefAttribute };

constexpr std::string_view scriptName = "script";
constexpr std::uint8_t notIt = 0xff; // matched_: the name read is not the one looked for

bool endsTagName(unsigned char c) {
    return isHtmlSpace(c) || c == '/' || c == '>';
}

/// Where a tag whose attributes do not matter ends: the offset just past its ">", read from `i`,
/// the byte after its name's end (whitespace or "/"); 0 when it goes on past `size`. Outside a quoted
/// value every state of a tag ends it at ">", so what it follows is only where a quote opens a
/// value: after "=" that ends an attribute's name, and whitespace. "/" and the byte after a quoted
/// value lead where whitespace does, before a name.
std::size_t tagEnd(const char* s, std::size_t i, std::size_t size) {
    // In a name and after it (before "=") a byte leads to the same place.
    enum { BeforeName, InName, BeforeValue, Unquoted } at = BeforeName;
    while (i < size) {
        // Names and unquoted values at once, up to what may end them.
        if (at == InName)
            i += small::runUntil<'/', '=', '>'>(s + i, size - i);
        else if (at == Unquoted)
            i += small::runUntil<' ', '\t', '\n', '\r', '\f', '>'>(s + i, size - i);
        if (i == size)
            return 0;
        const auto c = static_cast<unsigned char>(s[i++]);
        if (c == '>')
            return i;
        switch (at) {
        case BeforeName:
            if (!isHtmlSpace(c) && c != '/')
                at = InName; // "=" too starts a name here
            break;
        case InName:
            at = c == '/' ? BeforeName : c == '=' ? BeforeValue : InName;
            break;
        case BeforeValue:
            if (c == '"' || c == '\'') {
                i +=
                    c == '"' ? small::runUntil<'"'>(s + i, size - i) : small::runUntil<'\''>(s + i, size - i);
                if (i == size)
                    return 0;
                ++i;
                at = BeforeName;
            } else if (!isHtmlSpace(c)) {
                at = Unquoted;
            }
            break;
        case Unquoted:
            if (isHtmlSpace(c))
                at = BeforeName;
            break;
        }
    }
    return 0;
}

/// The character references the reader knows, by name (with the ";").
struct Named {
    std::string_view name;
    const char* text;
    bool legacy; // also read without ";"
};
constexpr Named namedReferences[] = {
    {"amp", "&", true},     {"lt", "<", true},          {"gt", ">", true},     {"quot", "\"", true},
    {"AMP", "&", true},     {"LT", "<", true},          {"GT", ">", true},     {"QUOT", "\"", true},
    {"apos", "'", false},   {"nbsp", "\xc2\xa0", true}, {"sol", "/", false},   {"colon", ":", false},
    {"period", ".", false}, {"lowbar", "_", false},     {"quest", "?", false}, {"equals", "=", false},
    {"num", "#", false},    {"percnt", "%", false},     {"tab", "\t", false},  {"NewLine", "\n", false},
};

/// Decodes the character references in `in` into `out`, as in an attribute value (`attribute`) or
/// in text; false where it meets one it does not know, which may stand for anything.
bool decodeReferences(std::string_view in, std::string& out, bool attribute) {
    out.clear();
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const std::size_t amp = in.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(in.substr(i));
            break;
        }
        out.append(in.substr(i, amp - i));
        std::size_t k = amp + 1;
        if (k < in.size() && in[k] == '#') {
            ++k;
            const bool hex = k < in.size() && (in[k] == 'x' || in[k] == 'X');
            if (hex)
                ++k;
            const std::size_t digits = k;
            std::uint32_t value = 0;
            while (k < in.size() && (hex ? isHex(static_cast<unsigned char>(in[k]))
                                         : isDigit(static_cast<unsigned char>(in[k])))) {
                const auto d = static_cast<unsigned char>(in[k]);
                value = std::min<std::uint32_t>(
                    value * (hex ? 16 : 10) + (isDigit(d) ? d - '0' : lower(d) - 'a' + 10), 0x110000);
                ++k;
            }
            if (k == digits) { // "&#" with no digits is text
                out += '&';
                i = amp + 1;
                continue;
            }
            if (k < in.size() && in[k] == ';')
                ++k;
            if (value >= 0x80 && value <= 0x9f)
                return false; // read as windows-1252, which this does not map
            if (value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                value = 0xfffd;
            appendUtf8(out, value);
            i = k;
            continue;
        }
        while (k < in.size() && isAlnum(static_cast<unsigned char>(in[k])))
            ++k;
        if (k == amp + 1) { // "&" before anything but a name is text
            out += '&';
            i = amp + 1;
            continue;
        }
        const std::string_view name = in.substr(amp + 1, k - amp - 1);
        const bool semicolon = k < in.size() && in[k] == ';';
        if (!semicolon && attribute && k < in.size() && in[k] == '=') {
            // In an attribute, "&name=" is text whatever the name (query strings).
            out.append(in.substr(amp, k - amp));
            i = k;
            continue;
        }
        const Named* found = nullptr;
        for (const Named& named : namedReferences)
            if (named.name == name && (semicolon || named.legacy))
                found = &named;
        if (!found)
            return false;
        out += found->text;
        i = semicolon ? k + 1 : k;
    }
    return true;
}

/// What an SVG or MathML style element's text is when the parser reads its content as markup:
/// references decoded, CDATA sections unwrapped. False where the content holds anything else that
/// markup would read (a tag, a comment, an unknown reference).
bool foreignText(std::string_view in, std::string& out) {
    std::string text;
    std::size_t i = 0;
    out.clear();
    while (i < in.size()) {
        const std::size_t lt = in.find('<', i);
        std::string decoded;
        if (!decodeReferences(in.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i),
                              decoded, false))
            return false;
        out += decoded;
        if (lt == std::string_view::npos)
            break;
        if (in.substr(lt, 9) == "<![CDATA[") {
            const std::size_t close = in.find("]]>", lt + 9);
            if (close == std::string_view::npos)
                return false;
            out.append(in.substr(lt + 9, close - lt - 9));
            i = close + 3;
            continue;
        }
        const unsigned char next = lt + 1 < in.size() ? static_cast<unsigned char>(in[lt + 1]) : 0;
        if (isAlpha(next) || next == '/' || next == '!' || next == '?')
            return false;
        out += '<';
        i = lt + 1;
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isHtmlSpace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && isHtmlSpace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool holdsToken(std::string_view list, std::string_view word) {
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && isHtmlSpace(static_cast<unsigned char>(list[i])))
            ++i;
        const std::size_t start = i;
        while (i < list.size() && !isHtmlSpace(static_cast<unsigned char>(list[i])))
            ++i;
        if (i > start && equalsCi(list.substr(start, i - start), word))
            return true;
    }
    return false;
}

} // namespace

void PageStyleScan::beginTag(bool endTag) {
    endTag_ = endTag;
    selfClosing_ = false;
    nameLength_ = 0;
    tagKind_ = Other;
    attrKind_ = NoAttribute;
    attrsSeen_ = 0;
    type_.clear();
    rel_.clear();
    href_.clear();
}

void PageStyleScan::appendName(const char* p, std::size_t n) {
    // A name longer than the buffer is none of those that matter: its length stops one past it.
    std::size_t k = 0;
    for (; k < n && nameLength_ < sizeof name_; ++k)
        name_[nameLength_++] = static_cast<char>(lower(static_cast<unsigned char>(p[k])));
    if (k < n)
        nameLength_ = sizeof name_ + 1;
}

void PageStyleScan::nameEnded() {
    const std::string_view name(name_, std::min<std::size_t>(nameLength_, sizeof name_));
    tagKind_ = Other;
    if (nameLength_ > sizeof name_)
        return;
    for (std::uint8_t k = Other + 1; k < kindCount; ++k)
        if (kindNames[k] == name)
            tagKind_ = k;
}

void PageStyleScan::attributeNameEnded() {
    attrKind_ = NoAttribute;
    if (endTag_ || nameLength_ > sizeof name_)
        return;
    const std::string_view name(name_, nameLength_);
    std::uint8_t kind = NoAttribute;
    if (tagKind_ == Style && name == "type")
        kind = TypeAttribute;
    else if (tagKind_ == Link && name == "rel")
        kind = RelAttribute;
    else if (tagKind_ == Link && name == "href")
        kind = HrefAttribute;
    const auto bit = static_cast<std::uint8_t>(1u << kind);
    if (kind == NoAttribute || (attrsSeen_ & bit))
        return; // the first of two attributes of one name is the one that counts
    attrsSeen_ |= bit;
    attrKind_ = kind;
}

void PageStyleScan::appendValue(const char* s, std::size_t size) {
    if (attrKind_ == TypeAttribute)
        type_.append(s, size);
    else if (attrKind_ == RelAttribute)
        rel_.append(s, size);
    else if (attrKind_ == HrefAttribute)
        href_.append(s, size);
}

void PageStyleScan::appendSheet(const char* s, std::size_t size) {
    if (!collecting_)
        return;
    // Room for the "</style" read before it is known to be the end tag; rawTextEnded() checks
    // the content alone.
    if (sheet_.size() + size > sheetLimit + 8) {
        unknown_ = true;
        collecting_ = false;
        sheet_.clear();
        return;
    }
    sheet_.append(s, size);
}

void PageStyleScan::linkEnded() {
    if (!(attrsSeen_ & (1u << RelAttribute)) || !(attrsSeen_ & (1u << HrefAttribute)))
        return;
    std::string decoded;
    if (!decodeReferences(rel_, decoded, true)) {
        unknown_ = true;
        return;
    }
    if (!holdsToken(decoded, "stylesheet") || href_.empty())
        return; // an empty href loads nothing
    if (!decodeReferences(href_, decoded, true)) {
        unknown_ = true;
        return;
    }
    links_.emplace_back(trimmed(decoded));
}

void PageStyleScan::tagEnded() {
    state_ = Data;
    if (endTag_) {
        if ((tagKind_ == Svg || tagKind_ == Math) && foreign_ > 0)
            --foreign_;
        else if (tagKind_ == Select)
            inSelect_ = false;
        return;
    }
    switch (tagKind_) {
    case Svg:
    case Math:
        if (!selfClosing_) // "<svg/>" opens and closes
            ++foreign_;
        break;
    case Select:
        inSelect_ = true;
        break;
    case Base:
        baseSeen_ = true;
        break;
    case Link:
        linkEnded();
        break;
    case Noscript:
        if (!inNoscript_) {
            inNoscript_ = true;
            noscriptMatched_ = 0;
        }
        break;
    case Style:
    case Script:
    case Textarea:
    case Title:
    case Xmp:
    case Iframe:
    case Noembed:
    case Noframes:
    case Plaintext:
        startRawText(tagKind_);
        break;
    default:
        break;
    }
}

void PageStyleScan::startRawText(std::uint8_t kind) {
    rawKind_ = kind;
    matched_ = 0;
    // In SVG and MathML the parser reads these elements' content as markup; inside a select, parsers
    // before the relaxed select ignore most of their start tags. Such content is read both ways.
    ambiguous_ = foreign_ > 0 || (inSelect_ && kind != Style && kind != Script);
    collecting_ = false;
    sheet_.clear();
    if (kind == Script) {
        state_ = ScriptData;
        return;
    }
    if (kind == Plaintext) {
        state_ = PlaintextData;
        return;
    }
    state_ = Raw;
    if (kind == Style) {
        bool css = !(attrsSeen_ & (1u << TypeAttribute));
        if (!css) {
            std::string type;
            if (!decodeReferences(type_, type, true)) {
                unknown_ = true;
                css = true;
            } else {
                const std::string_view value = trimmed(type);
                css = value.empty() || equalsCi(value, "text/css");
            }
        }
        collecting_ = css;
    }
}

void PageStyleScan::rawTextEnded() {
    if (collecting_ && sheet_.size() > sheetLimit) {
        unknown_ = true;
        collecting_ = false;
    }
    if (rawKind_ == Style && collecting_) {
        std::vector<std::string> imports;
        facts_.addSheet(sheet_, imports);
        if (ambiguous_ && sheet_.find_first_of("<&") != std::string::npos) {
            std::string text;
            std::vector<std::string> more;
            if (foreignText(sheet_, text))
                facts_.addSheet(text, more);
            else
                unknown_ = true;
            for (std::string& address : more)
                if (std::find(imports.begin(), imports.end(), address) == imports.end())
                    imports.push_back(std::move(address));
        }
        for (std::string& address : imports)
            links_.push_back(std::move(address));
    }
    collecting_ = false;
    ambiguous_ = false;
    sheet_.clear();
}

void PageStyleScan::textLessThan() {
    // A "<" in raw text that does not end it: markup to a parser that reads the content as markup.
    // (A style element's content is read both ways when it ends.)
    if (ambiguous_ && rawKind_ != Style)
        unknown_ = true;
}

void PageStyleScan::noscriptByte(unsigned char c) {
    // A browser that runs scripts reads a noscript's content as raw text, to the first
    // "</noscript"; this scan reads it as markup, as one that runs none. Where that end tag is not
    // also an end tag to the markup reading, the two part: what follows is read differently.
    static constexpr std::string_view endTag = "</noscript";
    if (noscriptMatched_ == endTag.size()) {
        if (endsTagName(c)) {
            if (!(state_ == TagName && endTag_ && nameLength_ == 8 && std::memcmp(name_, "noscript", 8) == 0))
                unknown_ = true;
            inNoscript_ = false;
            noscriptMatched_ = 0;
            return;
        }
        noscriptMatched_ = 0;
    }
    if (lower(c) == static_cast<unsigned char>(endTag[noscriptMatched_]))
        ++noscriptMatched_;
    else
        noscriptMatched_ = c == '<' ? 1 : 0;
}

void PageStyleScan::feed(const char* data, std::size_t size) {
    const char* const s = data;
    std::size_t i = 0;
    std::size_t checked = 0; // bytes the noscript reading has seen
    while (i < size) {
        if (inNoscript_ && i >= checked) {
            noscriptByte(static_cast<unsigned char>(s[i]));
            checked = i + 1;
        }
        // Inside a noscript every byte goes by the check above: no skipping ahead.
        const std::size_t limit = inNoscript_ ? i + 1 : size;
        const auto c = static_cast<unsigned char>(s[i]);
        switch (state_) {
        case Data:
            // Text between tags is mostly short: a vector at a time, without a call.
            i += small::runUntil<'<'>(s + i, limit - i);
            if (i < limit) {
                ++i;
                state_ = TagOpen;
            }
            break;
        case TagOpen:
            if (c == '!') {
                state_ = MarkupDecl;
                ++i;
            } else if (c == '/') {
                state_ = EndTagOpen;
                ++i;
            } else if (isAlpha(c)) {
                beginTag(false);
                state_ = TagName;
            } else if (c == '?') {
                state_ = BogusComment;
            } else {
                state_ = Data;
            }
            break;
        case EndTagOpen:
            if (isAlpha(c)) {
                beginTag(true);
                state_ = TagName;
            } else if (c == '>') {
                state_ = Data;
                ++i;
            } else {
                state_ = BogusComment;
            }
            break;
        case TagName: {
            // The name at once, up to the byte that ends it.
            const std::size_t n = small::runUntil<' ', '\t', '\n', '\r', '\f', '/', '>'>(s + i, limit - i);
            appendName(s + i, n);
            i += n;
            if (i == limit)
                break;
            const auto end = static_cast<unsigned char>(s[i++]);
            nameEnded();
            // An end tag's attributes, or those of a start tag that does not matter here, are only
            // passed over: the tag's end at once, where it is in this piece.
            const std::size_t after =
                end != '>' && limit == size && (endTag_ || tagKind_ == Other) ? tagEnd(s, i, size) : 0;
            if (end == '>' || after) {
                i = after ? after : i;
                tagEnded();
            } else {
                state_ = end == '/' ? SelfClosing : BeforeAttrName;
            }
            break;
        }
        case BeforeAttrName:
            if (isHtmlSpace(c)) {
                ++i;
            } else if (c == '/' || c == '>') {
                state_ = AfterAttrName;
            } else {
                nameLength_ = 0;
                attrKind_ = NoAttribute;
                if (c == '=') { // a name that starts with "="
                    appendName(s + i, 1);
                    ++i;
                }
                state_ = AttrName;
            }
            break;
        case AttrName:
            if (tagKind_ == Other && limit == size) {
                // No attribute of a tag that does not matter is looked at: its name at once.
                std::size_t k = i;
                while (k < limit && !isHtmlSpace(static_cast<unsigned char>(s[k])) && s[k] != '/' && s[k] != '>' &&
                       s[k] != '=')
                    ++k;
                if (k > i) {
                    nameLength_ = 1; // not empty: what it is matters not
                    i = k;
                    break;
                }
            }
            if (isHtmlSpace(c) || c == '/' || c == '>') {
                attributeNameEnded();
                state_ = AfterAttrName;
            } else if (c == '=') {
                attributeNameEnded();
                state_ = BeforeAttrValue;
                ++i;
            } else {
                appendName(s + i, 1);
                ++i;
            }
            break;
        case AfterAttrName:
            if (isHtmlSpace(c)) {
                ++i;
            } else if (c == '/') {
                state_ = SelfClosing;
                ++i;
            } else if (c == '=') {
                state_ = BeforeAttrValue;
                ++i;
            } else if (c == '>') {
                ++i;
                tagEnded();
            } else {
                nameLength_ = 0;
                attrKind_ = NoAttribute;
                state_ = AttrName;
            }
            break;
        case BeforeAttrValue:
            if (isHtmlSpace(c)) {
                ++i;
            } else if (c == '"') {
                state_ = AttrValueDq;
                ++i;
            } else if (c == '\'') {
                state_ = AttrValueSq;
                ++i;
            } else if (c == '>') {
                ++i;
                tagEnded();
            } else {
                state_ = AttrValueUnquoted;
            }
            break;
        case AttrValueDq:
        case AttrValueSq: {
            const char quote = state_ == AttrValueDq ? '"' : '\'';
            const void* q = std::memchr(s + i, quote, limit - i);
            const std::size_t stop = q ? static_cast<const char*>(q) - s : limit;
            appendValue(s + i, stop - i);
            i = stop;
            if (q) {
                state_ = AfterAttrValueQuoted;
                ++i;
            }
            break;
        }
        case AttrValueUnquoted:
            if (attrKind_ == NoAttribute && limit == size) {
                // A value that does not matter, at once.
                std::size_t k = i;
                while (k < limit && !isHtmlSpace(static_cast<unsigned char>(s[k])) && s[k] != '>')
                    ++k;
                if (k > i) {
                    i = k;
                    break;
                }
            }
            ++i;
            if (isHtmlSpace(c))
                state_ = BeforeAttrName;
            else if (c == '>')
                tagEnded();
            else
                appendValue(s + i - 1, 1);
            break;
        case AfterAttrValueQuoted:
            if (isHtmlSpace(c)) {
                state_ = BeforeAttrName;
                ++i;
            } else if (c == '/') {
                state_ = SelfClosing;
                ++i;
            } else if (c == '>') {
                ++i;
                tagEnded();
            } else {
                state_ = BeforeAttrName;
            }
            break;
        case SelfClosing:
            if (c == '>') {
                ++i;
                selfClosing_ = true;
                tagEnded();
            } else {
                state_ = BeforeAttrName;
            }
            break;
        case MarkupDecl:
        case MarkupDeclDash:
            if (c == '-') {
                state_ = state_ == MarkupDecl ? MarkupDeclDash : CommentStart;
                ++i;
            } else {
                state_ = BogusComment; // a doctype, CDATA (SVG's is read below) or anything else
            }
            break;
        case CommentStart:
        case CommentStartDash:
            if (c == '-') {
                state_ = state_ == CommentStart ? CommentStartDash : CommentEnd;
                ++i;
            } else if (c == '>') { // "<!-->" and "<!--->" end where they start
                state_ = Data;
                ++i;
            } else {
                state_ = Comment;
            }
            break;
        case Comment: {
            const void* dash = std::memchr(s + i, '-', limit - i);
            if (!dash) {
                i = limit;
                break;
            }
            i = static_cast<const char*>(dash) - s + 1;
            state_ = CommentEndDash;
            break;
        }
        case CommentEndDash:
            if (c == '-') {
                state_ = CommentEnd;
                ++i;
            } else {
                state_ = Comment;
            }
            break;
        case CommentEnd:
            if (c == '>') {
                state_ = Data;
                ++i;
            } else if (c == '!') {
                state_ = CommentEndBang;
                ++i;
            } else if (c == '-') {
                ++i;
            } else {
                state_ = Comment;
            }
            break;
        case CommentEndBang:
            if (c == '-') {
                state_ = CommentEndDash;
                ++i;
            } else if (c == '>') { // "--!>"
                state_ = Data;
                ++i;
            } else {
                state_ = Comment;
            }
            break;
        case BogusComment: {
            const void* gt = std::memchr(s + i, '>', limit - i);
            if (!gt) {
                i = limit;
                break;
            }
            i = static_cast<const char*>(gt) - s + 1;
            state_ = Data;
            break;
        }
        case Raw: {
            const void* lt = std::memchr(s + i, '<', limit - i);
            const std::size_t stop = lt ? static_cast<const char*>(lt) - s + 1 : limit;
            appendSheet(s + i, stop - i);
            i = stop;
            if (lt)
                state_ = RawLt;
            break;
        }
        case RawLt:
            if (c == '/') {
                appendSheet(s + i, 1);
                ++i;
                matched_ = 0;
                state_ = RawEndName;
            } else {
                textLessThan();
                state_ = Raw;
            }
            break;
        case RawEndName: {
            const std::string_view name = kindNames[rawKind_];
            if (matched_ == name.size() && endsTagName(c)) {
                if (collecting_)
                    sheet_.resize(sheet_.size() - 2 - name.size()); // the "</name" read so far
                const std::uint8_t kind = rawKind_;
                rawTextEnded();
                beginTag(true);
                tagKind_ = kind;
                ++i;
                if (c == '>')
                    tagEnded();
                else
                    state_ = c == '/' ? SelfClosing : BeforeAttrName;
            } else if (matched_ < name.size() && lower(c) == static_cast<unsigned char>(name[matched_])) {
                appendSheet(s + i, 1);
                ++matched_;
                ++i;
            } else {
                textLessThan();
                state_ = Raw;
            }
            break;
        }
        case ScriptData: {
            const void* lt = std::memchr(s + i, '<', limit - i);
            if (!lt) {
                i = limit;
                break;
            }
            i = static_cast<const char*>(lt) - s + 1;
            state_ = ScriptLt;
            break;
        }
        case ScriptLt:
            if (c == '/') {
                matched_ = 0;
                state_ = ScriptEndName;
                ++i;
            } else if (c == '!') {
                textLessThan();
                state_ = ScriptEscapeStart;
                ++i;
            } else {
                textLessThan();
                state_ = ScriptData;
            }
            break;
        case ScriptEndName:
        case ScriptEscapedEndName:
            if (matched_ == scriptName.size() && endsTagName(c)) {
                rawTextEnded();
                beginTag(true);
                tagKind_ = Script;
                ++i;
                if (c == '>')
                    tagEnded();
                else
                    state_ = c == '/' ? SelfClosing : BeforeAttrName;
            } else if (matched_ < scriptName.size() &&
                       lower(c) == static_cast<unsigned char>(scriptName[matched_])) {
                ++matched_;
                ++i;
            } else {
                if (state_ == ScriptEndName)
                    textLessThan();
                state_ = state_ == ScriptEndName ? ScriptData : ScriptEscaped;
            }
            break;
        case ScriptEscapeStart:
        case ScriptEscapeStartDash:
            if (c == '-') {
                state_ = state_ == ScriptEscapeStart ? ScriptEscapeStartDash : ScriptEscapedDashDash;
                ++i;
            } else {
                state_ = ScriptData;
            }
            break;
        case ScriptEscaped:
        case ScriptEscapedDash:
        case ScriptEscapedDashDash:
            ++i;
            if (c == '-')
                state_ = state_ == ScriptEscaped ? ScriptEscapedDash : ScriptEscapedDashDash;
            else if (c == '<')
                state_ = ScriptEscapedLt;
            else if (c == '>' && state_ == ScriptEscapedDashDash)
                state_ = ScriptData;
            else
                state_ = ScriptEscaped;
            break;
        case ScriptEscapedLt:
            if (c == '/') {
                matched_ = 0;
                state_ = ScriptEscapedEndName;
                ++i;
            } else if (isAlpha(c)) {
                matched_ = 0;
                state_ = ScriptDoubleStart;
            } else {
                state_ = ScriptEscaped;
            }
            break;
        case ScriptDoubleStart:
        case ScriptDoubleEnd:
            if (endsTagName(c)) {
                const bool script = matched_ == scriptName.size();
                if (state_ == ScriptDoubleStart)
                    state_ = script ? ScriptDouble : ScriptEscaped;
                else
                    state_ = script ? ScriptEscaped : ScriptDouble;
                ++i;
            } else if (isAlpha(c)) {
                matched_ = matched_ < scriptName.size() &&
                                   lower(c) == static_cast<unsigned char>(scriptName[matched_])
                               ? matched_ + 1
                               : notIt;
                ++i;
            } else {
                state_ = state_ == ScriptDoubleStart ? ScriptEscaped : ScriptDouble;
            }
            break;
        case ScriptDouble:
        case ScriptDoubleDash:
        case ScriptDoubleDashDash:
            ++i;
            if (c == '-')
                state_ = state_ == ScriptDouble ? ScriptDoubleDash : ScriptDoubleDashDash;
            else if (c == '<')
                state_ = ScriptDoubleLt;
            else if (c == '>' && state_ == ScriptDoubleDashDash)
                state_ = ScriptData;
            else
                state_ = ScriptDouble;
            break;
        case ScriptDoubleLt:
            if (c == '/') {
                matched_ = 0;
                state_ = ScriptDoubleEnd;
                ++i;
            } else {
                state_ = ScriptDouble;
            }
            break;
        case PlaintextData:
            // The rest of the page is text (unless a parser reads it as markup: see startRawText).
            if (ambiguous_ && std::memchr(s + i, '<', limit - i))
                unknown_ = true;
            i = limit;
            break;
        default:
            i = limit;
        }
    }
}

void PageStyleScan::finish() {
    // A style element still open ends with the page, its content as it is.
    if ((state_ == Raw || state_ == RawLt || state_ == RawEndName) && rawKind_ == Style)
        rawTextEnded();
    state_ = Data;
}

} // namespace shrinkle::crunch

/*
 * Checks the style facts the crunch code reads from CSS and HTML. It asks which elements may show
 * whitespace or change their box or edges, whether list markers sit inside, whether :empty
 * matters, and which sheets a page imports or links. describe() turns keys into short text by
 * probing ElementKeys::matching() with fixed tags, classes and ids, and it names contexts through
 * StyleFacts::contextNames, so expected results read like selectors. Table-driven suites feed
 * sheets to StyleFacts::addSheet(), style attribute text to readDeclarations(), and pages to
 * PageStyleScan. Pages are fed whole and split at every byte, so scanner state must carry across
 * feed() calls until finish().
 */
#include "crunch/StyleFacts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using namespace shrinkle::crunch;

namespace {

// Keys are seen through matching(), as the filter sees them: "*" for any element, else the probes
// that match, tags first, then ".class", then "#id". A key the reader should not have added shows
// as an extra probe. A key that needs an ancestor shows it after "@" (contexts joined with "|"),
// named as `facts` names them.
const char* const probeTags[] = {"a", "div", "li", "p", "pre", "span", "ul", "x-el"};
// Class probes include "a:b" so that an escaped colon and class patterns can be seen. A key shows
// only through a probe, so "[class^=a]" shows as ".a .a:b", because both probe texts start with
// "a" while "b", "c" and "x" do not.
const char* const probeClasses[] = {"a", "a:b", "b", "c", "x"};
// "x" is also a class probe, but ".x" and "#x" keys stay apart: class probes pass an empty id and
// id probes pass an empty class.
const char* const probeIds[] = {"main", "x"};

// Turns a bit mask of contexts into the suffix describe() appends: "" when the mask holds
// ElementKeys::always, otherwise "@" and then the name of each set context in bit order, joined by
// "|". Names begin with a kind letter: "t" for a tag, "c" for a class, "i" for an id, "p" for an
// attribute pattern. For example, "ca" shows as ".a" and "pi=x" as "[id=x]".
std::string contextText(std::uint64_t contexts, const StyleFacts* facts) {
    // A key that holds without any ancestor needs no suffix even when context bits are also set,
    // since it already matches everywhere it is named.
    if (contexts & ElementKeys::always)
        return "";
    std::string out;
    // Bits 0 to 62 are context numbers; a page's facts take at most 63 contexts, as
    // ContextsOfSheetsAddUp checks.
    for (int k = 0; k < 63; ++k) {
        if (!(contexts & (std::uint64_t{1} << k)))
            continue;
        out += out.empty() ? "@" : "|";
        // Context numbers mean something only within the StyleFacts that made them, so names are
        // looked up in those facts.
        const std::string& name = facts ? facts->contextNames.at(k) : "?";
        // The kind letter is cut off, and for a pattern so are the id-or-class letter and the
        // operator, so "pi=x" leaves "x".
        const std::string_view rest = std::string_view(name).substr(name[0] == 'p' ? 3 : 1);
        // Types show bare, classes after ".", ids after "#".
        switch (name[0]) {
        case 't':
            break;
        case 'c':
            out += '.';
            break;
        case 'i':
            out += '#';
            break;
        default:
            // In a pattern name the second letter picks id ("i") or class and the third is the
            // operator; the bracket is closed after the value below.
            out += name[1] == 'i' ? "[id" : "[class";
            out += name[2];
            out += '=';
        }
        out += rest;
        if (name[0] == 'p')
            out += ']';
    }
    return out;
}

// Probes matching() with the fixed tag, class and id lists and lists each probe that hits, with
// its context suffix. Keys that no probe hits show as nothing, so "" means that no probe element
// is matched, not that the keys are empty.
std::string describe(const ElementKeys& keys, const StyleFacts* facts = nullptr) {
    if (keys.any())
        return "*";
    std::string out;
    // Separates words by single spaces, with none before the first.
    const auto add = [&](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
    // "zz" is no probe tag and comes with no class or id, so whatever matches it matches any
    // element. Its contexts become the "*" entry and are left out of every probe below.
    const std::uint64_t anyElement = keys.matching("zz", "", "");
    if (anyElement) {
        std::string shown = "*";
        add(shown += contextText(anyElement, facts));
    }
    const auto probe = [&](const std::string& shown, std::uint64_t contexts) {
        // A probe is listed only when it matches in some context the "*" entry lacks. For example,
        // with keys "*@.b" and "p", matching("p") returns the .b bit and the always bit, so p
        // shows once with no suffix.
        if (contexts & ~anyElement) {
            std::string word = shown;
            add(word += contextText(contexts, facts));
        }
    };
    // Class probes pass tag "zz", and id probes pass tag "zz" and an empty class, so a tag key
    // never makes a class or id show.
    for (const char* tag : probeTags)
        probe(tag, keys.matching(tag, "", ""));
    for (const char* name : probeClasses)
        probe(std::string(".") + name, keys.matching("zz", name, ""));
    for (const char* name : probeIds)
        probe(std::string("#") + name, keys.matching("zz", "", name));
    return out;
}

// Joins with "|" to match the expected import and link lists; an empty list gives "".
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : "|") + word;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Element keys.

TEST(ElementKeys, StoresLowerCaseAndMatchesAnyCase) {
    // Keys are stored in lower case, so "PRE", "Code" and "Main" match in whatever case the
    // element uses.
    ElementKeys keys;
    keys.addTag("PRE");
    keys.addClass("Code");
    keys.addId("Main");
    EXPECT_TRUE(keys.matches("pre", "", ""));
    EXPECT_TRUE(keys.matches("div", "x CODE y", ""));
    EXPECT_TRUE(keys.matches("div", "", "mAIN"));
    // Classes must equal a key as whole tokens, so "codes" and "x-code" miss "code"; the id must
    // be equal, so "main2" misses "main".
    EXPECT_FALSE(keys.matches("div", "codes x-code", "main2"));
    EXPECT_FALSE(keys.matches("div", "", ""));
}

TEST(ElementKeys, ClassTokensSplitAtEveryHtmlSpace) {
    ElementKeys keys;
    keys.addClass("b");
    // Space, tab, LF, FF and CR all split class tokens, and runs of them before or after a token
    // leave it whole.
    for (const char* classes : {"a b", "a\tb", "a\nb", "a\fb", "a\rb", "  b  ", "b"})
        EXPECT_TRUE(keys.matches("div", classes, "")) << classes;
    // A no-break space does not split, a hyphen joins, and empty or blank class text has no token.
    // The literal is broken in two because a hex escape takes every hex digit after it, so "\xa0b"
    // would not end at a0.
    for (const char* classes : {"ab", "a-b",
                                "a\xc2\xa0"
                                "b",
                                "", "   "})
        EXPECT_FALSE(keys.matches("div", classes, "")) << classes;
}

TEST(ElementKeys, LongTokensCompareWithoutLowering) {
    // A 101-byte name, with its case difference at one end, checks that long tokens still match
    // whatever their case.
    const std::string longName(100, 'q');
    ElementKeys keys;
    keys.addClass(longName + "X");
    keys.addId("Y" + longName);
    EXPECT_TRUE(keys.matches("div", "a " + longName + "x", ""));
    EXPECT_TRUE(keys.matches("div", "", "y" + longName));
    // A class that differs only in its last byte misses, and an id equal to the key without its
    // first byte misses.
    EXPECT_FALSE(keys.matches("div", longName + "z", longName));
}

TEST(ElementKeys, EmptyTagsAndAny) {
    ElementKeys keys;
    // Fresh keys are empty and match nothing.
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(keys.matches("p", "", ""));
    keys.addTag("p");
    // Adding a tag twice is harmless. The "pre" check below shows that tags match by whole name,
    // not by prefix.
    keys.addTag("p");
    EXPECT_FALSE(keys.empty());
    EXPECT_TRUE(keys.matches("p", "", ""));
    EXPECT_FALSE(keys.matches("pre", "", ""));
    keys.addId("x");
    EXPECT_TRUE(keys.matches("pre", "", "x")); // a pre may have that id
    ElementKeys any;
    // addAny() makes keys that match every element, whatever its tag, class or id.
    any.addAny();
    EXPECT_TRUE(any.matches("b", "", ""));
}

TEST(ElementKeys, AddTakesEveryKey) {
    ElementKeys a, b;
    a.addTag("p");
    b.addClass("x");
    b.addId("main");
    b.addTag("p");
    // add() merges in every kind of key; "p", held by both, shows once.
    a.add(b);
    EXPECT_EQ(describe(a), "p .x #main");
    ElementKeys any;
    any.addAny();
    // Merging in any-element keys makes the result any-element too, whatever it held.
    a.add(any);
    EXPECT_TRUE(a.any());
}

// An attribute selector on class or id keys by the attribute's whole text, as written.
TEST(ElementKeys, PatternsMatchTheAttributeAsWritten) {
    // op is the CSS attribute operator, value is the selector's value, and text is the element's
    // class or id attribute.
    struct Case {
        char op;
        const char* value;
        const char* text;
        bool matches;
    };
    // Operators follow CSS attribute selectors: ^ for prefix, $ for suffix, * for substring, = for
    // the whole text, ~ for one whitespace-separated word, | for the whole text or the text
    // followed by "-". Matching ignores case, as "High" against "highlight" shows, and a value
    // longer than the text never matches.
    const Case cases[] = {
        {'^', "High", "highlight-python notranslate", true}, {'^', "light", "highlight", false},
        {'$', "ight", "a HIGHLIGHT", true},                  {'$', "high", "highlight", false},
        {'*', "gh", "highlight", true},                      {'*', "ghx", "highlight", false},
        {'=', "a b", "a B", true},                           {'=', "a", "a b", false},
        {'~', "b", "a\tb\nc", true},                        {'~', "b", "ab bc", false},
        {'|', "en", "en-GB", true},                          {'|', "en", "en", true},
        {'|', "en", "eng", false},                           {'^', "long-value", "long", false},
    };
    for (const Case& c : cases) {
        ElementKeys classes, ids;
        // The first argument picks id (true) or class (false) as the attribute the pattern reads.
        classes.addPattern(false, c.op, c.value);
        ids.addPattern(true, c.op, c.value);
        EXPECT_EQ(classes.matches("div", c.text, ""), c.matches) << c.op << c.value << " " << c.text;
        EXPECT_EQ(ids.matches("div", "", c.text), c.matches) << c.op << c.value << " " << c.text;
        // A class pattern must not match through the id text, nor an id pattern through the class
        // text.
        EXPECT_FALSE(classes.matches("div", "", c.text)) << "a class pattern read the id";
        EXPECT_FALSE(ids.matches("div", c.text, "")) << "an id pattern read the class";
        // Copying through add() must keep patterns, not only plain keys.
        ElementKeys added;
        added.add(classes);
        EXPECT_EQ(added.matches("div", c.text, ""), c.matches);
    }
}

// ---------------------------------------------------------------------------------------------
// Style sheets.

struct SheetCase {
    // Used as the gtest instance name, so it must be unique and a valid identifier.
    const char* name;
    std::string css;
    std::string shows; // describe() of showsWhitespace
    std::string box;   // describe() of boxChanged
    // Expected StyleFacts::markersInside.
    bool markers = false;
    // Expected StyleFacts::emptyMatters.
    bool empty = false;
    std::string imports = {}; // joined with "|"
};

// Lets gtest print a failing case by its name rather than its bytes.
void PrintTo(const SheetCase& c, std::ostream* os) {
    *os << c.name;
}

// Each row gives CSS and what addSheet() must find. Keys come from a selector's last compound,
// preferring an id, then the first class, then the type. The compound before a descendant or child
// combinator, when it names something, becomes that key's context; sibling combinators give none.
// Where the reader cannot narrow, as with namespaces, :is() alone or odd tokens, it falls back to
// "*". Values it cannot be sure of, such as var(), inherit, revert or a second word, count as
// showing or changing.
const SheetCase sheetCases[] = {
    // Keys from the last compound.
    {"Type", "pre { white-space: pre }", "pre", ""},
    {"TypeAnyCase", "PRE{white-space:pre-wrap}", "pre", ""},
    {"Class", ".a{white-space:pre}", ".a", ""},
    {"IdBeforeClassAndType", "div#x.a{white-space:pre}", "#x", ""},
    {"FirstClassBeforeType", "div.a.b{white-space:pre}", ".a", ""},
    {"LastCompoundOnly", "div > p span.b { white-space:pre }", ".b@p", ""},
    {"EveryCombinator", "a+div~p>ul li{white-space:pre} a || x-el{white-space:pre}", "li@ul x-el", ""},
    {"SelectorList", "ul, .a , #x { white-space: pre }", "ul .a #x", ""},
    {"CommaInsidePseudoDoesNotSplit", "p:is(.a, .b){white-space:pre}", "p", ""},
    {"PseudoClassesNarrowOnly", "p:hover:not(.x):nth-child(2n+1){white-space:pre}", "p", ""},
    {"AttributeNarrowsOnly", "span[title=\"a,b{\"]{white-space:pre}", "span", ""},
    // The compound before the last, where it is an ancestor.
    {"DescendantContext", ".a li{display:inline} ul  >  li.b{white-space:pre}", ".b@ul", "li@.a"},
    {"ContextsOfOneKeyAddUp", ".a li{display:inline} #x li{float:left} div[class^=x] li{float:left}", "",
     "li@.a|#x|[class^=x]"},
    {"AKeyWithoutContextHoldsAlways", "p li{display:inline} li{float:left}", "", "li"},
    {"SiblingIsNoContext", ".a + li{display:inline} .a ~ p{float:left} .a || x-el{float:left}", "", "li p x-el"},
    {"OnlyTheCompoundBefore", "ul .a li{display:inline}", "", "li@.a"},
    {"ContextThatNamesAnyElementIsNone", ":hover li{display:inline} * p{float:left}", "", "li p"},
    {"ContextOfAPseudoElementIsNone", "p::before li{display:inline}", "", "li"},
    {"AttributeOnClassKeys", "div[class^='a']{white-space:pre} p[class|=c]{display:inline}", ".a .a:b", ".c"},
    {"AttributeOnIdKeys", "p[ id = X i ]{white-space:pre}", "#x", ""},
    {"ClassBeforeAttribute", "div.b[class*=a]{white-space:pre}", ".b", ""},
    {"AttributeWithoutValueNarrowsOnly", "p[class]{white-space:pre} li[id='']{white-space:pre}", "li p", ""},
    {"AttributeOperatorApart", "p[class^ =a]{white-space:pre}", "p", ""},
    {"Universal", "* {white-space:pre}", "*", ""},
    {"AttributeAlone", "[hidden]{white-space:pre}", "", ""},
    {"AttributeInANamespace", "[xlink|href]{white-space:pre}", "*", ""},
    {"PseudoClassAlone", ":root{white-space:pre}", "*", ""},
    {"IsAlone", ":is(p, li){white-space:pre}", "*", ""},
    {"Namespace", "svg|a{white-space:pre}", "*", ""},
    {"AnyNamespace", "*|p{white-space:pre}", "*", ""},
    {"NoNamespace", "|p{white-space:pre}", "*", ""},
    {"ScopeAndHost", ":scope{white-space:pre} :host(.a){display:inline}", "*", "*"},
    {"NestingSelectorAtTop", "&{white-space:pre}", "*", ""},
    {"TrailingCombinator", "p >{white-space:pre}", "*", ""},
    {"OddToken", "p!{white-space:pre}", "*", ""},
    {"EscapedClass", ".a\\:b{white-space:pre}", ".a:b", ""},
    {"HexEscapedId", "#\\78 {white-space:pre}", "#x", ""},
    {"HexEscapedType", "\\70 re{white-space:pre}", "pre", ""},
    {"CommentIsNotACombinator", "p/**/.b{white-space:pre}", ".b", ""},
    // Pseudo-elements.
    // ::before and ::after change no box but its inside (see EdgeFacts).
    {"BeforeChangesNoBox", ".a::before{content:'x'}", "", ""},
    {"MarkerChangesTheBox", "li::marker{color:red}", "", "li"},
    {"LegacyAfter", "p:after{content:''}", "", ""},

    {"OtherPseudoElementIsItsElement", "p::first-line{white-space:pre}", "p", ""},
    {"PartReachesOtherElements", "x-el::part(label){white-space:pre}", "*", ""},
    {"SlottedReachesOtherElements", "p::slotted(span){display:inline}", "", "*"},
    // white-space and white-space-collapse.
    {"WhiteSpaceNormal", "p{white-space:normal} li{white-space:NOWRAP !important}", "", ""},
    {"WhiteSpaceShowing",
     "p{white-space:pre-line} li{white-space:break-spaces} ul{white-space:-moz-pre-wrap}", "li p ul", ""},
    {"WhiteSpaceKeywordsWide", "p{white-space:inherit} li{white-space:unset}", "li p", ""},
    {"WhiteSpaceTwoWords", "p{white-space:normal nowrap}", "p", ""},
    {"WhiteSpaceVar", "p{white-space:var(--w, normal)}", "p", ""},
    {"WhiteSpaceEscapedName", "p{white\\-space:pre}", "p", ""},
    {"WhiteSpaceCollapse", "p{white-space-collapse:collapse} li{white-space-collapse:preserve}", "li", ""},
    {"AllShowsAndChanges", "p{all:revert}", "p", "p"},
    // display, float, position.
    {"DisplayBlockLevel",
     "p{display:block} li{display:list-item} ul{display:flex} div{display:grid} a{display:table} "
     "span{display:flow-root} pre{display:block flow} .a{display:list-item block} .b{display:flow-root "
     "block} "
     ".c{display:block grid !important} .x{display:FLOW}",
     "", ""},
    {"DisplayOther",
     "p{display:inline} li{display:inline-block} ul{display:none} div{display:contents} "
     "a{display:table-cell} span{display:-webkit-box} pre{display:inherit} .a{display:inline flex} "
     ".b{display:list-item flex} .c{display:block block} .x{display:var(--d)}",
     "", "a div li p pre span ul .a .b .c .x"},
    {"Float", "p{float:none} li{float:left} ul{float:inline-start}", "", "li ul"},
    {"Position",
     "p{position:relative} li{position:sticky} ul{position:static} div{position:absolute} "
     "a{position:fixed} span{position:inherit}",
     "", "a div span"},
    // list-style.
    {"ListStyleInside", "ul{list-style:square inside}", "", "", true},
    {"ListStyleOutside", "ul{list-style:disc outside url(x.png)} ol{list-style:\"- \"} li{list-style:none}",
     "", "", false},
    {"ListStyleInherit", "ul{list-style:inherit}", "", "", true},
    {"ListStyleVar", "ul{list-style:var(--l)}", "", "", true},
    {"ListStylePosition", "ul{list-style-position:outside}", "", "", false},
    {"ListStylePositionInside", "ul{LIST-STYLE-POSITION:INSIDE}", "", "", true},
    {"ListStylePositionOdd", "ul{list-style-position:revert}", "", "", true},
    // Custom properties and broken declarations.
    {"CustomPropertiesIgnored", "p{--white-space:pre; --x: { display: inline }; --y: float: left}", "", ""},
    {"DeclarationWithoutColon", "p{white-space pre; display:block}", "", ""},
    // What a tokenizer must not get wrong.
    {"BraceInString", "p{content:\"}\"; white-space:pre}", "p", ""},
    {"RuleInComment", "/* } .x{white-space:pre} */ li{white-space:pre}", "li", ""},
    {"SemicolonAndBraceInString", "p{content:'a;b{'} span{display:inline}", "", "span"},
    {"BraceInUrl", "p{background:url(a;b}.png); float:left}", "", "p"},
    {"BadStringEndsAtNewline", "p{content:\"a\n white-space:pre}", "", ""},
    {"BadUrl", "p{background:url(a\"b) ; white-space:pre}", "p", ""},
    {"ParenSwallowsBrace", "p{ x: ( } ; white-space: pre }", "", ""},
    {"StrayClosersAtTop", "} ) p{white-space:pre}", "p", ""},
    {"CdoAndCdc", "<!-- p{white-space:pre} -->", "p", ""},
    {"UnclosedBlockAtEnd", "@media screen { p { white-space: pre", "p", ""},
    {"UnclosedStringAtEnd", "p{white-space:pre; content:\"abc", "p", ""},
    {"UnclosedCommentAtEnd", "p{white-space:pre} /* li{white-space:pre}", "p", ""},
    {"RuleWithoutBlock", "p", "", ""},
    // Nesting.
    {"NestedRule", ".a{ color:red; .b{white-space:pre} }", ".b", ""},
    {"NestedRuleLikeDeclaration", ".a{ p:hover{white-space:pre} }", "p", ""},
    {"NestedAmpersandAlone", ".a{ &:hover{white-space:pre} }", "*", ""},
    {"NestedAmpersandLast", ".a{ .b &{white-space:pre} }", "*@.b", ""},
    {"NestedAmpersandWithClass", ".a{ div.c&{white-space:pre} }", ".c", ""},
    {"NestedRelative", ".a{ > .b{display:inline} }", "", ".b"},
    {"NestedDeclarationsAfterRule", ".a{ .b{ } white-space: pre }", ".a", ""},
    {"NestedMediaDeclarations", ".a{ @media print{ white-space:pre } }", ".a", ""},
    {"NestedMediaRule", ".a{ @media print{ .b{ white-space:pre } } }", ".b", ""},
    {"NestedKeysApart", "p{ display:inline; li{ white-space:pre } }", "li", "p"},
    // At-rules.
    {"Media", "@media (min-width:1px){ p{white-space:pre} }", "p", ""},
    {"GroupsInGroups", "@supports (display:grid){ @layer x{ .a{display:inline} } }", "", ".a"},
    {"Container", "@container x (width > 1px) { li{float:left} }", "", "li"},
    {"StartingStyle", "@starting-style{ p{display:inline} }", "", "p"},
    {"UnknownBlockHoldsRules", "@unknown-thing x { p{white-space:pre} }", "p", ""},
    {"LayerStatement", "@layer a, b; p{display:inline}", "", "p"},
    {"Scope", "@scope (.a) to (.b) { white-space: pre; p{display:inline} }", "*", "p"},
    {"IgnoredAtRules",
     "@font-face{ font-family:x; display:inline } @page{ white-space:pre } @counter-style x{ display:inline "
     "} "
     "@property --x{ syntax:'*' } @namespace svg url(x); @charset \"utf-8\";",
     "", ""},
    {"KeyframesDisplay", "@keyframes k { from { display: block } to { opacity: 0 } }", "", "*"},
    {"KeyframesWhiteSpace", "@-webkit-keyframes k{50%{white-space:normal}}", "*", ""},
    {"KeyframesOther", "@keyframes k{to{color:red}}", "", ""},
    {"KeyframesListStyle", "@keyframes k{to{list-style-position:outside}}", "", "", true},
    {"Imports",
     "@import \"a.css\"; @import url(b.css) screen; @import url( \"c.css\" ) layer(x); "
     "@import 'd\\2e css' supports(display:grid); @import url(e\\)f.css); p{}",
     "", "", false, false, "a.css|b.css|c.css|d.css|e)f.css"},
    {"ImportInsideGroupIgnored", "@media x{ @import 'no.css'; } p{ @import 'no.css'; }", "", ""},
    {"ImportWithoutAddressIgnored", "@import; @import foo;", "", ""},
    // :empty and :blank.
    {"Empty", "p:empty{color:red}", "", "", false, true},
    {"EmptyInside", "div:not(:EMPTY) p{}", "", "", false, true},
    {"BlankInIs", ":is(:blank) p{}", "", "", false, true},
    {"EmptyInScope", "@scope (.x:empty) { p{} }", "", "", false, true},
    {"EmptyOnlyAsPseudoClass", "p{content:':empty'} p:empty-ish{} .empty{}", "", "", false, false},
};

// Runs the Read test once for each row of sheetCases.
class SheetFacts : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SheetFacts, Read) {
    const SheetCase& c = GetParam();
    StyleFacts facts;
    std::vector<std::string> imports;
    // Each case reads one sheet into fresh facts, and @import addresses are appended to imports in
    // sheet order.
    facts.addSheet(c.css, imports);
    // Facts are passed so that context names resolve, as in "li@.a".
    EXPECT_EQ(describe(facts.showsWhitespace, &facts), c.shows);
    EXPECT_EQ(describe(facts.boxChanged, &facts), c.box);
    EXPECT_EQ(facts.markersInside, c.markers);
    EXPECT_EQ(facts.emptyMatters, c.empty);
    EXPECT_EQ(joined(imports), c.imports);
}

// Names each instance after its row, so every row name must be unique and a valid test name.
INSTANTIATE_TEST_SUITE_P(Table, SheetFacts, ::testing::ValuesIn(sheetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What makes a box's inside share lines with what is around it: a display whose inside is no
// block, flex or grid container, ::before or ::after with content, ::marker; not a float or position.
TEST(StyleFacts, EdgeFacts) {
    // Here ::before and ::after count only with content that makes a box: "none", "normal" or no
    // content leave edges alone, while var() might make one. A namespace or "*" before them widens
    // the key to every element.
    const struct {
        const char* css;
        const char* edges; // describe() of edgesChanged
    } cases[] = {
        {"p{display:block} li{display:list-item} ul{display:flex} div{display:grid} span{display:flow-root} "
         "a{display:inline-block} b{display:inline flow-root} i{display:table-cell} em{display:none} "
         "q{display:block flow}",
         ""},
        {"p{display:inline} li{display:contents} ul{display:table} div{display:inline flow} "
         "span{display:ruby} a{display:var(--d)}",
         "a div li p span ul"},
        {"p{float:left} li{position:absolute}", ""},
        {".a::before{content:'x'} p:after{content:''}", "p .a"},
        {"*::before{content:''}", "*"},
        {"svg|a::before{content:''}", "*"},
        {"*:before,*:after{box-sizing:border-box}", ""}, // no content: no box of its own
        {".a::before{content:none} .b::after{content:normal}", ""},
        {".a::after{content:var(--x)}", ".a"},
        {"li::marker{color:red}", "li"},
        {"p{all:initial}", "p"},
    };
    for (const auto& c : cases) {
        StyleFacts facts;
        std::vector<std::string> imports;
        facts.addSheet(c.css, imports);
        EXPECT_EQ(describe(facts.edgesChanged), c.edges) << c.css;
    }
    // readDeclarations() reports edges for a single declaration list: float moves the box but
    // leaves edges, display:inline changes edges, inline-block does not, and list-style inside
    // changes edges though, per the attribute table, not the box.
    EXPECT_FALSE(readDeclarations("float:left").edgesChanged);
    EXPECT_TRUE(readDeclarations("float:left").boxChanged);
    EXPECT_TRUE(readDeclarations("display:inline").edgesChanged);
    EXPECT_FALSE(readDeclarations("display:inline-block").edgesChanged);
    EXPECT_TRUE(readDeclarations("list-style:inside").edgesChanged);
}

TEST(StyleFacts, NestingTooDeepMayMeanAnything) {
    // 200 nested open blocks go past what the reader will follow, so every fact must then say it
    // may matter rather than risk missing a rule.
    std::string css;
    for (int i = 0; i < 200; ++i)
        css += ".a{";
    StyleFacts facts;
    std::vector<std::string> imports;
    facts.addSheet(css, imports);
    EXPECT_TRUE(facts.showsWhitespace.any());
    EXPECT_TRUE(facts.boxChanged.any());
    EXPECT_TRUE(facts.markersInside);
    EXPECT_TRUE(facts.emptyMatters);
}

// Each sheet numbers its own contexts; a page's facts take them all under its own numbers, and
// once 63 are taken a key that needs another holds for every element it names.
TEST(StyleFacts, ContextsOfSheetsAddUp) {
    StyleFacts first, second, page;
    std::vector<std::string> imports;
    first.addSheet(".a li{display:inline} #x p{white-space:pre}", imports);
    second.addSheet("#x li{float:left} .a pre{white-space:pre}", imports);
    page.add(first);
    page.add(second);
    // li's contexts from two sheets merge into one key that names .a and #x in page's own
    // numbering.
    EXPECT_EQ(describe(page.boxChanged, &page), "li@.a|#x");
    EXPECT_EQ(describe(page.showsWhitespace, &page), "p@#x pre@.a");
    // page.contexts maps an element to the context bits it sets. A div with classes "z a" sets
    // only the bit of class "a", which context() finds by the name "ca".
    EXPECT_EQ(page.contexts.matching("div", "z a", ""), page.context("ca"));

    std::string many;
    // 70 descendant rules, .c0 to .c69, each need their own context, more than the 63 that fit.
    for (int k = 0; k < 70; ++k)
        many += ".c" + std::to_string(k) + " li{display:inline} ";
    StyleFacts full;
    full.addSheet(many + ".c1 p{display:inline}", imports);
    EXPECT_EQ(full.contextNames.size(), 63u);
    // li shows with no suffix because its rules that found no free context hold always; p keeps
    // .c1, which got a number before the table filled.
    EXPECT_EQ(describe(full.boxChanged, &full), "li p@.c1");
    page.add(full);
    // page already held two contexts, so it takes 61 of full's and the rest hold always.
    EXPECT_EQ(page.contextNames.size(), 63u);
    // The fourth argument gives the context bits in effect; with none at all, li still matches
    // because its key holds always.
    EXPECT_TRUE(page.boxChanged.matches("li", "", "", 0));
}

// A compound keyed by an attribute alone names the elements that have it.
TEST(StyleFacts, AttributesThatKeyElements) {
    StyleFacts facts, page;
    std::vector<std::string> imports;
    // [HIDDEN] and [type=checkbox]:checked key by attribute alone. [data-x] sits in a context
    // compound, input[value] has a type to key by, and [ns|x] is namespaced, so only hidden and
    // type are kept, in lower case.
    facts.addSheet("[HIDDEN]{display:none} [type=checkbox]:checked{float:left} [data-x] li{display:inline} "
                   "input[value]{display:inline} [ns|x]{float:left}",
                   imports);
    EXPECT_EQ(joined(facts.keyAttributes), "hidden|type");
    EXPECT_EQ(describe(facts.boxChanged, &facts), "*");
    page.add(facts);
    // add() carries the attribute names over to the page.
    EXPECT_EQ(joined(page.keyAttributes), "hidden|type");
    EXPECT_TRUE(page.keysAttribute("type", false));
    // Without the cut flag the name must equal a kept one, so "typ" misses "type".
    EXPECT_FALSE(page.keysAttribute("typ", false));
    EXPECT_TRUE(page.keysAttribute("hidden", true)); // "hidden-thing" cut to its first bytes
    // data-x keys no element because it appears only in a context compound.
    EXPECT_FALSE(page.keysAttribute("data-x", true));
}

TEST(StyleFacts, SheetsAddUp) {
    StyleFacts first, second;
    std::vector<std::string> imports;
    first.addSheet("p{white-space:pre}", imports);
    second.addSheet(".a{display:inline} ul{list-style:inside} li:empty{}", imports);
    // add() merges every fact: keys, markers inside and :empty.
    first.add(second);
    EXPECT_EQ(describe(first.showsWhitespace), "p");
    EXPECT_EQ(describe(first.boxChanged), ".a");
    EXPECT_TRUE(first.markersInside);
    EXPECT_TRUE(first.emptyMatters);
    // Reading a sheet into facts that hold some keeps them.
    first.addSheet("#x{white-space:pre}", imports);
    EXPECT_EQ(describe(first.showsWhitespace), "p #x");
}

// ---------------------------------------------------------------------------------------------
// Style attributes.

struct AttributeCase {
    // Style attribute text, with whether readDeclarations() must report whitespace showing and a
    // changed box.
    const char* name;
    std::string css;
    bool shows;
    bool box;
};

// As for sheets, gtest prints the case by its name.
void PrintTo(const AttributeCase& c, std::ostream* os) {
    *os << c.name;
}

// Rows are declarations as written in a style attribute. A later declaration counts even after a
// harmless one, and !important and letter case change nothing. Custom properties and strings hide
// what looks like a declaration, and an @media block inside still counts.
const AttributeCase attributeCases[] = {
    {"Empty", "", false, false},
    {"Nothing", "color:red; margin:0", false, false},
    {"WhiteSpace", "white-space:pre", true, false},
    {"WhiteSpaceNormal", "WHITE-SPACE: NOWRAP !IMPORTANT", false, false},
    {"WhiteSpaceVar", "white-space: var(--w)", true, false},
    {"Display", "display:inline-block", false, true},
    {"DisplayBlock", "display:block; float:none; position:relative", false, false},
    {"LaterDeclarationCounts", "display:block;display:inline", false, true},
    {"Position", "position:absolute;white-space:nowrap", false, true},
    {"ListStyleInsideIsNoBox", "list-style:inside", false, false}, // but its inside: see EdgeFacts
    {"All", "all: unset", true, true},
    {"DeclarationInString", "content:';display:inline'", false, false},
    {"CustomProperty", "--x: white-space: pre", false, false},
    {"NestedMediaCounts", "@media print { white-space: pre }", true, false},
};

// Runs Read once for each row of attributeCases.
class AttributeFacts : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeFacts, Read) {
    const AttributeCase& c = GetParam();
    // readDeclarations() takes text with no selector, so its results are plain booleans, not keys.
    const DeclarationFacts facts = readDeclarations(c.css);
    EXPECT_EQ(facts.showsWhitespace, c.shows);
    EXPECT_EQ(facts.boxChanged, c.box);
}

INSTANTIATE_TEST_SUITE_P(Table, AttributeFacts, ::testing::ValuesIn(attributeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Pages.

struct PageResult {
    // Everything a scan yields, with keys and link lists held as text so they compare as strings.
    std::string shows, box, links;
    // base holds baseSeen() and unknown holds unknown() of the scanner.
    bool markers = false, empty = false, base = false, unknown = false;
    // The defaulted comparison lets EXPECT_EQ compare whole results.
    bool operator==(const PageResult&) const = default;
};

// Prints a result field by field, so a mismatch shows which fact differs.
std::ostream& operator<<(std::ostream& os, const PageResult& r) {
    return os << "{shows \"" << r.shows << "\", box \"" << r.box << "\", links \"" << r.links
              << "\", markers " << r.markers << ", empty " << r.empty << ", base " << r.base << ", unknown "
              << r.unknown << "}";
}

/// Scans `page` fed in pieces cut at `cuts` (ascending offsets).
PageResult scan(std::string_view page, const std::vector<std::size_t>& cuts) {
    // The scanner fills facts as it reads style elements; links stay in the scanner.
    StyleFacts facts;
    PageStyleScan scanner(facts);
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        // The last piece runs to the end. A 10-byte page with cuts {4} feeds bytes 0 to 3 and then
        // 4 to 9; a cut at 0 or at the size feeds one empty piece.
        const std::size_t to = i < cuts.size() ? cuts[i] : page.size();
        scanner.feed(page.data() + from, to - from);
        from = to;
    }
    // finish() comes after the last feed(), so that text still held, such as an unclosed style
    // element, is read.
    scanner.finish();
    return {describe(facts.showsWhitespace),
            describe(facts.boxChanged),
            joined(scanner.links()),
            facts.markersInside,
            facts.emptyMatters,
            scanner.baseSeen(),
            scanner.unknown()};
}

struct PageCase {
    const char* name;
    std::string html;
    PageResult expected;
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name;
}

// A result with only the shown keys set; box, links and flags keep their defaults.
PageResult shows(std::string keys) {
    PageResult r;
    r.shows = std::move(keys);
    return r;
}
// A result with only the links set.
PageResult links(std::string joinedLinks) {
    PageResult r;
    r.links = std::move(joinedLinks);
    return r;
}
// A result marked unknown, holding the keys that were still read around the unread part.
PageResult unknown(std::string keys = "") {
    PageResult r;
    r.shows = std::move(keys);
    r.unknown = true;
    return r;
}

// A rule that shows whitespace in p. Cases use it for style that must be read, and li rules for
// style that must stay hidden.
const std::string preRule = "p{white-space:pre}";

// Rows feed HTML to PageStyleScan. Style content runs to an end tag named style in any case and
// followed by a name-ending character. The type must be absent, empty or text/css once references
// are decoded, and the first type attribute wins. Comments, raw text elements and quoted values
// hide what looks like a style tag. Inside svg or math, style content is markup, so references are
// decoded, and tags or a title make the result unknown. So does noscript wherever its two readings
// differ.
const PageCase pageCases[] = {
    // Style elements.
    {"Style", "<p>a<style>" + preRule + "</style>b", shows("p")},
    {"StyleEndTagAnyCase", "<STYLE>" + preRule + "</StYlE >x<style>li{white-space:pre}</style/>",
     shows("li p")},
    {"StyleEndNeedsNameEnd",
     "<style>a::after{content:'</styles>'} " + preRule + "</style>",
     {"p", "", "", false, false, false, false}},
    {"StyleTypes",
     "<style type=\"TEXT/CSS \">p{white-space:pre}</style><style type=''>li{white-space:pre}</style>"
     "<style type>ul{white-space:pre}</style><style type=text/css>pre{white-space:pre}</style>"
     "<style type=\"text&#47;css\">.a{white-space:pre}</style>",
     shows("li p pre ul .a")},
    {"StyleOtherType",
     "<style type=\"text/less\">" + preRule + "</style><style type=\"text/css;x\">" + preRule + "</style>",
     shows("")},
    {"FirstTypeAttributeCounts", "<style TYPE=\"text/plain\" type=\"text/css\">" + preRule + "</style>",
     shows("")},
    {"StyleImports", "<style>@import \"x.css\"; p{}</style><link rel=stylesheet href=y.css>",
     links("x.css|y.css")},
    {"StyleFactsKinds",
     "<style>ul{list-style:inside} p:empty{} .a::marker{content:''}</style>",
     {"", ".a", "", true, true, false, false}},
    {"StyleOpenAtEnd", "<style>" + preRule + "</sty", shows("p")},
    {"EndTagAttributesRead", "<style>" + preRule + "</style foo=\">\"><style>li{white-space:pre}</style>",
     shows("li p")},
    // Links.
    {"LinkRelTokens",
     "<link rel=\"alternate StyleSheet\" href=\"a.css\"><link rel=\"icon\" href=\"i.png\">"
     "<link rel=\"stylesheets\" href=\"no.css\"><LINK REL=stylesheet HREF='b.css?x=1&amp;y=2&z=3'>"
     "<link\trel=\"\tstylesheet\n\"\thref=\" c.css \"/>",
     links("a.css|b.css?x=1&y=2&z=3|c.css")},
    {"LinkFirstAttributeCounts",
     "<link rel=stylesheet href=a.css href=b.css><link rel=icon rel=stylesheet href=c.css>", links("a.css")},
    {"LinkWithoutHref", "<link rel=stylesheet><link rel=stylesheet href>", links("")},
    {"LinkReferences", "<link rel=\"style&#115;heet\" href=\"&#97;&#x2E;css\">", links("a.css")},
    {"LinkUnknownReference", "<link rel=stylesheet href=\"caf&eacute;.css\">", unknown()},
    {"LinkEndTagIsNoLink", "</link rel=stylesheet href=a.css>", links("")},
    // Tags and comments.
    {"QuotedGreaterThan", "<div title=\"a>b <style>li{}\" class='>'><style>" + preRule + "</style>",
     shows("p")},
    // A tag whose attributes do not matter is passed over to its end: only a quote after "=" (and
    // whitespace) that ends a name opens a value, where ">" ends nothing.
    {"QuotesInNames", "<div a\"b='>'<style>li{white-space:pre}</style><style>" + preRule + "</style>",
     shows("p")},
    {"EqualsStartsName", "<div =\">\"<style>li{white-space:pre}</style>", shows("li")},
    {"SlashBeforeEquals", "<div a/=\">\" <style>li{white-space:pre}</style>", shows("li")},
    {"QuoteInUnquotedValue", "<div a=b\">\" <style>li{white-space:pre}</style>", shows("li")},
    {"SpacedValues", "<div a =\t\"x>y\" b= '>'\n/ c=\">\"/><style>li{white-space:pre}</style><b c=d></b\n>",
     shows("li")},
    {"EndTagValues", "</div title=\"<style>li{white-space:pre}</style>\" a=b><style>" + preRule + "</style>",
     shows("p")},
    {"LongNames", "<a-name-longer-than-any-kept x='>'><style>" + preRule + "</style>", shows("p")},
    // "<" in an unquoted value is part of it.
    {"UnquotedValue", "<div title=a<style>li{white-space:pre}</style><style>" + preRule + "</style>",
     shows("p")},
    {"LessThanInText", "a < b <3 <style>" + preRule + "</style>", shows("p")},
    {"CommentHidesStyle", "<!-- <style>li{white-space:pre}</style> --><style>" + preRule + "</style>",
     shows("p")},
    {"CommentDashes", "<!-- a -- b --- <style>li{white-space:pre}</style> ---><style>" + preRule + "</style>",
     shows("p")},
    {"AbruptComments", "<!--><style>" + preRule + "</style><!---><style>li{white-space:pre}</style>",
     shows("li p")},
    {"CommentEndBang", "<!-- a --!><style>" + preRule + "</style>", shows("p")},
    {"CommentUnclosed", "<!-- <style>" + preRule + "</style>", shows("")},
    {"BogusComments",
     "<!DOCTYPE html><? x ></ x><![CDATA[ <style>li{white-space:pre}</style><style>" + preRule + "</style>",
     shows("p")},
    {"Base", "<base href=\"/x/\">", {"", "", "", false, false, true, false}},
    {"NotBase", "<basefont><base-x></base>", shows("")},
    // Raw text hides what looks like tags.
    {"Script", "<script>var s=\"<style>li{white-space:pre}</style>\"</script><style>" + preRule + "</style>",
     shows("p")},
    {"ScriptEndTagAnyCase", "<script>x</SCRIPT\t><style>" + preRule + "</style>", shows("p")},
    {"ScriptEndNeedsNameEnd", "<script>\"</scripts><style>li{white-space:pre}</style>\"</script>", shows("")},
    {"ScriptEscapedEnds", "<script><!-- </script><style>" + preRule + "</style>", shows("p")},
    {"ScriptDoubleEscaped",
     "<script><!--<script></script><style>li{white-space:pre}</style>--></script><style>" + preRule +
         "</style>",
     shows("p")},
    {"ScriptEscapeClosed", "<script><!-- a --> </script><style>" + preRule + "</style>", shows("p")},
    {"Textarea", "<textarea><style>li{white-space:pre}</style></textarea><style>" + preRule + "</style>",
     shows("p")},
    {"Title", "<title><style>li{white-space:pre}</style></title><style>" + preRule + "</style>", shows("p")},
    {"Xmp", "<xmp><style>li{white-space:pre}</style></xmp><style>" + preRule + "</style>", shows("p")},
    {"Iframe", "<iframe><style>li{white-space:pre}</style></iframe><style>" + preRule + "</style>",
     shows("p")},
    {"Noembed", "<noembed><style>li{white-space:pre}</style></noembed><style>" + preRule + "</style>",
     shows("p")},
    {"Noframes", "<noframes><style>li{white-space:pre}</style></noframes><style>" + preRule + "</style>",
     shows("p")},
    {"StyleHidesComment", "<style>/* <!-- */</style><style>" + preRule + "</style>", shows("p")},
    {"Plaintext", "<plaintext><style>" + preRule + "</style>", shows("")},
    // Read as markup all the same.
    {"Template", "<template><style>" + preRule + "</style></template>", shows("p")},
    {"Noscript", "<noscript><style>" + preRule + "</style></noscript><style>li{white-space:pre}</style>",
     shows("li p")},
    {"NoscriptReadingsPart", "<noscript><!-- </noscript><style>" + preRule + "</style> -->", unknown()},
    {"NoscriptStyleReadingsPart", "<noscript><style></noscript>" + preRule + "</style>", unknown("p")},
    // SVG and MathML, where a parser reads these elements' content as markup.
    {"SvgStyle", "<svg><style>.a{display:inline}</style></svg>", {"", ".a", "", false, false, false, false}},
    {"SvgStyleCdata",
     "<svg><style><![CDATA[ .a{display:inline} ]]></style></svg>",
     {"", ".a", "", false, false, false, false}},
    {"SvgStyleReference", "<svg><style>i &gt; .a{white-space:pre}</style></svg>", shows(".a")},
    {"SvgStyleTag", "<svg><style>.a{}<b></b></style></svg>", unknown()},
    {"SvgTitle", "<svg><title><style>" + preRule + "</style></title></svg>", unknown()},
    {"SvgScriptWithoutTags", "<math><script>var a = 1;</script></math>", shows("")},
    {"SvgClosed", "<svg></svg><title><b></title>", shows("")},
    {"SvgSelfClosing", "<svg/><title><b></title>", shows("")},
    {"SelectTitle", "<select><title><style>" + preRule + "</style></title></select>", unknown()},
    {"SelectStyle", "<select><style>" + preRule + "</style></select><title><b></title>", shows("p")},
};

// Runs each page row whole, then with one cut at every offset, then byte by byte.
class PageScan : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageScan, WholeAndCutAnywhere) {
    const PageCase& c = GetParam();
    EXPECT_EQ(scan(c.html, {}), c.expected) << "whole";
    // Offsets 0 and the size give an empty first or last piece, which must change nothing.
    for (std::size_t cut = 0; cut <= c.html.size(); ++cut)
        EXPECT_EQ(scan(c.html, {cut}), c.expected) << "cut at " << cut;
    std::vector<std::size_t> everyByte;
    // The byte-by-byte run skips 0 and the size, so none of its pieces is empty.
    for (std::size_t cut = 1; cut < c.html.size(); ++cut)
        everyByte.push_back(cut);
    EXPECT_EQ(scan(c.html, everyByte), c.expected) << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(Table, PageScan, ::testing::ValuesIn(pageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A style element's content is read only up to sheetLimit bytes.
TEST(PageScan, StyleLongerThanTheLimitIsUnknown) {
    // Content of exactly the limit is read; one byte more is not.
    const std::string blank(PageStyleScan::sheetLimit - preRule.size(), ' ');
    const std::string fits = "<style>" + blank + preRule + "</style><style>li{white-space:pre}</style>";
    // The cut falls inside the long content, so the limit must count bytes across feed() calls,
    // not per piece.
    const PageResult read = scan(fits, {fits.size() / 2});
    EXPECT_FALSE(read.unknown);
    EXPECT_EQ(read.shows, "li p");
    // One extra leading space makes the content sheetLimit + 1 bytes.
    const std::string tooLong = "<style> " + blank + preRule + "</style><style>li{white-space:pre}</style>";
    const PageResult notRead = scan(tooLong, {tooLong.size() / 2});
    EXPECT_TRUE(notRead.unknown);
    EXPECT_EQ(notRead.shows, "li"); // the scan goes on after it
}

} // namespace

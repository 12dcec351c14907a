/*
 * Tests minifyCss through a helper that gives it an output buffer exactly as long as the input,
 * plus one guard byte. A table of named cases pins one rule each; an empty expectation means the
 * input must come back byte for byte. A property test builds random token soup and checks each
 * output against a small tokenizer written here. The output must be no longer than the input,
 * unchanged by a second pass, and must still tokenize. It must also keep every meaningful token in
 * order, changing only whitespace, comments and semicolons that may go. A last test checks that a
 * large sheet minifies to its rules' results laid end to end.
 */
#include "crunch/CssMinify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace shrinkle::crunch;

namespace {

// Returns the minified text and fails the running test if the reported size exceeds the input or
// if the guard byte at index input.size() was overwritten.
std::string minify(std::string_view input, CssKind kind = CssKind::Sheet) {
    // The output buffer is exactly as long as the input, as the interface promises is enough;
    // a guard byte after it shows a write past the end.
    std::string out(input.size() + 1, '\x7f');
    const std::size_t size = minifyCss(input.data(), input.size(), out.data(), kind);
    EXPECT_LE(size, input.size());
    EXPECT_EQ(out.back(), '\x7f') << "written past the end";
    // std::min keeps the string within the input's length even when the reported size is too
    // large, so the caller's comparison still runs after the EXPECT_LE above has failed.
    out.resize(std::min(size, input.size()));
    return out;
}

// ---------------------------------------------------------------------------------------------
// The rules, one case each.

struct Case {
    const char* name;
    // Sheet reads a whole style sheet; Declarations, aliased as attribute below, reads the inside
    // of a style attribute with no selector or braces around it.
    CssKind kind;
    std::string input;
    std::string expected; // empty: the input, copied whole
};

// gtest calls PrintTo to show a parameter in failure output; printing only the name keeps long or
// binary inputs out of the report.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Short aliases keep each table row on one line.
constexpr CssKind sheet = CssKind::Sheet;
constexpr CssKind attribute = CssKind::Declarations;

// Each row gives a name, a kind, an input and an expected output. The rows with an empty
// expectation must come back unchanged: bytes that are not UTF-8, a NUL, bad or unclosed strings
// and urls, an unclosed comment, a misplaced @charset, unpaired brackets, and 300 nested
// parentheses.
const Case cases[] = {
    // Whitespace.
    {"SpaceAroundPunctuationGoes", sheet, "a { color : red ; }", "a{color:red}"},
    {"SpaceAtStartAndEndGoes", sheet, " \n\t a{b:c}\r\n ", "a{b:c}"},
    {"RunBecomesOneSpace", sheet, "a{margin:1px \t\n\f 2px}", "a{margin:1px 2px}"},
    {"DescendantCombinatorStays", sheet, "div \n p{b:c}", "div p{b:c}"},
    {"SpaceBeforePseudoClassStays", sheet, "a :hover {b:c}", "a :hover{b:c}"},
    {"ColonInSelectorKeepsSpace", sheet, "a: b{c:d}", "a: b{c:d}"},
    {"CommasLoseSpace", sheet, "a , b {font-family : x , y}", "a,b{font-family:x,y}"},
    {"CombinatorsLoseSpace", sheet, "a > b ~ c{}", "a>b~c{}"},
    {"PlusCombinatorKeepsSpace", sheet, "a + b{}", "a + b{}"},
    {"GreaterAfterDashKeepsSpaceBefore", sheet, "a-- > b{}", "a-- >b{}"},
    {"TildeInBracketsKeepsSpace", sheet, "[ a ~= b ]{}", "[a ~= b]{}"},
    {"GreaterInValueKeepsSpace", sheet, "a{b:c > d}", "a{b:c > d}"},
    {"SpaceAfterBracketStays", sheet, "[a] b{}", "[a] b{}"},
    {"SpaceAfterParenStays", sheet, ":is(a) b{}", ":is(a) b{}"},
    {"SpaceInsideParensGoes", sheet, ":not( a ){}", ":not(a){}"},
    {"SpaceBeforeParenStays", sheet, "@media screen and (max-width:100px){}",
     "@media screen and (max-width:100px){}"},
    {"MediaQueryAsWritten", sheet, "@media  screen  and ( max-width : 100px ) { a { b : c } }",
     "@media  screen  and ( max-width : 100px ){a{b:c}}"},
    {"SupportsAsWritten", sheet, "@supports (--f( a , b )) /* x */ { a { b : c } }",
     "@supports (--f( a , b )) /* x */{a{b:c}}"},
    {"ScopePreludeMadeSmall", sheet, "@scope ( .a ) to ( .b ) { c { d : e } }",
     "@scope (.a) to (.b){c{d:e}}"},
    {"CalcOperatorsKeepSpace", sheet, "a{width:calc( 1px + 2px )}", "a{width:calc(1px + 2px)}"},
    {"CalcMinusKeepsSpace", sheet, "a{width:calc(1px - -2px)}", "a{width:calc(1px - -2px)}"},
    {"ImportantLosesSpace", sheet, "a{b:c !important ;}", "a{b:c!important}"},
    {"OtherBangKeepsSpace", sheet, "a{b:c !ie}", "a{b:c !ie}"},
    {"SecondColonKeepsSpace", sheet, "a{b : c : d}", "a{b:c : d}"},
    {"ColonInsideValueFunctionKeepsSpace", sheet, "a{b:f(x : y)}", "a{b:f(x : y)}"},
    // Semicolons.
    {"LastSemicolonGoes", sheet, "a{b:c;}", "a{b:c}"},
    {"AllTrailingSemicolonsGo", sheet, "a{b:c; ; ;}", "a{b:c}"},
    {"InnerDoubleSemicolonStays", sheet, "a{b:c;;d:e}", "a{b:c;;d:e}"},
    {"SemicolonBeforeKeptCommentStays", sheet, "a{b:c;/*! k */}", "a{b:c;/*! k */}"},
    {"AtRuleSemicolonStays", sheet, "@layer a , b ; c{}", "@layer a,b;c{}"},
    {"TopLevelSemicolonIsSelector", sheet, "; a{}", ";a{}"},
    // Comments.
    {"CommentGoes", sheet, "a{b:c/* x */}", "a{b:c}"},
    {"CommentBetweenSpacesGoes", sheet, "a /* x */ b{}", "a b{}"},
    {"CommentNextToBraceGoes", sheet, "a/* x */{/* y */b:c}", "a{b:c}"},
    {"CommentNextToColonGoes", sheet, "a{b/* x */:/* y */c}", "a{b:c}"},
    {"CommentInsideParensGoes", sheet, "a{b:f(/* x */1/* y */)}", "a{b:f(1)}"},
    {"CommentAfterStringGoes", sheet, "a{b:\"x\"/* y */c}", "a{b:\"x\"c}"},
    {"CommentAfterStarGoes", sheet, "*/* x */a{}", "*a{}"},
    {"KeptCommentStays", sheet, "/*! (c) */\na{}/*!x*/", "/*! (c) */ a{}/*!x*/"},
    {"CommentInStringStays", sheet, "a{content:\"/* x */\"}", "a{content:\"/* x */\"}"},
    {"IdentsKeepSeparator", sheet, "a/* x */b{}", "a/**/b{}"},
    {"NumberAndUnitKeepSeparator", sheet, "a{b:1/* x */px}", "a{b:1/**/px}"},
    {"NumberAndDotKeepSeparator", sheet, "a{b:1/* x */.5}", "a{b:1/**/.5}"},
    {"IdentAndParenKeepSeparator", sheet, "a{b:a/* x */(1)}", "a{b:a/**/(1)}"},
    {"DashesKeepSeparator", sheet, "a{b:-/* x */-}", "a{b:-/**/-}"},
    {"HashKeepsSeparator", sheet, "#/* x */x{}", "#/**/x{}"},
    {"AtKeepsSeparator", sheet, "a{b:@/* x */c}", "a{b:@/**/c}"},
    {"SlashAndStarKeepSeparator", sheet, "a{b:1//* x */*2}", "a{b:1//**/*2}"},
    {"NoCdoFromJoin", sheet, "a{b:<!/* x */--c}", "a{b:<!/**/--c}"},
    // "<!--" and "-->" around an old page's sheet are tokens: kept, and never joined into a name.
    {"CdoAndCdc", sheet, "<!--\n a { b : c }\n-->", "<!-- a{b:c}-->"},
    {"CdcAfterName", sheet, "a { b : c -->}", "a{b:c -->}"},
    {"CommentsInARowBecomeOne", sheet, "a/* x *//* y */b{}", "a/**/b{}"},
    // Strings, escapes, urls.
    {"StringWithSemicolonAndBrace", sheet, "a { content : \"/* ; } { \" ; }", "a{content:\"/* ; } { \"}"},
    {"EscapedSemicolon", sheet, "a\\;b { c : d\\;e ; }", "a\\;b{c:d\\;e}"},
    {"EscapedSpaceKeepsOneMore", sheet, "a{font-family:a\\   b}", "a{font-family:a\\  b}"},
    {"EscapedBrace", sheet, ".a\\{b { c : d }", ".a\\{b{c:d}"},
    {"HexEscapeEatsOneSpace", sheet, ".\\31   b{}", ".\\31  b{}"},
    {"StringLineContinuation", sheet, "a{b:\"x\\\ny\" }", "a{b:\"x\\\ny\"}"},
    {"UnquotedUrlStaysWhole", sheet, "a { b : url( x/**/y ) }", "a{b:url( x/**/y )}"},
    {"Utf8NamesAndStrings", sheet, "\xc3\xa9t\xc3\xa9 { content : \"\xe2\x82\xac\" ; }",
     "\xc3\xa9t\xc3\xa9{content:\"\xe2\x82\xac\"}"},
    {"QuotedUrlIsAFunction", sheet, "a{b:url( \"x\" )}", "a{b:url(\"x\")}"},
    // Custom properties and values a browser keeps as written.
    {"CustomPropertyAsWritten", sheet, "a{--x : { a : b } ; y : z ;}", "a{--x : { a : b } ;y:z}"},
    {"CustomPropertyKeepsComments", sheet, "a{--x: a /* c */ b}", "a{--x: a /* c */ b}"},
    {"VarValueAsWritten", sheet, "a{ color : var( --x ) ; }", "a{color : var( --x )}"},
    {"InitialValueAsWritten", sheet, "@property --x { syntax : '*' ; initial-value : a  ,  b ; }",
     "@property --x{syntax:'*';initial-value : a  ,  b}"},
    {"KeptCommentBeforeCustomProperty", sheet, "a { /*! k */ --v : a /* c */ b }",
     "a{/*! k */ --v : a /* c */ b }"},
    {"KeptCommentBeforeSelector", sheet, "/*! k */ a { b : c }", "/*! k */ a{b:c}"},
    {"EscapedNameAsWritten", sheet, "a{\\2d-x : a  b}", "a{\\2d-x : a  b}"},
    // Nested rules.
    {"NestedRule", sheet, "a { b: c { d : e } }", "a{b: c{d:e}}"},
    {"DeclarationNotNested", sheet, "a{b: c;}", "a{b:c}"},
    {"NestedRuleThenDeclaration", sheet, "a{b: c{d:e} f : g}", "a{b: c{d:e}f:g}"},
    {"NestedAmpersand", sheet, "a { & > b { c : d } }", "a{&>b{c:d}}"},
    {"NestedMediaHoldsDeclarations", sheet, "a{color:red; @media (x:1) { color : blue ; } }",
     "a{color:red;@media (x:1){color:blue}}"},
    // At-rules.
    {"UnknownAtRuleAsWritten", sheet, "@foo  bar { x  :  y }  a { }", "@foo  bar { x  :  y }a{}"},
    {"UnknownStatementAsWritten", sheet, "@import  url(x)  screen ; a { }", "@import  url(x)  screen ;a{}"},
    {"UnknownInsideStyleRule", sheet, "a{ @foo x : y ; b : c }", "a{@foo x : y ;b:c}"},
    {"EscapedAtNameIsUnknown", sheet, "@\\6d edia x { a : b }", "@\\6d edia x { a : b }"},
    {"Keyframes", sheet, "@keyframes k { from { a : b ; } 50% { c : d } }",
     "@keyframes k{from{a:b}50%{c:d}}"},
    {"FontFace", sheet, "@font-face { font-family : x ; }", "@font-face{font-family:x}"},
    {"SupportsInsideMedia", sheet, "@media print { @supports (a:b) { c { d : e } } }",
     "@media print{@supports (a:b){c{d:e}}}"},
    {"CharsetKeptAsWritten", sheet, "@charset \"utf-8\";  a { }", "@charset \"utf-8\";a{}"},
    // A style attribute.
    {"AttributeTrailingSemicolonGoes", attribute, " color : red ; ", "color:red"},
    {"AttributeImportant", attribute, "color: red  !important", "color:red!important"},
    {"AttributeCustomProperty", attribute, "a:b ; --c : d ;", "a:b;--c : d "},
    // Copied whole.
    {"ShiftJisTrailBackslash", sheet, "a { content : \"\x82\x5c\" }", ""},
    {"Latin1", sheet, "a { content : \"\xe9\" }", ""},
    {"Utf8CutAtTheEnd", sheet, "a { b : c } \xe2\x82", ""},
    {"Utf8Surrogate", sheet, "a { content : \"\xed\xa0\x80\" }", ""},
    {"OverlongUtf8", sheet, "a { content : \"\xc0\xaf\" }", ""},
    {"Nul", sheet, std::string("a { b : c\0 }", 12), ""},
    {"BadString", sheet, "a { b : \"x\ny\" }", ""},
    {"BadUrl", sheet, "a { b : url(x y) }", ""},
    {"QuoteInUrl", sheet, "a { b : url(x\"y) }", ""},
    {"UnclosedComment", sheet, "a { } /* x", ""},
    {"UnclosedString", sheet, "a { b : \"x", ""},
    {"UnclosedUrl", sheet, "a { b : url(x", ""},
    {"BackslashBeforeNewline", sheet, "a { b : c\\\n }", ""},
    {"BackslashAtEnd", sheet, "a { } \\", ""},
    {"CharsetLater", sheet, "a { }  @charset \"x\";", ""},
    {"CharsetAfterSpace", sheet, " @charset \"x\"; a { }", ""},
    {"CharsetNotExact", sheet, "@CHARSET \"x\"; a { }", ""},
    {"StyleEndCreated", sheet, "<//**/style { }", ""},
    {"UnclosedBlock", sheet, "a { b : c ", ""},
    {"StrayCloser", sheet, "a { b : c } } ", ""},
    {"MismatchedBrackets", sheet, "a { b : f( ] ) }", ""},
    {"TooDeep", sheet, "a { b : " + std::string(300, '(') + std::string(300, ')') + " }", ""},
    {"EscapedFunctionName", sheet, "a { b : u\\72l( x ) }", ""},
    {"AttributeNotUtf8", attribute, "font-family : \"\x93\x5c\"", ""},
};

class CssRules : public ::testing::TestWithParam<Case> {};

TEST_P(CssRules, MinifiesAsExpected) {
    const Case& c = GetParam();
    const std::string expected = c.expected.empty() ? c.input : c.expected;
    // The attribute rows show Declarations input minified as bare declarations, for example "
    // color : red ; " becoming "color:red".
    EXPECT_EQ(minify(c.input, c.kind), expected);
}

// The generator makes each row's name its test name, so names must be unique and made of letters,
// digits and underscores, as gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Table, CssRules, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A one-byte buffer whose byte must stay 'x' shows that zero-length input returns 0 and writes
// nothing at all.
TEST(CssMinify, EmptyInputWritesNothing) {
    char out[1] = {'x'};
    EXPECT_EQ(minifyCss("", 0, out, CssKind::Sheet), 0u);
    EXPECT_EQ(out[0], 'x');
}

// ---------------------------------------------------------------------------------------------
// Properties over random token soup, checked against a plain tokenizer of the test's own.

/// A token as the reference reads it: a kind and its bytes. Kinds: ' ' whitespace, 'c' a comment,
/// 'k' a "/*!" comment, 's' string, 'u' url, 'i' ident, 'f' function, '@' at-keyword, '#' hash, 'n'
/// number (with unit or %), 'd' delim, 'x' CDO or CDC, and the punctuation's own character.
struct RefToken {
    // One of the kinds listed above; solids adds '$' for the end of input, which this tokenizer
    // never produces.
    char kind;
    std::string text;
};

// Needed both for EXPECT_EQ on token vectors and for check's token-by-token comparison.
bool operator==(const RefToken& a, const RefToken& b) {
    return a.kind == b.kind && a.text == b.text;
}

// Lets gtest print a token as kind[text], for example i[a], when vectors differ.
std::ostream& operator<<(std::ostream& os, const RefToken& t) {
    return os << t.kind << '[' << t.text << ']';
}

/// CSS Syntax Level 3 section 4, for ASCII input; nothing when the input has a bad string or url,
/// an unclosed comment, string or url, a "\" before a newline or the end, or blocks that
/// do not pair up.
std::optional<std::vector<RefToken>> referenceTokens(std::string_view s) {
    std::vector<RefToken> out;
    std::string open; // the closers the open blocks wait for
    std::size_t i = 0;
    // Lookahead past the end reads '\0', which is not whitespace, a digit, a hex digit or a name
    // byte, so every run stops at the end without its own bounds check.
    auto at = [&](std::size_t k) -> char { return k < s.size() ? s[k] : '\0'; };
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    // CR LF is treated as one newline only where it matters, in escapes and string continuations
    // below.
    auto newline = [](char c) { return c == '\n' || c == '\r' || c == '\f'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto hex = [&](char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    auto nameStart = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    auto nameChar = [&](char c) { return nameStart(c) || digit(c) || c == '-'; };
    // A backslash starts an escape only when another byte follows and that byte is not a newline;
    // a trailing "\" or "\" before a line break is not an escape.
    auto escape = [&](std::size_t k) { return at(k) == '\\' && k + 1 < s.size() && !newline(at(k + 1)); };
    // A "-" starts an ident when a name start, a second "-" or an escape follows, so "-x" and
    // "--v" are idents but "-2" is not; numbers are tried first in the loop anyway.
    auto identStart = [&](std::size_t k) {
        if (at(k) == '-')
            return nameStart(at(k + 1)) || at(k + 1) == '-' || escape(k + 1);
        return nameStart(at(k)) || escape(k);
    };
    // Allows one sign, then a digit, or a "." followed by a digit: "+.5" and "-2" start numbers,
    // "-." and "." alone do not.
    auto numberStart = [&](std::size_t k) {
        if (at(k) == '+' || at(k) == '-')
            ++k;
        return digit(at(k)) || (at(k) == '.' && digit(at(k + 1)));
    };
    // A hex escape takes at most six hex digits and then one whitespace, with CR LF counting as
    // one; any other escape takes exactly one byte. For example "\31 x" leaves k at the "x".
    auto skipEscape = [&](std::size_t& k) { // k at the "\"
        ++k;
        if (hex(at(k))) {
            for (int n = 0; n < 6 && hex(at(k)); ++n)
                ++k;
            if (at(k) == '\r' && at(k + 1) == '\n')
                k += 2;
            else if (space(at(k)))
                ++k;
        } else {
            ++k;
        }
    };
    auto skipName = [&](std::size_t& k) {
        for (;;) {
            if (nameChar(at(k)) && k < s.size())
                ++k;
            else if (escape(k))
                skipEscape(k);
            else
                return;
        }
    };
    // Each pass reads one token from start to i and appends it at the bottom of the loop; a
    // failing check returns nothing at once.
    while (i < s.size()) {
        const std::size_t start = i;
        const char c = s[i];
        // Anything not matched below, such as ">" or "*", stays a one-byte delim.
        char kind = 'd';
        if (space(c)) {
            while (i < s.size() && space(s[i]))
                ++i;
            kind = ' ';
        } else if (c == '/' && at(i + 1) == '*') {
            const std::size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos)
                return std::nullopt;
            kind = at(i + 2) == '!' ? 'k' : 'c';
            i = end + 2;
        } else if (c == '"' || c == '\'') {
            // An unescaped newline or the end of input inside the string fails the read; the loop
            // stops at the matching quote.
            for (++i;; ++i) {
                if (i >= s.size() || newline(s[i]))
                    return std::nullopt;
                if (s[i] == c)
                    break;
                if (s[i] == '\\') {
                    if (i + 1 >= s.size())
                        return std::nullopt;
                    // A backslash before CR LF skips both bytes and a backslash before another
                    // newline skips one; the loop's ++i then steps past the last of them as a line
                    // continuation.
                    if (s[i + 1] == '\r' && at(i + 2) == '\n')
                        i += 2;
                    else if (newline(s[i + 1]))
                        ++i;
                    else {
                        // skipEscape leaves i just past the escape, so the --i cancels the loop's
                        // ++i and the next byte is still checked.
                        skipEscape(i);
                        --i;
                    }
                }
            }
            // Steps past the closing quote so it belongs to the string token.
            ++i;
            kind = 's';
        } else if (numberStart(i)) {
            if (c == '+' || c == '-')
                ++i;
            while (digit(at(i)))
                ++i;
            if (at(i) == '.' && digit(at(i + 1)))
                for (++i; digit(at(i));)
                    ++i;
            // An "e" counts as an exponent only when a digit, or a sign and a digit, follows. So
            // "1e3" is one number, and "1em" is "1" with the unit "em". i += 2 steps over the "e"
            // and the sign or first digit.
            if ((at(i) == 'e' || at(i) == 'E') &&
                (digit(at(i + 1)) || ((at(i + 1) == '+' || at(i + 1) == '-') && digit(at(i + 2)))))
                for (i += 2; digit(at(i));)
                    ++i;
            // A unit is read as a name, as in "10px" or ".5em"; otherwise a "%" directly after
            // ends the number, as in "50%".
            if (identStart(i))
                skipName(i);
            else if (at(i) == '%')
                ++i;
            kind = 'n';
        } else if (s.substr(i, 4) == "<!--" || s.substr(i, 3) == "-->") {
            i += s[i] == '<' ? 4 : 3;
            kind = 'x';
        } else if (identStart(i)) {
            skipName(i);
            kind = 'i';
            // An ident directly followed by "(" is a function token.
            if (at(i) == '(') {
                ++i;
                kind = 'f';
                std::string lowered(s.substr(start, 3));
                for (char& x : lowered)
                    x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
                std::size_t k = i;
                while (space(at(k)))
                    ++k;
                // The name must be exactly "url" in any case: i - start counts the "(" too, so
                // "u\72l(" is a plain function. A quote after the spaces makes url( "x" ) a
                // function as well, so only unquoted urls are read whole here.
                if (i - start == 4 && lowered == "url" && at(k) != '"' && at(k) != '\'') {
                    // An unquoted url, to its ")".
                    for (i = k;; ++i) {
                        if (i >= s.size())
                            return std::nullopt;
                        const char u = s[i];
                        if (u == ')')
                            break;
                        if (space(u)) {
                            while (space(at(i)))
                                ++i;
                            if (at(i) != ')')
                                return std::nullopt;
                            break;
                        }
                        // Quotes, "(" and control bytes, including DEL, are not allowed in an
                        // unquoted url.
                        if (u == '"' || u == '\'' || u == '(' || (static_cast<unsigned char>(u) < 0x20) ||
                            u == 0x7f)
                            return std::nullopt;
                        if (u == '\\') {
                            if (!escape(i))
                                return std::nullopt;
                            skipEscape(i);
                            --i;
                        }
                    }
                    ++i;
                    kind = 'u';
                } else {
                    // A function opens a block that only ")" may close.
                    open.push_back(')');
                }
            }
        } else if (c == '@' && identStart(i + 1)) {
            ++i;
            skipName(i);
            kind = '@';
        } else if (c == '#' && (nameChar(at(i + 1)) || escape(i + 1))) {
            ++i;
            skipName(i);
            kind = '#';
        } else if (c == '\\') {
            return std::nullopt; // an escape would have started an ident
        } else {
            ++i;
            // These nine bytes are their own kind; every other leftover byte stays 'd'.
            const std::string_view punctuation = "{}()[];:,";
            if (punctuation.find(c) != std::string_view::npos)
                kind = c;
            // Pushes the closer each opener expects. A closer must match the top of the stack, so
            // "f( ]" fails before its ")" is even read.
            if (c == '{' || c == '(' || c == '[')
                open.push_back(c == '{' ? '}' : c == '(' ? ')' : ']');
            if (c == '}' || c == ')' || c == ']') {
                if (open.empty() || open.back() != c)
                    return std::nullopt;
                open.pop_back();
            }
        }
        out.push_back({kind, std::string(s.substr(start, i - start))});
    }
    // Blocks still open at the end make the input one that does not tokenize.
    if (!open.empty())
        return std::nullopt;
    return out;
}

/// The tokens that carry meaning, each with the whitespace and comments (but "/*!" ones) between it
/// and the one before.
struct Solid {
    RefToken token;
    // Empty when the token directly follows the one before.
    std::vector<RefToken> between;
};

std::vector<Solid> solids(const std::vector<RefToken>& tokens) {
    std::vector<Solid> out;
    Solid next;
    for (const RefToken& t : tokens) {
        if (t.kind == ' ' || t.kind == 'c') {
            next.between.push_back(t);
            continue;
        }
        next.token = t;
        out.push_back(next);
        next = {};
    }
    // The '$' end token carries any trailing whitespace. It also lets check scan past a run of ";"
    // without a bounds test, since '$' is always last.
    next.token = {'$', ""}; // the end
    out.push_back(next);
    return out;
}

/// Pieces of plausible CSS, a few of them broken.
const char* const pieces[] = {
    "a",
    "b",
    "color",
    "div",
    "-x",
    "--v",
    "--",
    "b\\;c",
    "\\31 x",
    "x\\ y",
    "\xc3\xa9t\xc3\xa9",
    "important",
    "1",
    "1.5",
    "-2",
    "+.5",
    "1e3",
    "10px",
    "50%",
    "0",
    ".5em",
    "\"a\"",
    "'b;c'",
    "\"/* x */\"",
    "\"a\\\"b\"",
    "\"}{\"",
    "url(x.png)",
    "url( y )",
    "url(\"z\")",
    "/* c */",
    "/**/",
    "/*! k */",
    "/* a;b{ */",
    " ",
    "  ",
    "\n",
    "\t ",
    " \r\n ",
    ";",
    ":",
    ",",
    ";",
    ":",
    " : ",
    " ; ",
    ">",
    "~",
    "+",
    "-",
    "*",
    "/",
    "!",
    ".",
    "#",
    "@",
    "=",
    "|",
    "&",
    "%",
    "#fff",
    "#a-b",
    "@media",
    "@foo",
    "@font-face",
    "@keyframes",
    "@supports",
    "@layer",
    "@page",
    "!important",
    " !important",
    // Broken now and then.
    "\"",
    "\\",
    "url(a b)",
    "/*",
    "<!--",
    "-->",
};

// Openers and closers are matched by index: "calc(" and "var(" close with ")", like "(".
constexpr int openerCount = 5;
const char* const openers[openerCount] = {"{", "(", "[", "calc(", "var("};
const char closers[openerCount] = {'}', ')', ']', ')', ')'};

// Draws 1 to 60 steps: roughly 12 in 100 open a block, another 10 close the innermost open one
// when any is waiting, and the rest append a piece.
std::string soup(std::mt19937_64& random) {
    std::string out;
    std::string waiting;
    const int length = std::uniform_int_distribution<int>(1, 60)(random);
    for (int n = 0; n < length; ++n) {
        const int roll = std::uniform_int_distribution<int>(0, 99)(random);
        if (roll < 12) {
            const int k = std::uniform_int_distribution<int>(0, openerCount - 1)(random);
            out += openers[k];
            waiting.push_back(closers[k]);
        } else if (roll < 22 && !waiting.empty()) {
            out += waiting.back();
            waiting.pop_back();
        } else {
            constexpr std::size_t count = sizeof pieces / sizeof pieces[0];
            // The broken pieces, at the end of the table, come rarely.
            std::size_t k = std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
            // The last six pieces are the rare ones. When one is drawn, nine times in ten the
            // index is drawn again from the other pieces, so each comes about a tenth as often as
            // an ordinary piece.
            if (k >= count - 6 && std::uniform_int_distribution<int>(0, 9)(random) != 0)
                k = std::uniform_int_distribution<std::size_t>(0, count - 7)(random);
            out += pieces[k];
        }
    }
    // Closes every block still open, innermost first, so the brackets the soup adds always pair
    // up.
    while (!waiting.empty()) {
        out += waiting.back();
        waiting.pop_back();
    }
    return out;
}

std::uint64_t firstSeed() {
    // A fresh seed each run unless SHRINKLE_TEST_SEED repeats one from a failure report.
    const char* seedText = std::getenv("SHRINKLE_TEST_SEED");
    std::random_device entropy;
    // With no seed set, two draws from the device are joined into 64 bits, one shifted up 32 and
    // ORed with the other. The text of SHRINKLE_TEST_SEED is read in base 10, and text that is not
    // a number reads as 0.
    return seedText ? std::strtoull(seedText, nullptr, 10) : (std::uint64_t{entropy()} << 32) | entropy();
}

/// Whether the whitespace and comments `now` come from those that were there, in order: each piece
/// of whitespace as it was or one space, each comment as it was or "/**/"; pieces may go.
bool fromBetween(const std::vector<RefToken>& now, const std::vector<RefToken>& was) {
    std::size_t k = 0;
    for (const RefToken& t : now) {
        // Pieces of was that match nothing are skipped, since the minifier may drop them.
        while (k < was.size() && !(was[k].kind == t.kind &&
                                   (was[k].text == t.text || t.text == (t.kind == ' ' ? " " : "/**/"))))
            ++k;
        // Something in the output's gap has no source left in the input's gap, in order.
        if (k == was.size())
            return false;
        ++k;
    }
    return true;
}

/// Checks one input; an empty string when all is well, else what went wrong.
std::string check(const std::string& input, CssKind kind) {
    const std::string output = minify(input, kind);
    // The first two checks apply to every input, including ones the reference cannot read.
    if (output.size() > input.size())
        return "the output is longer";
    // A second pass must leave the output unchanged; the message calls the minifier a third time
    // only to show what that pass made.
    if (minify(output, kind) != output)
        return "a second pass changed " + output + " into " + minify(output, kind);
    const auto before = referenceTokens(input);
    // Input that the reference cannot tokenize must come back unchanged, as the copied-whole table
    // rows expect.
    if (!before)
        return output == input ? "" : "input that does not tokenize cleanly was changed into " + output;
    const auto after = referenceTokens(output);
    // Changed output must stay readable by the same tokenizer.
    if (!after)
        return "the output does not tokenize cleanly: " + output;
    // Both lists end with '$', so a match on '$' closes the walk and leaves j at out.size().
    const std::vector<Solid> in = solids(*before), out = solids(*after);
    std::size_t j = 0;
    // What was between the input's tokens, over any ";" left out.
    std::vector<RefToken> between;
    // Walks the input's meaningful tokens. Each is either matched by the next output token or is a
    // ";" that may go; any other mismatch fails.
    for (std::size_t i = 0; i < in.size(); ++i) {
        between.insert(between.end(), in[i].between.begin(), in[i].between.end());
        // The gap before the matched output token must come from everything between, including the
        // gaps of any dropped ";" tokens before it.
        if (j < out.size() && in[i].token == out[j].token) {
            if (!fromBetween(out[j].between, between))
                return "what is between tokens " + std::to_string(i - 1) + " and " + std::to_string(i) +
                       " is not what was there, shortened: " + output;
            ++j;
            // The gap restarts after each matched token, so gaps are checked one at a time.
            between.clear();
            continue;
        }
        // A ";" may go where only ";" and the block's end follow.
        std::size_t k = i;
        // Stops at the first token that is not ";"; '$' guarantees one exists.
        while (in[k].token.kind == ';')
            ++k;
        // For "a{b:c; ; ;}" each ";" sees only ";" tokens and then "}", so all three may go. For
        // "a{b:c;;d:e}" the ";" tokens are followed by "d", so dropping them fails.
        if (in[i].token.kind == ';' && (in[k].token.kind == '}' || in[k].token.kind == '$'))
            continue;
        return "token " + std::to_string(i) + " of the input differs in the output: " + output;
    }
    // Output tokens left over after the walk were never in the input.
    if (j != out.size())
        return "the output has tokens the input has not: " + output;
    return "";
}

TEST(CssProperties, SmallerIdempotentAndSameTokensOverRandomSoup) {
    const std::uint64_t first = firstSeed();
    int changed = 0, clean = 0;
    constexpr int runs = 20000;
    for (int n = 0; n < runs; ++n) {
        // Consecutive seeds from one first seed; the failure message names both, so setting
        // SHRINKLE_TEST_SEED to the first seed replays the whole run.
        const std::uint64_t seed = first + n;
        std::mt19937_64 random(seed);
        // About one run in four reads the soup as a style attribute's declarations.
        const CssKind kind = random() % 4 == 0 ? CssKind::Declarations : CssKind::Sheet;
        const std::string input = soup(random);
        const std::string problem = check(input, kind);
        ASSERT_EQ(problem, "") << "seed " << seed << " (SHRINKLE_TEST_SEED=" << first
                               << " repeats the run), input: " << input;
        // The counters back the two closing expectations: enough outputs differ from their inputs,
        // and enough inputs tokenize.
        changed += minify(input, kind) != input;
        clean += referenceTokens(input).has_value();
    }
    // The soup must exercise the minifier, not only its copying.
    EXPECT_GT(changed, runs / 4) << "SHRINKLE_TEST_SEED=" << first;
    EXPECT_GT(clean, runs / 4) << "SHRINKLE_TEST_SEED=" << first;
}

// The reference tokenizer must itself tell the cases apart that the properties rely on.
TEST(CssProperties, ReferenceTokenizerReadsTokens) {
    // Covers an unquoted url with spaces, a number with a unit, an empty comment directly after
    // it, and a string, each as one token.
    const auto tokens = referenceTokens("a{b:url( x )1px/**/\"s\"}");
    ASSERT_TRUE(tokens.has_value());
    const std::vector<RefToken> expected = {{'i', "a"},    {'{', "{"},        {'i', "b"},
                                            {':', ":"},    {'u', "url( x )"}, {'n', "1px"},
                                            {'c', "/**/"}, {'s', "\"s\""},    {'}', "}"}};
    EXPECT_EQ(*tokens, expected);
    // The three fail for an unclosed block, a newline inside a string and a space inside an
    // unquoted url.
    EXPECT_FALSE(referenceTokens("a{").has_value());
    EXPECT_FALSE(referenceTokens("\"a\nb\"").has_value());
    EXPECT_FALSE(referenceTokens("url(a b)").has_value());
}

// A sheet far larger than a style element's: the same result as its parts, one after the other.
TEST(CssMinify, LargeSheetIsTheSumOfItsRules) {
    // The trailing comment and newline sit between one copy's "}" and the next copy's "a", where
    // nothing has to keep the two apart.
    const std::string rule = "a > b , c { color : red ; margin : 0 auto ; } /* x */\n";
    const std::string small = minify(rule);
    std::string large, expected;
    // 100000 copies make the input several megabytes long.
    for (int n = 0; n < 100000; ++n) {
        large += rule;
        expected += small;
    }
    EXPECT_EQ(small, "a>b,c{color:red;margin:0 auto}");
    // Equal only if each rule's result does not depend on its position or on the total size.
    EXPECT_EQ(minify(large), expected);
}

} // namespace

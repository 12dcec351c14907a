/*
 * Tests minifyJs, which writes into a buffer no longer than the input and reports through a
 * JsWhole out-parameter whether it copied the script whole, and why. A table of named cases pins
 * one rule each, and each expected result must also come back unchanged when minified again.
 * Further tests cover jsSpacingIsAscii, nesting depth, every prefix of one script, and random
 * token soup. The soup output must be unchanged by a second pass, copied exactly when refused, and
 * free of any new markup openers.
 */
#include "crunch/JsMinify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

using namespace shrinkle::crunch;

namespace {

struct Minified {
    std::string text;
    // JsWhole::No when the minifier worked on the text; the table's other values, HtmlComment,
    // Unreadable and Unsure, come with the input copied unchanged.
    JsWhole whole;
};

// Same guard-byte check as the style sheet tests; the size is capped at the input's length before
// the text is kept.
Minified minify(std::string_view input, JsKind kind = JsKind::Classic) {
    // The output buffer is exactly as long as the input, as the interface promises is enough; a
    // guard byte after it shows a write past the end.
    std::string out(input.size() + 1, '\x7f');
    Minified result;
    const std::size_t size = minifyJs(input.data(), input.size(), out.data(), kind, result.whole);
    EXPECT_LE(size, input.size());
    EXPECT_EQ(out.back(), '\x7f') << "written past the end";
    out.resize(std::min(size, input.size()));
    result.text = std::move(out);
    return result;
}

// ---------------------------------------------------------------------------------------------
// The rules, one case each.

struct Case {
    const char* name;
    JsKind kind;
    std::string input;
    std::string expected; // empty: the input as it is
    // Defaults to No, so only copied-whole rows need to name a reason.
    JsWhole whole = JsWhole::No;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

constexpr JsKind classic = JsKind::Classic;
constexpr JsKind module = JsKind::Module;
// Handler rows accept a top-level return and refuse a hashbang as unreadable, as the
// HandlerReturns and HashbangInAHandler rows show.
constexpr JsKind handler = JsKind::Handler;

// A regular expression's inner spaces stay and a division's go, so each case below shows which of
// the two the minifier read.
const Case cases[] = {
    // Whitespace and lines.
    {"SpacesGo", classic, "var a = b + c ;", "var a=b+c;"},
    {"StartAndEndGo", classic, "\n\t a ;\n \n", "a;"},
    {"LineRunBecomesOneLineBreak", classic, "a = 1\n\n  \t b = 2", "a=1\nb=2"},
    {"AllLineTerminatorsAreLineBreaks", classic,
     "a\r\nb\xe2\x80\xa8 c\xe2\x80\xa9"
     "d\re",
     "a\nb\nc\nd\ne"},
    {"ReturnKeepsItsLine", classic, "function f ( ) { return\n  1 }", "function f(){return\n1}"},
    {"UnicodeSpaces", classic,
     "a\xc2\xa0=\xe3\x80\x80\xe1\x9a\x80 b\xef\xbb\xbf+\xe2\x80\x8a c\v\f\xe2\x80\xaf;", "a=b+c;"},
    {"CommentWithLineIsALineBreak", classic, "a /* x\n */ b", "a\nb"},
    {"CommentWithSeparatorIsALineBreak", classic, "a /* \xe2\x80\xa9 */ b", "a\nb"},
    {"CommentWithoutLineSeparatesNames", classic, "a/**/b", "a b"},
    {"CommentWithoutLineGoes", classic, "a /* x */ + b", "a+b"},
    {"LineCommentGoes", classic, "a = 1 // one\nb = 2 // two", "a=1\nb=2"},
    // Tokens that would run together.
    {"NamesKeepASpace", classic, "var x = typeof y in z", "var x=typeof y in z"},
    {"NumberBeforeDot", classic, "1 .toString() + 1.5 .toFixed()", "1 .toString()+1.5 .toFixed()"},
    {"NumberBeforeName", classic, "x = 1 in y", "x=1 in y"},
    {"PlusAndMinusSigns", classic, "a + +b; a - -b; a+ ++b; a - --b; a ++ + b",
     "a+ +b;a- -b;a+ ++b;a- --b;a+++b"},
    {"QuestionBeforeFraction", classic, "x = a ? .5 : b", "x=a? .5:b"},
    {"DotBeforeDigit", classic, "x = a ? b. 5 : c", "x=a?b. 5:c"},
    {"SpreadStaysWhole", classic, "f(. ..a)", "f(. ..a)"},
    {"DivisionBeforeRegex", classic, "a = b / / c /.source", "a=b/ / c /.source"},
    {"RegexBeforeName", classic, "x = / a / in y, / b /g instanceof z", "x=/ a / in y,/ b /g instanceof z"},
    {"RegexBeforeStar", classic, "x = / a / * 2", "x=/ a / *2"},
    {"EqualsStayApart", classic, "a = ! = b", "a=! =b"},
    // A regular expression or a division.
    {"DivisionChain", classic, "a / b / c", "a/b/c"},
    {"RegexAfterAssignment", classic, "x = / a /g ; y = x / 2 / z", "x=/ a /g;y=x/2/z"},
    {"RegexAfterIfHead", classic, "if ( a ) / b /.test( s )", "if(a)/ b /.test(s)"},
    {"RegexAfterWhileHead", classic, "while ( a ) / b /.exec( c )", "while(a)/ b /.exec(c)"},
    {"RegexAfterForHead", classic, "for ( ; ; ) / b /.exec( c )", "for(;;)/ b /.exec(c)"},
    {"DivisionAfterCall", classic, "f( a ) / b / g( c )", "f(a)/b/g(c)"},
    {"DivisionAfterGroup", classic, "( a ) / b / c", "(a)/b/c"},
    {"DivisionAfterIndex", classic, "a[ 0 ] / b / c", "a[0]/b/c"},
    {"RegexAfterBlock", classic, "{ } / a /g.test( s )", "{}/ a /g.test(s)"},
    {"DivisionAfterObject", classic, "x = { } / a / b", "x={}/a/b"},
    {"DivisionAfterObjectInObject", classic, "x = { a : { } / b / c }", "x={a:{}/b/c}"},
    {"RegexAfterLabelledBlock", classic, "l : { } / a /.test( s )", "l:{}/ a /.test(s)"},
    {"RegexAfterCaseBlock", classic, "switch ( a ) { case 1 : { } / b /.test( s ) }",
     "switch(a){case 1:{}/ b /.test(s)}"},
    {"DivisionAfterObjectInTernary", classic, "x = a ? { } : { } / b / c", "x=a?{}:{}/b/c"},
    {"RegexInTernary", classic, "x = a ? / b / : / c /", "x=a?/ b /:/ c /"},
    {"RegexAfterFunctionDeclaration", classic, "function f ( ) { } / a /.test( s )",
     "function f(){}/ a /.test(s)"},
    {"DivisionAfterFunctionExpression", classic, "x = function ( ) { } / a / b", "x=function(){}/a/b"},
    {"RegexAfterAsyncFunctionDeclaration", classic, "async function f ( ) { } / a /.test( s )",
     "async function f(){}/ a /.test(s)"},
    {"DivisionAfterGeneratorExpression", classic, "x = function * g ( ) { } / a / b", "x=function*g(){}/a/b"},
    {"RegexAfterClassDeclaration", classic, "class A extends B { m ( ) { } } / a /.test( s )",
     "class A extends B{m(){}}/ a /.test(s)"},
    {"DivisionAfterClassExpression", classic, "x = class { } / a / b", "x=class{}/a/b"},
    {"RegexInMethodBody", classic, "x = { m ( ) { if ( a ) { } / b /.test( s ) } }",
     "x={m(){if(a){}/ b /.test(s)}}"},
    {"RegexAfterObjectOnANewLine", classic, "x = { }\n{ } / a /.test( s )", "x={}\n{}/ a /.test(s)"},
    {"DivisionAfterPostfix", classic, "a ++ / b / c", "a++/b/c"},
    // HTML-like comments of a classic script go as "//" ones do; "-->" where a line goes on is "--"
    // and ">"; strings keep them.
    {"HtmlLikeComments", classic, "<!--\nx = a <!-- b\n  --> c\ny = a --> b ; s = '<!-- -->'\n// -->",
     "x=a\ny=a-->b;s='<!-- -->'"},
    {"RegexAfterPrefixOnANewLine", classic, "a\n++ / b /.lastIndex", "a\n++/ b /.lastIndex"},
    {"RegexAfterReturn", classic, "function f ( ) { return / a /g }", "function f(){return/ a /g}"},
    {"RegexAfterOperatorWords", classic, "typeof / a /; void / a /; x = a in / a /",
     "typeof/ a /;void/ a /;x=a in/ a /"},
    {"DivisionAfterPropertyNamedLikeKeyword", classic, "x = a.return / b / c", "x=a.return/b/c"},
    {"DivisionAfterThis", classic, "x = this / b / c", "x=this/b/c"},
    {"DivisionAfterTemplate", classic, "x = `a` / b / c", "x=`a`/b/c"},
    {"RegexWithSlashInClass", classic, "x = / [/] a /.source", "x=/ [/] a /.source"},
    {"RegexWithEscapedSlash", classic, "x = / \\/ a /.source", "x=/ \\/ a /.source"},
    {"YieldInModule", module, "function * g ( ) { yield / a / }", "function*g(){yield/ a /}"},
    {"AwaitInModule", module, "await / a /.exec( s )", "await/ a /.exec(s)"},
    // Literals as they are.
    {"NestedTemplates", classic, "x = `a ${ `b ${ { c : 1 }.c }` } d` / 2", "x=`a ${`b ${{c:1}.c}`} d`/2"},
    {"TemplateKeepsItsText", classic, "`  ${ a }  \n  \\` ${ b } `", "`  ${a}  \n  \\` ${b} `"},
    {"StringLineContinuation", classic, "x = 'a\\\n  b' + \"c\\\r\n  d\" ;", "x='a\\\n  b'+\"c\\\r\n  d\";"},
    {"Numbers", classic, "x = [ 1. , .5 , 1e3 , 1E+3 , 0x1F , 1_000 , 1n , 0b1n , 1.e3 ]",
     "x=[1.,.5,1e3,1E+3,0x1F,1_000,1n,0b1n,1.e3]"},
    {"EscapedNames", classic, "var \\u0061b = a\\u{62} + 1", "var \\u0061b=a\\u{62}+1"},
    {"NonAsciiNames", classic, "var caf\xc3\xa9 = 1 , \xe2\x84\xae = caf\xc3\xa9",
     "var caf\xc3\xa9=1,\xe2\x84\xae=caf\xc3\xa9"},
    {"PrivateNames", classic, "class A { #x = 1 ; m ( ) { return #x in this } }",
     "class A{#x=1;m(){return#x in this}}"},
    {"BadUtf8InAStringIsCopied", classic, "x = '\xff'  ;", "x='\xff';"},
    // Comments that stay.
    {"BangCommentStays", classic, "/*! keep */\nvar a = 1; /* drop */ /* @license MIT */ b",
     "/*! keep */\nvar a=1;/* @license MIT */b"},
    {"PreserveLineCommentStays", classic, "a ( ) // @preserve\nb ( )", "a()// @preserve\nb()"},
    {"SourceMapLineStays", classic, "a ( ) ;\n//# sourceMappingURL=a.js.map\n",
     "a();\n//# sourceMappingURL=a.js.map"},
    {"OldSourceMapLineStays", classic, "a ( )\n  //@ sourceMappingURL=a.map",
     "a()\n//@ sourceMappingURL=a.map"},
    {"KeptCommentWithLineKeepsItsLine", classic, "return /*! a\n */ 1", "return/*! a\n */1"},
    {"SlashBeforeKeptComment", classic, "a = b / /*! c */ d", "a=b/ /*! c */d"},
    {"Hashbang", classic, "#!/usr/bin/env node\n  a ( )", "#!/usr/bin/env node\na()"},
    {"HandlerReturns", handler, "if ( a ) return  false ;", "if(a)return false;"},
    // Joins that would make markup the HTML tokenizer reads.
    {"LessThanNotBeforeBangDashDash", classic, "a < !--b", "a< !--b"},
    {"DashDashNotBeforeGreaterThan", classic, "a -- > b", "a-- >b"},
    {"LessThanNotBeforeSlashScript", classic, "x = a < /script/.source.length",
     "x=a< /script/.source.length"},
    {"LessThanNotBeforeScript", classic, "a < SCRIPT || a </**/script", "a< SCRIPT||a< script"},
    // Copied whole.
    {"HtmlCloseCommentFirst", classic, "--> a\nb", "", JsWhole::HtmlComment},
    {"HtmlCommentMarkInAModule", module, "x = '-->' ;", "", JsWhole::HtmlComment},
    {"UnterminatedString", classic, "x = 'a", "", JsWhole::Unreadable},
    {"StringWithLineBreak", classic, "x = 'a\nb'", "", JsWhole::Unreadable},
    {"UnterminatedTemplate", classic, "x = `a${ b }", "", JsWhole::Unreadable},
    {"UnterminatedRegex", classic, "x = / a", "", JsWhole::Unreadable},
    {"RegexWithLineBreak", classic, "x = / a\n/", "", JsWhole::Unreadable},
    {"UnterminatedComment", classic, "a /* b", "", JsWhole::Unreadable},
    {"UnbalancedClose", classic, "a ( ) )", "", JsWhole::Unreadable},
    {"UnbalancedOpen", classic, "f ( a", "", JsWhole::Unreadable},
    {"MismatchedBrackets", classic, "f ( a ]", "", JsWhole::Unreadable},
    {"TemplateClosedByParen", classic, "`${ a )`", "", JsWhole::Unreadable},
    {"Nul", classic, std::string("x = '\0' ;", 9), "", JsWhole::Unreadable},
    {"BadUtf8InAName", classic, "var a\xc3 = 1", "", JsWhole::Unreadable},
    {"UnknownCharacter", classic, "a @ b", "", JsWhole::Unreadable},
    {"NumberRunsIntoAName", classic, "x = 3in y", "", JsWhole::Unreadable},
    {"BackslashEscapingNothing", classic, "a \\ b", "", JsWhole::Unreadable},
    {"HashbangInAHandler", handler, "#!x\na ( )", "", JsWhole::Unreadable},
    {"YieldInAClassicScript", classic, "function * g ( ) { yield / a / }", "", JsWhole::Unsure},
    {"AwaitInAClassicScript", classic, "await / a /", "", JsWhole::Unsure},
    {"ArrowBodyThenSlash", classic, "f = ( ) => { }\n/ a /g", "", JsWhole::Unsure},
    {"OfThenSlash", classic, "for ( x of / a /g ) ;", "", JsWhole::Unsure},
    {"ExportDefaultThenSlash", module, "export default / a /", "", JsWhole::Unsure},
};

class JsRules : public ::testing::TestWithParam<Case> {};

// Besides the text, the reason for copying must match the row, and minifying the expected result
// again must leave it unchanged.
TEST_P(JsRules, MinifiesAsTheRuleSays) {
    const Case& c = GetParam();
    const std::string expected = c.expected.empty() ? c.input : c.expected;
    const Minified once = minify(c.input, c.kind);
    EXPECT_EQ(once.text, expected);
    EXPECT_EQ(once.whole, c.whole);
    EXPECT_EQ(minify(expected, c.kind).text, expected) << "not idempotent";
}

// Row names become test names, so each must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, JsRules, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A page in another encoding reads these bytes as letters: in a "//" comment, U+2028 would end it
// for the minifier and not for the browser.
TEST(JsMinify, SpacingOutsideAsciiIsTold) {
    // jsSpacingIsAscii must return false for each script in the first list and true for each in
    // the second, the empty script included.
    for (const char* script : {"a = 1 // x\xe2\x80\xa8 y", "a\xc2\xa0= 1", "\xef\xbb\xbf" "a", "a\xe3\x80\x80" "b",
                               "a\xe2\x80\x8a" "b", "a\xe2\x81\x9f" "b", "a\xe1\x9a\x80" "b", "a = '\xe2\x80"})
        EXPECT_FALSE(jsSpacingIsAscii(script, std::strlen(script))) << script;
    for (const char* script : {"var caf\xc3\xa9 = '\xe2\x84\xae'", "a = '\xe2\x80\x94'", "x\xc2\xa9", ""})
        EXPECT_TRUE(jsSpacingIsAscii(script, std::strlen(script))) << script;
}

TEST(JsMinify, NestingDeeperThanTheStackIsCopiedWhole) {
    // 100000 nested parentheses must be refused as Unreadable and copied unchanged, while 1000
    // nested brackets are still minified, so the depth limit lies between the two.
    const std::string deep = "x = " + std::string(100000, '(') + " 1 " + std::string(100000, ')');
    const Minified tooDeep = minify(deep);
    EXPECT_EQ(tooDeep.text, deep);
    EXPECT_EQ(tooDeep.whole, JsWhole::Unreadable);
    const std::string fits = "x = " + std::string(1000, '[') + " 1 " + std::string(1000, ']');
    EXPECT_EQ(minify(fits).text, "x=" + std::string(1000, '[') + "1" + std::string(1000, ']'));
}

TEST(JsMinify, EveryCutOfAScriptStaysInItsBuffer) {
    // Each prefix ends inside some token or comment: read to its end and never past it.
    const std::string script =
        "#!/bin/node\n/*! k */ var a = `x${ { b: / [/]c /g } }` + 'd\\\n' // e\n"
        "function f() { return a-- > 1.5e3 ? .5 : 0x1n } /* \xe2\x80\xa8 */ caf\xc3\xa9\n";
    // n runs from 0 to the full length, so the empty script and the whole script are both cut
    // points.
    for (std::size_t n = 0; n <= script.size(); ++n) {
        const std::string cut = script.substr(0, n);
        const Minified once = minify(cut);
        // Only the second pass is asserted, since a cut script may be minified or copied whole;
        // the guard byte in minify checks every cut for writes past the end.
        ASSERT_EQ(minify(once.text).text, once.text) << "cut at " << n;
    }
}

// ---------------------------------------------------------------------------------------------
// Random token soup: never longer, no new markup, no write past the end, made small again unchanged.

std::size_t count(std::string_view text, std::string_view mark) {
    // Lowers only ASCII A to Z, so "<SCRIPT" counts as "<script"; the search restarts one byte
    // after each hit, so overlapping hits are all counted.
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    std::size_t n = 0;
    for (std::size_t at = lower.find(mark); at != std::string::npos; at = lower.find(mark, at + 1))
        ++n;
    return n;
}

TEST(JsMinify, RandomTokenSoupIsSafe) {
    static const char* const pieces[] = {"a",
                                         "if",
                                         "in",
                                         "return",
                                         "typeof",
                                         "function",
                                         "class",
                                         "yield",
                                         "await",
                                         "of",
                                         "let",
                                         "async",
                                         "static",
                                         "extends",
                                         "x.y",
                                         "1",
                                         "1.",
                                         ".5",
                                         "0x1f",
                                         "1n",
                                         "'s'",
                                         "\"t\\\"\"",
                                         "`u${",
                                         "`v`",
                                         "}",
                                         "{",
                                         "(",
                                         ")",
                                         "[",
                                         "]",
                                         ";",
                                         ",",
                                         ":",
                                         "?",
                                         "?.",
                                         ".",
                                         "...",
                                         "=>",
                                         "=",
                                         "==",
                                         "+",
                                         "++",
                                         "-",
                                         "--",
                                         "!",
                                         "<",
                                         ">",
                                         "/",
                                         "/=",
                                         "*",
                                         "/ r /g",
                                         "/[/]/",
                                         "#p",
                                         "script",
                                         "SCRIPT",
                                         "\\u0061",
                                         "caf\xc3\xa9",
                                         "/* c */",
                                         "/*! k */",
                                         "// l\n",
                                         "//# sourceMappingURL=m\n",
                                         "/* \n */",
                                         "-",
                                         "<!",
                                         "--",
                                         ">"};
    // The two empty entries make touching pieces twice as likely as any one separator; the others
    // include non-ASCII spacing and line terminators.
    static const char* const blanks[] = {"", "", " ", "\n", "\t", "\r\n", "\xc2\xa0", "\xe2\x80\xa8", "  "};
    const char* seedText = std::getenv("SHRINKLE_TEST_SEED");
    std::random_device entropy;
    // With no seed set, two device draws are joined into 64 bits; a failure prints the first seed
    // so SHRINKLE_TEST_SEED replays the run.
    const std::uint64_t first =
        seedText ? std::strtoull(seedText, nullptr, 10) : (std::uint64_t{entropy()} << 32) | entropy();
    std::size_t changed = 0;
    for (std::uint64_t seed = first; seed < first + 3000; ++seed) {
        std::mt19937_64 random(seed);
        std::string soup;
        // Zero to 39 pieces, each followed by a drawn separator.
        const std::size_t n = random() % 40;
        for (std::size_t k = 0; k < n; ++k) {
            soup += pieces[random() % std::size(pieces)];
            soup += blanks[random() % std::size(blanks)];
        }
        const JsKind kind = static_cast<JsKind>(random() % 3);
        const Minified once = minify(soup, kind);
        const Minified twice = minify(once.text, kind);
        // Checked before the JsWhole value, so refused and minified outputs alike must be
        // unchanged by a second pass.
        ASSERT_EQ(twice.text, once.text)
            << "SHRINKLE_TEST_SEED=" << first << ", seed " << seed << ": " << soup;
        if (once.whole != JsWhole::No) {
            // A refused script must come back byte for byte.
            ASSERT_EQ(once.text, soup) << "SHRINKLE_TEST_SEED=" << first << ", seed " << seed;
            continue;
        }
        // A minified result must never itself be refused on the next pass.
        ASSERT_EQ(twice.whole, JsWhole::No)
            << "SHRINKLE_TEST_SEED=" << first << ", seed " << seed << ": " << soup;
        // Joining tokens must never create one of these four markup openers, compared
        // case-insensitively: an output may hold no more of each than the soup did.
        for (const std::string_view mark : {"<!--", "-->", "<script", "</script"})
            ASSERT_LE(count(once.text, mark), count(soup, mark))
                << "SHRINKLE_TEST_SEED=" << first << ", seed " << seed << ": " << soup;
        changed += once.text != soup;
    }
    // The soup must reach the minifier's work, not only its refusals.
    EXPECT_GT(changed, 300u);
}

} // namespace

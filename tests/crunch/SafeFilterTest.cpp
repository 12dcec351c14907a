/*
 * Checks every supported safe-filter version against expected outputs and against each other. A
 * table of rule cases is run whole, after runs of letters that shift where each case lands, and
 * cut in two at every position. A table of option cases turns each option on alone. Random and
 * mostly well-formed markup is compared with the first supported version, whole and in random
 * pieces. The last tests cover the stream and the choice of version. Each run goes through one
 * SafeFilterState and ends with safeCrunchFinish, which writes what the state still holds back.
 */
#include "PiecewiseRun.h"

#include "crunch/CrunchFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace shrinkle::crunch;
using namespace std::literals;

namespace {

/// The safe filter over the pieces of `input`, then the end of the stream.
std::string runInPieces(const SafeFilterVersion& version, std::string_view input, FilterOptions options,
                        const std::vector<std::size_t>& cuts) {
    // A fresh state for each call, so no two runs share state; the same state then carries a tag,
    // value or blank run across every cut between pieces.
    SafeFilterState state;
    // The shared piecewise helper receives this state and the pending limit; what it returns is
    // the output of the pieces only, without what the state still holds.
    std::string output = shrinkle::test::runInPieces(version, input, options, cuts, state, safePendingLimit);
    // The buffer that safeCrunchFinish writes into is safePendingLimit bytes long, so what the
    // state holds back at the end of the stream has to fit in that many bytes.
    char tail[safePendingLimit];
    // safeCrunchFinish returns how many bytes it wrote into tail. Leaving it out would drop held
    // blanks, e.g. "a \t" would come out as "a" instead of "a  ".
    output.append(tail, safeCrunchFinish(tail, state));
    return output;
}

// No cuts means the whole input is one piece.
std::string runWhole(const SafeFilterVersion& version, std::string_view input, FilterOptions options) {
    return runInPieces(version, input, options, {});
}

// The aggregate's order is tabs (tabsToSpaces), then line breaks (removeLineBreaks), then the
// mode, which here is always Safe.
FilterOptions safeOptions(bool tabs, bool breaks) {
    return FilterOptions{tabs, breaks, FilterMode::Safe};
}

// ---------------------------------------------------------------------------------------------
// The rules, case by case, for every version, wherever the case lands and wherever it is cut.

struct RuleCase {
    // Joined to the version's name to form the test name, and the only thing PrintTo shows.
    const char* name;
    std::string input;
    // Both options on, since SafeRules runs every case with safeOptions(true, true).
    std::string expected; // both options on
};

// gtest prints a parameter through this overload, so a failing case is named rather than dumped
// with its long input.
void PrintTo(const RuleCase& rule, std::ostream* os) {
    *os << rule.name;
}

// Used by the two long-run rows. Forty spaces and then a line break come out as 33 spaces, not
// one, while forty spaces and then a tab come out as 41 bytes, because a run with no break keeps
// its length.
const std::string spaces40(40, ' ');

// Each row gives an input and the output expected with both options on. The same rows are also
// checked after padding and at every cut, so each expected string has to hold wherever the case
// starts and wherever it is split.
const RuleCase ruleCases[] = {
    {"LineBreakBetweenWordsLeavesOneSpace", "soft\nwrapped", "soft wrapped"},
    {"RunWithLineBreakBecomesOneSpace", "a \t\r\n\t\t b", "a b"},
    {"RunsWithoutLineBreakKeepTheirLength", "a\tb  c \t d", "a b  c   d"},
    {"LineBreakInsideTagLeavesOneSpace", "<a\nhref=\"/x\"\r\n\tclass=y\n>t</a\n>",
     "<a href=\"/x\" class=y >t</a >"},
    {"QuotedValuesUnchanged", "<p title=\"a\n\tb\" data-x='c\r\n\td'>",
     "<p title=\"a\n\tb\" data-x='c\r\n\td'>"},
    {"QuoteInsideNameStartsNoValue", "<p a\"b\n<pre>\n x</pre>", "<p a\"b <pre> x</pre>"},
    {"UnquotedValueEndsAtWhitespace", "<td width=5\n\talign=left>", "<td width=5 align=left>"},
    {"PreKeepsEverything", "<pre>a\n\tb <b\n>c</b></pre>\n\nd", "<pre>a\n\tb <b\n>c</b></pre> d"},
    {"NestedPreEndsAtItsOwnEnd", "<pre><pre>a</pre>\n\t</pre>\n", "<pre><pre>a</pre>\n\t</pre> "},
    {"ListingEndTagDoesNotEndPre", "<pre></listing>\n</pre>\n", "<pre></listing>\n</pre> "},
    {"ScriptKeepsLineComments", "<script>// one\nvar a = 1\n\tf()</script>\n",
     "<script>// one\nvar a = 1\n\tf()</script> "},
    {"ScriptEndTagInAnyCase", "<SCRIPT>a\n</ScRiPt\n>\n", "<SCRIPT>a\n</ScRiPt > "},
    {"ScriptTextHoldingEndTagPieces", "<script>s = \"</scr\" + \"ipt>\"\n</script>",
     "<script>s = \"</scr\" + \"ipt>\"\n</script>"},
    {"LongerNameIsNoEndTag", "<script>a</scripts>\nb</script>\n", "<script>a</scripts>\nb</script> "},
    {"EscapedScriptHidesEndTag", "<script><!--\ndocument.write('<script>x\n</script>')\n--></script>\n\nz",
     "<script><!--\ndocument.write('<script>x\n</script>')\n--></script> z"},
    {"TemplateScriptHoldingHtml", "<script type=\"text/template\"><p>\n\t{{x}}</p></script>",
     "<script type=\"text/template\"><p>\n\t{{x}}</p></script>"},
    {"StyleKeepsEverything", "<style>\np {\n\tcolor: red }\n</style>",
     "<style>\np {\n\tcolor: red }\n</style>"},
    {"TextareaEndTagWithSpace", "<textarea>a\n\n b</TEXTAREA >\n", "<textarea>a\n\n b</TEXTAREA > "},
    {"TitleIsRawText", "<title>a <pre>\n</title>\nb", "<title>a <pre>\n</title> b"},
    {"XmpAndPlaintext", "<xmp><b>\n</b></xmp>\n<plaintext>\n</plaintext>\n",
     "<xmp><b>\n</b></xmp> <plaintext>\n</plaintext>\n"},
    {"CommentHidesPre", "<!-- <pre> -->\n\nx\ty", "<!-- <pre> --> x y"},
    {"CommentKeepsItsWhitespace", "<!--\n\ta\n-->", "<!--\n\ta\n-->"},
    {"AbruptCommentEnds", "<!-->\n<!--->\n", "<!--> <!---> "},
    {"BangCommentEnd", "<!-- a\n--!>\n", "<!-- a\n--!> "},
    {"ConditionalComment", "<!--[if IE]>\n<p>\n<![endif]-->\n", "<!--[if IE]>\n<p>\n<![endif]--> "},
    {"DoctypeKeptAndEndsAtGreaterThan", "<!DOCTYPE html\n PUBLIC \"a>\n\"",
     "<!DOCTYPE html\n PUBLIC \"a> \""},
    {"CdataInHtmlEndsAtGreaterThan", "<![CDATA[\na\n]]>\n", "<![CDATA[\na\n]]> "},
    {"ProcessingInstruction", "<?xml version=\"1.0\"\n?>\n", "<?xml version=\"1.0\"\n?> "},
    {"AspCodeKeptByteForByte", "<% Dim x\n x = 1 ' note\n\tResponse.Write x %>\n\nz",
     "<% Dim x\n x = 1 ' note\n\tResponse.Write x %> z"},
    {"PhpCodeKeptUpToItsEnd", "<?php $cfg = $app->config(); // arrow\nif ($a) {\n\tb(\"?\"); } ?>\n\nz",
     "<?php $cfg = $app->config(); // arrow\nif ($a) {\n\tb(\"?\"); } ?> z"},
    {"ServerCodeEndsAfterItsOpening", "<%>\n%%>\n<?>\n?\?>\n", "<%>\n%%> <?>\n?\?> "},
    {"UnclosedAspCodeKeepsTheRest", "<% a\n\n%\n> b\n", "<% a\n\n%\n> b\n"},
    {"UnclosedPhpCodeKeepsTheRest", "<?php a\n\n?\n> b\n", "<?php a\n\n?\n> b\n"},
    // A row for each state that stands for several of the standard's tokenizer states.
    {"CommentEndBangThenDashes", "<!--a--!-->\n\nb", "<!--a--!--> b"},
    {"CommentEndBangThenText", "<!--a--!x-->\n\nb", "<!--a--!x--> b"},
    {"CommentHoldingCommentOpening", "<!-- <!-->\n\nc<!-- <!- -->\n\nd", "<!-- <!--> c<!-- <!- --> d"},
    {"AfterQuotedValueAndSolidus", "<p a=\"x\"b='\n'/\nc\n>\n", "<p a=\"x\"b='\n'/ c > "},
    {"BogusCommentDoctypeAndCdata", "<!x\n>\n<!DOCTYPE a \"\n>\n<![CDATA[\n>\n",
     "<!x\n> <!DOCTYPE a \"\n> <![CDATA[\n> "},
    {"RcdataAndRawtextLessThan", "<title><</title>\n<style>a<b\n</style>\n\nx",
     "<title><</title> <style>a<b\n</style> x"},
    {"EndTagNameMismatchGoesBack", "<title></ title>\n</title>\n<xmp></xm\n</xmp>\n\nx",
     "<title></ title>\n</title> <xmp></xm\n</xmp> x"},
    {"ScriptEscapedEndTag", "<script><!--</script>\n\nx", "<script><!--</script> x"},
    {"ScriptEscapeStartDashThenText", "<script><!-x</script>\n\nz", "<script><!-x</script> z"},
    {"ScriptDoubleEscapeEndsAtDashes", "<script><!--<script>--></script>\n\nz",
     "<script><!--<script>--></script> z"},
    {"ScriptDoubleEscapeEndTag", "<script><!--<script></script>\n</script>\n\nz",
     "<script><!--<script></script>\n</script> z"},
    {"CharacterReferencesAreText", "a&nbsp;\n\tb&#10;\n<p title=&amp;\nx>",
     "a&nbsp; b&#10; <p title=&amp; x>"},
    {"LessThanNotStartingTagIsText", "a < b\n\tc <\n", "a < b c < "},
    {"EndTagWithoutLetterIsBogus", "</ x\n>\n", "</ x\n> "},
    {"Latin1AndNulPass", "\xe9t\xe9\n\n\0\xff"s, "\xe9t\xe9 \0\xff"s},
    {"InvalidUtf8Passes", "\xc3\n\x28\xa0\xa1\r\n", "\xc3 \x28\xa0\xa1 "},
    {"UnclosedScriptProtectsTheRest", "<script>a\n\nb", "<script>a\n\nb"},
    {"UnclosedQuoteProtectsTheRest", "<a title=\"x\n\ny", "<a title=\"x\n\ny"},
    {"UnclosedCommentProtectsTheRest", "<!-- a\n\nb", "<!-- a\n\nb"},
    {"TrailingBlanksKept", "a \t", "a  "},
    {"FormFeedIsWhitespace", "a\f\nb\fc", "a b\fc"},
    {"VerticalTabIsNotWhitespace", "a\v\nb", "a\v b"},
    {"LongRunBeforeLineBreak", "a" + spaces40 + "\nb", "a" + std::string(33, ' ') + "b"},
    {"LongRunWithoutLineBreak", "a" + spaces40 + "\tb", "a" + spaces40 + " b"},
    {"SelfClosingPreStillOpens", "<pre/>\n</pre>\n", "<pre/>\n</pre> "},
    // "</pre>" and "</listing>" end one only when no scope marker opened inside it is still open.
    {"PreEndInsideMarqueeIgnored", "<pre><marquee></pre>\n\nx y</marquee></pre>\n\nz",
     "<pre><marquee></pre>\n\nx y</marquee></pre> z"},
    {"PreEndInsideTableIgnored", "<pre><table><tr><td></pre>\n\nx</td></tr></table></pre>\n\nz",
     "<pre><table><tr><td></pre>\n\nx</td></tr></table></pre> z"},
    {"PreInsideCellEndsThere", "<pre><table><td><pre>a</pre>\n\nb</table>\n\nc</pre>\n\nd",
     "<pre><table><td><pre>a</pre>\n\nb</table>\n\nc</pre> d"},
    {"TableEndClosesThePreInsideIt", "<pre><table><td><pre>a</table>\n\nb</pre>\n\nc",
     "<pre><table><td><pre>a</table>\n\nb</pre> c"},
    {"ObjectEndIgnoredUnderTable", "<pre><object><table></object></table></pre>\n\nx</object></pre>\n\ny",
     "<pre><object><table></object></table></pre>\n\nx</object></pre> y"},
    {"TemplateEndClosesWhatItHolds", "<pre><TEMPLATE><object></template></pre>\n\nx",
     "<pre><TEMPLATE><object></template></pre> x"},
    {"ListingEndInsideAppletIgnored", "<listing><applet></listing>\n\nx</applet></listing>\n\ny",
     "<listing><applet></listing>\n\nx</applet></listing> y"},
    {"SvgAndMathMlMarkersKeepTheRest",
     "<pre><svg><foreignObject></pre>\n</svg></pre>\n<math><mi></mi></math>\n",
     "<pre><svg><foreignObject></pre>\n</svg></pre>\n<math><mi></mi></math>\n"},
    // A select's effect on "</pre>" depends on the tree: the rest is kept as it is.
    {"SelectInsidePreKeepsTheRest", "<pre><select></pre>\n\nx y</select></pre>\n\nz",
     "<pre><select></pre>\n\nx y</select></pre>\n\nz"},
    {"SelectInsideListingKeepsTheRest", "<listing><SELECT name=a></listing>\n\nx",
     "<listing><SELECT name=a></listing>\n\nx"},
    {"SelectOutsidePreChangesNothing", "<select>\n\n<option>a</select><pre>b</pre>\n\nc",
     "<select> <option>a</select><pre>b</pre> c"},
    {"MarkersBeforeThePreDoNotCount", "<table><tr><td><pre>a</pre>\n\nb</td></tr></table>",
     "<table><tr><td><pre>a</pre> b</td></tr></table>"},
    // A noscript's content is raw text to a browser that runs scripts and markup to one that does
    // not: kept as it is, and where the two readings may end it in different places, so is the rest.
    {"NoscriptOfPlainTagsEndsThere",
     "<noscript>\n<img src=\"a.png\" alt=\"x > y\">\n<iframe src=x\nheight=0></iframe>\n</noscript>\n\nz",
     "<noscript>\n<img src=\"a.png\" alt=\"x > y\">\n<iframe src=x\nheight=0></iframe>\n</noscript> z"},
    {"NoscriptEndTagInAnyCase", "<NOSCRIPT><div>\n\nx</div></NoScript\n>\n\ny",
     "<NOSCRIPT><div>\n\nx</div></NoScript > y"},
    {"NoscriptHoldingCommentKeepsTheRest", "<noscript><!--</noscript>\n\n<!--x-->\n\ny",
     "<noscript><!--</noscript>\n\n<!--x-->\n\ny"},
    {"NoscriptHoldingBogusCommentKeepsTheRest", "<noscript></ x</noscript>\n\ny<?a</noscript>\n",
     "<noscript></ x</noscript>\n\ny<?a</noscript>\n"},
    {"NoscriptHoldingScriptKeepsTheRest", "<noscript><script></noscript>a\n\nb</script>\n\nc",
     "<noscript><script></noscript>a\n\nb</script>\n\nc"},
    {"NoscriptEndInsideValueKeepsTheRest", "<noscript><a title=\"</noscript>\">\n\nx</a></noscript>\n\ny",
     "<noscript><a title=\"</noscript>\">\n\nx</a></noscript>\n\ny"},
    {"NoscriptEndInsideTagKeepsTheRest", "<noscript><a </noscript>\n\nx", "<noscript><a </noscript>\n\nx"},
    {"NoscriptEndInsideIframeKeepsTheRest", "<noscript><iframe></noscript>\n\nx</iframe>\n\ny",
     "<noscript><iframe></noscript>\n\nx</iframe>\n\ny"},
    {"NoscriptHoldingPreKeepsTheRest", "<noscript><pre></noscript>\n\nx</pre>\n\ny",
     "<noscript><pre></noscript>\n\nx</pre>\n\ny"},
    {"NoscriptHoldingTableKeepsTheRest", "<pre><noscript><table></noscript></pre>\n\nx",
     "<pre><noscript><table></noscript></pre>\n\nx"},
    // Read 64 bytes at a time, the name of a tag whose "<" ends the window lies wholly in the next.
    {"StartTagAtTheLastByteOfAWindow",
     std::string(62, 'a') + "><script>\n\n</script>\n\n" + std::string(64, 'b'),
     std::string(62, 'a') + "><script>\n\n</script> " + std::string(64, 'b')},
};

// Padding lengths on and on either side of 16, 32 and 64, the size of the windows the later
// comments name, so each case starts just before, at and just after those edges.
const std::size_t paddings[] = {0, 1, 15, 16, 31, 32, 33, 63, 64, 65};

// Each test gets one rule case and one filter version.
class SafeRules : public ::testing::TestWithParam<std::tuple<RuleCase, SafeFilterVersion>> {};

TEST_P(SafeRules, MatchesRuleWhereverTheCaseLandsAndWhereverTheInputIsCut) {
    const auto& [rule, version] = GetParam();
    const FilterOptions options = safeOptions(true, true);
    // First the case alone, unpadded and uncut.
    EXPECT_EQ(runWhole(version, rule.input, options), rule.expected);
    for (const std::size_t before : paddings) {
        // Letters around the case: they start no tag and end no run in a way the case can see.
        const std::string prefix(before, 'x');
        // Letters pass unchanged, so the same prefix goes in front of both the input and the
        // expected output.
        const std::string input = prefix + rule.input;
        const std::string expected = prefix + rule.expected;
        EXPECT_EQ(runWhole(version, input, options), expected) << "after " << before << " letters";
        // Cuts start at the end of the padding, since a cut inside plain letters tells nothing
        // new. A cut equal to the size leaves an empty last piece, and with no padding a cut at
        // zero leaves an empty first piece.
        for (std::size_t cut = before; cut <= input.size(); ++cut)
            EXPECT_EQ(runInPieces(version, input, options, {cut}), expected)
                << "after " << before << " letters, cut at " << cut;
    }
}

// Every rule case paired with every supported version. The name joins the case's name and the
// version's name with an underscore, so both must be usable in a gtest name.
INSTANTIATE_TEST_SUITE_P(EveryVersion, SafeRules,
                         ::testing::Combine(::testing::ValuesIn(ruleCases),
                                            ::testing::ValuesIn(supportedSafeFilterVersions().begin(),
                                                                supportedSafeFilterVersions().end())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::string(std::get<1>(info.param).name);
                         });

// ---------------------------------------------------------------------------------------------
// Each option on its own.

struct OptionCase {
    // Joined to the version name in the test name, and printed by PrintTo.
    const char* name;
    // Becomes tabsToSpaces.
    bool tabs;
    // Becomes removeLineBreaks.
    bool breaks;
    std::string input;
    std::string expected;
};

void PrintTo(const OptionCase& option, std::ostream* os) {
    *os << option.name;
}

// One row per choice of the options other than both on, which the rule cases already cover. Tabs
// alone turn tabs outside pre and quoted values into spaces and keep line breaks. Breaks alone
// turn a run that holds a break into one space and leave other tabs alone. With both off the input
// comes back unchanged.
const OptionCase optionCases[] = {
    {"TabsOnlyConvertsEveryTabOutsideProtection", true, false, "a\t\nb<pre>\t</pre><p x='\t'\ty>",
     "a \nb<pre>\t</pre><p x='\t' y>"},
    {"BreaksOnlyKeepsTabsInRunsWithoutBreak", false, true, "a\t b\t\n\tc<pre>\n</pre>",
     "a\t b c<pre>\n</pre>"},
    {"BothOffChangesNothing", false, false, "a\t\n b\r\n<p\n>", "a\t\n b\r\n<p\n>"},
};

class SafeOptions : public ::testing::TestWithParam<std::tuple<OptionCase, SafeFilterVersion>> {};

TEST_P(SafeOptions, OnlyTheChosenOptionApplies) {
    const auto& [option, version] = GetParam();
    const FilterOptions options = safeOptions(option.tabs, option.breaks);
    EXPECT_EQ(runWhole(version, option.input, options), option.expected);
    // Every cut from zero to the full size, including the empty first and last pieces.
    for (std::size_t cut = 0; cut <= option.input.size(); ++cut)
        EXPECT_EQ(runInPieces(version, option.input, options, {cut}), option.expected) << "cut at " << cut;
}

// Option rows crossed with every supported version, named as the rule tests are.
INSTANTIATE_TEST_SUITE_P(EveryVersion, SafeOptions,
                         ::testing::Combine(::testing::ValuesIn(optionCases),
                                            ::testing::ValuesIn(supportedSafeFilterVersions().begin(),
                                                                supportedSafeFilterVersions().end())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::string(std::get<1>(info.param).name);
                         });

// ---------------------------------------------------------------------------------------------
// Random markup against the per-byte reference, whole and cut into random pieces.

/// Pieces of markup that move the tokenizer, with whitespace and bytes that must pass as they are.
std::string randomMarkup(std::mt19937_64& random, std::size_t size) {
    // Besides whole tags and comments, pieces of them, so that a state that stands for several of the
    // standard's sees each byte after them ("--!" then "-"), and the scope markers that decide where a
    // pre ends.
    static const std::string_view pieces[] = {
        "<",           ">",         "</",         "<!--",        "-->",        "--!>",        "<!",
        "-",           "\"",        "'",          "=",           "/",          " ",           "  ",
        "\t",          "\n",        "\r\n",       "\f",          "\v",         "a",           "Bc",
        "x y",         "\0"sv,      "\xe9",       "<p",          "<a href=",   "<pre>",       "</pre>",
        "<PRE>",       "<listing>", "</listing>", "<script>",    "</script",   "<SCRIPT>",    "</script>",
        "<style>",     "</style>",  "<textarea>", "</textarea>", "<title>",    "<xmp>",       "</xmp>",
        "<iframe>",    "</iframe>", "script",     "<!DOCTYPE",   "<?",         "<![CDATA[",   "--!",
        "--",          "!",         "<!-",        "?",           "%",          "<%",          "%>",
        "?>",          "&amp;",     "<table>",    "</table>",    "<object>",   "</object>",   "<template>",
        "</template>", "<mi>",      "<select>",   "</select>",   "<noscript>", "</noscript>", "<img x=\"",
    };
    // Drawn once per input, from 0.05 to 1, so some inputs are mostly letters with a piece now and
    // then, and others are almost all pieces.
    const double density = std::uniform_real_distribution<double>(0.05, 1.0)(random);
    std::bernoulli_distribution markup(density);
    std::string input;
    // A piece can run past the size, so the loop may overshoot.
    while (input.size() < size) {
        if (markup(random))
            input += pieces[random() % std::size(pieces)];
        else
            input += static_cast<char>('a' + random() % 26);
        // Plaintext ends all tokenizing, so it comes rarely.
        if (random() % 5000 == 0)
            input += "<plaintext>";
    }
    // Trims the overshoot, which may cut the last piece in half, so inputs also end inside a tag,
    // a comment or a run.
    input.resize(size);
    return input;
}

/// Mostly well-formed markup made of the shapes the 64-byte windows read at once, and of those that
/// make them stop or step aside: tags with several attributes whose values hold ">", whitespace and
/// start tags, "=" in odd places, ">" and apostrophes in text, long whitespace runs, "<!", "<?" and
/// "</" before a non-letter, tags longer than a window. Each shape comes after 0 to 127 bytes of
/// text, so that it lands at every offset of a window.
std::string wellFormedMarkup(std::mt19937_64& random, std::size_t size) {
    // Besides common names, near misses of the special ones ("pres", "scripts", "tit", "sty",
    // "xmpl", "listings", "iframes", "stylesheet") that must open no raw text or pre, and a name
    // longer than half a window.
    static const std::string_view names[] = {
        "a",
        "p",
        "div",
        "td",
        "img",
        "section",
        "A",
        "Li",
        "pres",
        "scripts",
        "tit",
        "sty",
        "xmpl",
        "listings",
        "iframes",
        "stylesheet",
        "aVeryLongTagNameThatGoesOnAndOnPastHalfAWindow",
    };
    static const std::string_view attributeNames[] = {"href", "class", "x", "data-a", "B", "t"};
    // Quoted values holding ">", line breaks, tabs, start tags of special elements, quotes and
    // "=". A reader that lost track of the quote would end the tag or open a special element.
    static const std::string_view valueTexts[] = {
        "v w",
        "a>b",
        ">",
        "\n\t",
        " x \r\n\ty ",
        "<PRE>",
        "<script>",
        "<title>",
        "<Style x",
        "</a>",
        "",
        "=",
        "'",
        "<!x>",
        "<?x",
        "a=b",
        "/",
        "\t\t\t",
        "\r\n",
        "<pre\n>",
        "x\f",
        "text that runs on for a while",
    };
    // Unquoted values end at whitespace or ">", so "a>" ends the tag inside the value and "<p" or
    // "<script>" are just value text.
    static const std::string_view unquoted[] = {"x",   "5",  "left", "/a/b.html", "a>",
                                                "a'b", "<p", "<PRE", "<script>",  "<title"};
    // The empty separator puts an attribute right after the name or the previous value, and "/"
    // stands where whitespace could.
    static const std::string_view separators[] = {" ", "  ", "\n\t", "\r\n  ", "\t", "/", "", "\f"};
    // Attributes of the shapes that the tokenizer reads differently from what the masks suggest.
    static const std::string_view oddAttributes[] = {
        "=\"\n\tx\"",  "/=\"\n\"",  "b\"=\"\n\"",    "b=c=\"\n\t\"",
        "b==\"\n\"",   "\n=\"\n\"", "b =\"x\"",      "b= \"x\"",
        "b =x",        "b<c=\"x\"", "b=\"x\"=\"y\"", "\"x\"",
        "'y'",         "b='\"'",    "b=\"'\"",       "b\v=\"x\"",
        "=",           "b=",        "b=''",          "b=\"\"\"",
        "<b",          "<script",   "<PRE x=\"\n\"", "bc\"x\n\ty\"",
        "b\"=c\"\n\"",
    };
    // Whitespace before ">" is one of the runs that carry a line break.
    static const std::string_view tagEnds[] = {">", " >", "/>", "\n>", "\t\t>", "\r\n>"};
    static const std::string_view others[] = {
        "<!x>",
        "<!DOCTYPE html>",
        "<?xml x?>",
        "</ x>",
        "</1>",
        "</>",
        "<!-- a\n\tb -->",
        "< b",
        "<1",
        "<<a>",
        "<!>",
        "<?>",
        "</=\"x\">",
        "<a/b>",
        ">",
        "'",
        "it's",
        "a > b",
        "x > y=\"a\n\tb\" z",
        "\"q\"",
        "<![CDATA[x]]>",
        "<pre>\n\t x </pre>",
        "<PRE class=\"a\">\n</PRE>",
        "<script>a\n\tb</script>",
        "<title>a \n b</title>",
        "<style>\n p { }\n</style>",
        "<textarea>a\n b</textarea>",
        "<xmp>\n</xmp>",
        "<listing>\n</listing>",
        "<noscript>\n<img src=\"a\" alt='b'>\n</noscript>",
        "<noscript><iframe src=x\n></iframe>\n</NOSCRIPT>",
        "<noscript><div\n>\tx</div></noscript\n>",
        "<noscript><a title=\"</noscript>\">",
        "<noscript>\n\n<!-- x -->",
    };
    // Picks an entry by taking the random value modulo the list's size.
    const auto pick = [&](const auto& list) { return list[random() % std::size(list)]; };
    // Each byte is a space unless a one-in-six draw picks index 0 to 4 of the string, e.g. index 2
    // gives a line break and index 0 a space again. Runs are mostly spaces with a tab, break,
    // carriage return or form feed now and then.
    const auto blanks = [&](std::size_t count) {
        std::string run;
        for (std::size_t k = 0; k < count; ++k)
            run += " \t\n\r\f "[random() % 6 == 0 ? random() % 5 : 0];
        return run;
    };
    std::string input;
    while (input.size() < size) {
        // Between 0 and 127 bytes of text, about one in six of them a space, so the next shape
        // lands at any offset of a 64-byte window.
        for (std::size_t text = random() % 128; text > 0; --text)
            input += random() % 6 == 0 ? ' ' : static_cast<char>('a' + random() % 26);
        // Out of 16 draws, 9 build a tag, 2 a blank run and 5 take a ready-made piece.
        const unsigned shape = random() % 16;
        if (shape < 9) {
            input += '<';
            // One tag in four is an end tag; it still gets attributes, which a tokenizer reads and
            // drops.
            if (random() % 4 == 0)
                input += '/';
            input += pick(names);
            // Zero to five attributes.
            for (unsigned attributes = random() % 6; attributes > 0; --attributes) {
                input += pick(separators);
                // One attribute in six takes an odd shape in place of a name and value.
                if (random() % 6 == 0) {
                    input += pick(oddAttributes);
                    continue;
                }
                input += pick(attributeNames);
                // Cases 0 to 3 give double-quoted, single-quoted, unquoted and blank-filled
                // values; the default case leaves the bare name.
                switch (random() % 5) {
                case 0:
                    // append returns the string, so the closing quote goes on after the value.
                    input.append("=\"").append(pick(valueTexts)) += '"';
                    break;
                case 1:
                    input.append("='").append(pick(valueTexts)) += '\'';
                    break;
                case 2:
                    input += '=';
                    input += pick(unquoted);
                    break;
                case 3:
                    // A double-quoted value of 0 to 79 blanks, a run inside a value that has to
                    // stay as it is.
                    input.append("=\"").append(blanks(random() % 80)) += '"';
                    break;
                default:
                    break;
                }
            }
            input += pick(tagEnds);
        } else if (shape < 11) {
            // Runs up to and past the 32 blanks the filter holds back, across window edges.
            input += blanks(1 + random() % 100);
        } else {
            // Ready-made pieces: bogus comments, doctype, processing instruction, "<" before a
            // non-letter, ">" and apostrophes in text, and whole special elements.
            input += pick(others);
        }
        // Plaintext ends all tokenizing, so it comes rarely.
        if (random() % 5000 == 0)
            input += "<plaintext>";
    }
    // Trims the overshoot, as randomMarkup does.
    input.resize(size);
    return input;
}

// Cut positions strictly increase and all lie below size. The first comes within 90 bytes, later
// steps are 1 to 90 bytes, and one step in four is up to 700 bytes. With size 0, or a first draw
// at or past size, there are no cuts.
std::vector<std::size_t> randomCuts(std::mt19937_64& random, std::size_t size) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = random() % 90; at < size;
         at += 1 + (random() % 4 == 0 ? random() % 700 : random() % 90))
        cuts.push_back(at);
    return cuts;
}

// strtoull reads the variable as decimal, so text with no digits gives seed 0. Without the
// variable, two 32-bit draws make the 64-bit seed.
std::uint64_t firstSeed() {
    // A fresh seed each run unless SHRINKLE_TEST_SEED repeats one from a failure report.
    const char* seedText = std::getenv("SHRINKLE_TEST_SEED");
    // Constructed even when the seed comes from the environment, but only read when it does not.
    std::random_device entropy;
    return seedText ? std::strtoull(seedText, nullptr, 10) : (std::uint64_t{entropy()} << 32) | entropy();
}

class SafeProperty : public ::testing::TestWithParam<SafeFilterVersion> {};

/// Compares `version` with the per-byte reference on `rounds` inputs of each size that `generate`
/// makes, under each combination of the options, whole and cut into random pieces.
template <class Generate>
void expectReferenceOutput(const SafeFilterVersion& version, Generate generate,
                           const std::vector<std::size_t>& sizes, int rounds) {
    // The first supported version is the per-byte reference; SafeChoice checks that its name is
    // "plain".
    const SafeFilterVersion& reference = supportedSafeFilterVersions().front();
    const std::uint64_t first = firstSeed();
    // Each input gets the next seed after first, so the seed in a failure report recreates that
    // one input, and first recreates the whole run.
    std::uint64_t seed = first;
    for (int round = 0; round < rounds; ++round) {
        for (const std::size_t size : sizes) {
            for (int combination = 0; combination < 4; ++combination) {
                std::mt19937_64 random(++seed);
                // Bit 0 turns tabs on and bit 1 line breaks, so combinations 0 to 3 give none,
                // tabs, breaks and both.
                const FilterOptions options = safeOptions((combination & 1) != 0, (combination & 2) != 0);
                const std::string input = generate(random, size);
                // Expected output always comes from the reference run whole. For the reference
                // itself, only the cut run tells anything.
                const std::string expected = runWhole(reference, input, options);
                // Drawn after the input from the same generator, so one seed fixes both input and
                // cuts.
                const std::vector<std::size_t> cuts = randomCuts(random, input.size());
                for (const bool cut : {false, true}) {
                    const std::string actual =
                        runInPieces(version, input, options, cut ? cuts : std::vector<std::size_t>{});
                    // Only the offset is reported, not the strings, which may be thousands of
                    // bytes long.
                    if (actual != expected) {
                        // The first index where the outputs differ; when one output is a prefix of
                        // the other, it is the shorter one's length.
                        const auto offset =
                            std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end())
                                .first -
                            actual.begin();
                        // FAIL returns from this function, so one failing input ends the check.
                        FAIL() << "seed " << seed << " (SHRINKLE_TEST_SEED=" << first
                               << " repeats the run), version " << version.name << ", tabs "
                               << options.tabsToSpaces << ", line breaks " << options.removeLineBreaks << ", "
                               << size << " input bytes in " << (cut ? cuts.size() + 1 : 1)
                               << " pieces: output differs first at offset " << offset;
                    }
                }
            }
        }
    }
}

TEST_P(SafeProperty, EqualsReferenceOnRandomMarkupWholeAndInPieces) {
    // Sizes around 16, 32, 64 and 128 and a few large ones, six rounds, four option combinations:
    // 432 inputs per version.
    expectReferenceOutput(GetParam(), randomMarkup,
                          {0, 1, 2, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 200, 1000, 4096, 20000}, 6);
}

// Most windows of these pages are read at once, so a shortcut taken on a window that the tokenizer
// reads otherwise shows here.
TEST_P(SafeProperty, EqualsReferenceOnWellFormedMarkupWholeAndInPieces) {
    // Sizes from two windows up; 20 rounds of 5 sizes under 4 combinations gives 400 inputs per
    // version.
    expectReferenceOutput(GetParam(), wellFormedMarkup, {128, 200, 640, 3000, 12000}, 20);
}

TEST_P(SafeProperty, EveryCutOfAPageGivesTheSameOutput) {
    const SafeFilterVersion& version = GetParam();
    // One seed for the single page; the message prints it for SHRINKLE_TEST_SEED.
    const std::uint64_t seed = firstSeed();
    std::mt19937_64 random(seed);
    const std::string input = randomMarkup(random, 600);
    const FilterOptions options = safeOptions(true, true);
    // The version's own whole output is the yardstick here, not the reference.
    const std::string whole = runWhole(version, input, options);
    // Every cut of the 600-byte page; ASSERT stops at the first wrong cut.
    for (std::size_t cut = 0; cut <= input.size(); ++cut)
        ASSERT_EQ(runInPieces(version, input, options, {cut}), whole)
            << "seed " << seed << " (SHRINKLE_TEST_SEED), cut at " << cut;
}

// One instance per version, named by the version.
INSTANTIATE_TEST_SUITE_P(EveryVersion, SafeProperty,
                         ::testing::ValuesIn(supportedSafeFilterVersions().begin(),
                                             supportedSafeFilterVersions().end()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The stream: the options choose the filter, and the end of the stream writes what is held back.

TEST(SafeStream, OptionsChooseTheFilterAndFinishWritesTheHeldBlanks) {
    // "\n\t" after "</pre>" carries a break, so it becomes one space. The two trailing blanks stay
    // held until finish writes them.
    const std::string input = "<pre>a\n</pre>\n\tb  ";
    // outputSlack bytes beyond the input's size are the room run and finish are given here.
    std::vector<char> out(input.size() + outputSlack);
    for (const bool safe : {false, true}) {
        StreamFilter filter(FilterOptions{true, true, safe ? FilterMode::Safe : FilterMode::Exact});
        // run returns how many bytes it wrote.
        std::string output(out.data(), filter.run(input.data(), input.size(), out.data()));
        // finish writes at the start of the same buffer, which is fine since the run's bytes were
        // already copied into output.
        output.append(out.data(), filter.finish(out.data()));
        // Safe mode keeps the line break inside pre. Exact mode, which knows nothing of HTML, also
        // drops that break, giving "a</pre>".
        EXPECT_EQ(output, safe ? "<pre>a\n</pre> b  " : "<pre>a</pre> b  ") << "safe " << safe;
    }
}

TEST(SafeChoice, NamedVersionIsChosenAndUnknownNameFallsBackToFastest) {
    // Versions are compared by their run function, since a name alone would not show which filter
    // runs.
    const auto versions = supportedSafeFilterVersions();
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(versions.front().name, "plain");
    for (const SafeFilterVersion& version : versions)
        EXPECT_EQ(chooseSafeFilterVersion(std::string(version.name).c_str()).run, version.run);
    // A name that matches no version gives the last version in the list.
    EXPECT_EQ(chooseSafeFilterVersion("no-such-version").run, versions.back().run);
    // The test program also runs with SHRINKLE_FILTER=plain; safeCrunchBlock must then use the reference.
    const char* request = std::getenv("SHRINKLE_FILTER");
    if (request && std::string_view(request) == "plain") {
        EXPECT_EQ(selectedSafeFilterVersion().name, "plain");
    }
    // Whether or not the variable is set, the selected version is the one chooseSafeFilterVersion
    // gives for its value, null when unset.
    EXPECT_EQ(selectedSafeFilterVersion().run, chooseSafeFilterVersion(request).run);
}

} // namespace

#include "PageFacts.h"
#include "PiecewiseRun.h"

#include "crunch/CrunchFilter.h"
#include "crunch/StyleFacts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace shrinkle::crunch;
using namespace std::literals;

namespace {

/// The versions from the table the stream filter chooses from: the per-byte reference first.
const std::span<const SmallFilterVersion> versions = supportedSmallFilterVersions();

FilterOptions smallOptions(bool keepComments = false) {
    return FilterOptions{true, true, FilterMode::Small, keepComments};
}

/// A version of the small filter (the per-byte one unless said) over the pieces of `input`, then the
/// end of the stream.
std::string runInPieces(std::string_view input, FilterOptions options, const std::vector<std::size_t>& cuts,
                        const SmallFilterVersion& version = versions[0]) {
    SmallFilterState state;
    std::string output = shrinkle::test::runInPieces(version, input, options, cuts, state, smallHoldLimit);
    std::vector<char> tail(outputSlack);
    output.append(tail.data(), smallCrunchFinish(tail.data(), options, state));
    return output;
}

std::string runWhole(std::string_view input, FilterOptions options = smallOptions()) {
    return runInPieces(input, options, {});
}

FilterOptions styledOptions(const StyleFacts* style = &shrinkle::test::pageFacts()) {
    FilterOptions options = smallOptions();
    options.style = style;
    return options;
}

// ---------------------------------------------------------------------------------------------
// The rules, step by step, and where each step must stop.

struct RuleCase {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const RuleCase& rule, std::ostream* os) {
    *os << rule.name;
}

const std::string longValue(170, 'v');

const RuleCase ruleCases[] = {
    // Whitespace.
    {"RunsInTextBecomeOneByte", "a \t\r\n\f b  c\td\re", "a\nb c d\ne"},
    {"ALineBreakStaysALineBreak", "<p style=\"white-space: pre-wrap\">a\n b\n\n</p>\r\n<p>\nc \n",
     "<p style=white-space:pre-wrap>a\nb\n</p>\n<p>\nc\n"},
    {"WhitespaceOnlyTextBetweenTagsStaysOneSpace", "<b>a</b>\n\n<i>b</i>", "<b>a</b>\n<i>b</i>"},
    {"PreAndScriptKeepTheirWhitespace", "<pre>a\n  b</pre>\n x<script type=text/x-template>a\n  b</script>",
     "<pre>a\n  b</pre>\nx<script type=text/x-template>a\n  b</script>"},
    {"ScriptsLoseCommentsAndWhitespace",
     "<script>\n  // c\n  var a = 1 ;\n</script><script type=module> import x from \"y\" ; </script>"
     "<script type=\"TEXT/JAVASCRIPT\"> a ( ) </script><script language=vbscript> a  b </script>"
     "<script>a\xe2\x80\xa8 b</script><script> a <!-- b </script>"
     "<script>\n/*<![CDATA[*/\n a = b <! c ;\n/*]]>*/\n</script><script><!-- a <script> b </script> c --></script>",
     "<script>var a=1;</script><script type=module>import x from\"y\";</script>"
     "<script type=TEXT/JAVASCRIPT>a()</script><script language=vbscript> a  b </script>"
     "<script>a\xe2\x80\xa8 b</script><script>a</script><script>a=b<!c;</script>"
     "<script><!-- a <script> b </script> c --></script>"},
    {"TextareaKeepsItsWhitespace", "<textarea> a\n</textarea>", "<textarea> a\n</textarea>"},
    // Style sheets, held to their end tag and made small whole.
    {"StyleSheetsAreMadeSmall", "<style>\n p { color : red ; }\n</style>\n<STYLE media=print>a { }</STYLE >",
     "<style>p{color:red}</style>\n<STYLE media=print>a{}</STYLE>"},
    {"SheetsWhoseTypeSaysCss",
     "<style type=\"text/CSS\">\n p { }</style><style type=''> p { }</style><style type> p { }</style>",
     "<style type=text/CSS>p{}</style><style type=''>p{}</style><style type>p{}</style>"},
    {"StyleAttributesAreMadeSmall",
     "<b style=\"color : red ; \">a</b><i STYLE='margin: 0 auto;'>b</i><i style=\"a:&quot;b&quot; ; \">c</i>"
     "<i data-style=\"a : b\" styles=\"a : b\" style=a;>d</i>",
     "<b style=color:red>a</b><i STYLE='margin:0 auto'>b</i><i style=\"a:&quot;b&quot; ; \">c</i>"
     "<i data-style=\"a : b\" styles=\"a : b\" style=a;>d</i>"},
    {"OtherTypesStay",
     "<style type=\"text/less\">\n p { }</style><style type=\" text/css\"> p { }</style>"
     "<style TYPE=text/cssx> p { }</style><style type=text/css type=x> p { }</style>",
     "<style type=text/less>\n p { }</style><style type=\" text/css\"> p { }</style>"
     "<style TYPE=text/cssx> p { }</style><style type=text/css type=x> p { }</style>"},
    // In SVG the parser reads references and tags inside a style element; in a noscript a style
    // start tag is text.
    {"SvgAndNoscriptStylesStay", "<svg><style> p { }</style></svg><noscript><style> p { }</style></noscript>",
     "<svg><style> p { }</style></svg><noscript><style> p { }</style></noscript>"},
    {"NamesLikeTheEndTagStayInTheSheet", "<style> a { } </sty</stylo</style/>",
     "<style>a{}</sty</stylo</style/>"},
    // JSON in scripts whose type says so, held to the end tag and parsed strictly.
    {"JsonScriptsLoseTheirWhitespace",
     "<script type=\"application/ld+json\">\n{ \"@type\" : \"Thing\" , \"a\" : [ 1 , \"x y\" ] }\n</script>"
     "<script TYPE=importmap>{ \"imports\" : { } }</SCRIPT ><script type='Application/JSON'> [ ] </script>"
     "<script type=speculationrules>{ }</script>",
     "<script type=application/ld+json>{\"@type\":\"Thing\",\"a\":[1,\"x y\"]}</script>"
     "<script TYPE=importmap>{\"imports\":{}}</SCRIPT><script type=Application/JSON>[]</script>"
     "<script type=speculationrules>{}</script>"},
    {"OtherScriptsAndBadJsonStay",
     "<script type=text/plain> { \"a\" : 1 } </script><script type=\"text/json\"> { } </script>"
     "<script type=application/json type=module> { } </script><script type=application/json> { a : 1 } "
     "</script>"
     "<script type=application/json> [ \"<!--\" ] </script><svg><script type=application/json> { } "
     "</script></svg>",
     "<script type=text/plain> { \"a\" : 1 } </script><script type=text/json> { } </script>"
     "<script type=application/json type=module> { } </script><script type=application/json> { a : 1 } "
     "</script>"
     "<script type=application/json> [ \"<!--\" ] </script><svg><script type=application/json> { } "
     "</script></svg>"},
    // Inside a select, older parsers ignore a style start tag that today's read as raw text.
    {"RawTextInSelectKeepsTheRest",
     "<select><option>a</option><style> a { } </style><b class=\"x\"> y  z</b></select>",
     "<select><option>a</option><style> a { } </style><b class=\"x\"> y  z</b></select>"},
    {"UnterminatedSheetStays", "<style>\n p { }", "<style>\n p { }"},
    {"RunsInsideTagsBecomeOneSpaceOrNone", "<a\n  href=x\n\ttitle = y >t</a\n>", "<a href=x title=y>t</a>"},
    {"SpaceAfterSlashBeforeGreaterThanStays", "<x a/ >", "<x a/ >"},
    // Quotes.
    {"PlainValuesLoseQuotes", "<a href=\"x.html\" c='d'>", "<a href=x.html c=d>"},
    {"ValuesThatNeedQuotesKeepThem",
     "<a b=\"x y\" c=\"\" d=\"x=y\" e=\"x'y\" f='x\"y' g=\"x`y\" h=\"a<b\" i=\"a>b\" j=\"a\tb\">",
     "<a b=\"x y\" c=\"\" d=\"x=y\" e=\"x'y\" f='x\"y' g=\"x`y\" h=\"a<b\" i=\"a>b\" j=\"a\tb\">"},
    {"ValueEndingInSlashKeepsQuotes", "<a href=\"/x/\">", "<a href=\"/x/\">"},
    {"ValueBeforeSlashOrNameKeepsQuotes", "<x a=\"b\"/><x a=\"b\"c=d>", "<x a=\"b\"/><x a=\"b\"c=d>"},
    {"LongValueKeepsQuotes", "<a b=\"" + longValue + "\">", "<a b=\"" + longValue + "\">"},
    {"ReferencesInValuesStay", "<a title=\"&gt;\" alt=\"&amp;x\">", "<a title=&gt; alt=&amp;x>"},
    // Void elements.
    {"VoidElementsLoseTheirSlash", "<br/><br /><img src=\"a.png\" /><img src=\"b\"/>",
     "<br><br><img src=a.png><img src=b>"},
    {"OtherElementsKeepTheirSlash", "<div/><x a=\"b\"/>", "<div/><x a=\"b\"/>"},
    {"ForeignVoidNamesKeepTheirSlash", "<svg><source src=\"a\"/></svg><br/>",
     "<svg><source src=\"a\"/></svg><br>"},
    // Optional end tags.
    {"ListItems", "<ul><li>a</li><li>b</li></ul>", "<ul><li>a<li>b</ul>"},
    {"WhitespaceAfterEndTagIsContent", "<ul><li>a</li>\n<li>b</li>\n</ul>",
     "<ul><li>a</li>\n<li>b</li>\n</ul>"},
    {"ParagraphBeforeBlock", "<div><p>a</p><p>b</p><ul></ul><p>c</p></div>",
     "<div><p>a<p>b<ul></ul><p>c</div>"},
    {"ParagraphBeforeInlineStays", "<p>a</p><a href=x>b</a>", "<p>a</p><a href=x>b</a>"},
    {"ParagraphInLinkStays", "<a href=x><p>a</p></a>", "<a href=x><p>a</p></a>"},
    {"ParagraphBeforeTableStays", "<p>a</p><table></table>", "<p>a</p><table></table>"},
    {"ParagraphClosedByBlockStaysAndSoDoesTheRest", "<p>a<div>b</div></p><p>c</p><ul></ul>",
     "<p>a<div>b</div></p><p>c</p><ul></ul>"},
    {"TableParts", "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>",
     "<table><tr><td>a<td>b<tr><th>c</table>"},
    {"TableSections", "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>b</td></tr></tbody></table>",
     "<table><thead><tr><th>a<tbody><tr><td>b</table>"},
    {"DefinitionList", "<dl><dt>a</dt><dd>b</dd><dt>c</dt><dd>d</dd></dl>", "<dl><dt>a<dd>b<dt>c<dd>d</dl>"},
    {"DefinitionListEndingInATermOrGrouped", "<dl><dt>a</dt></dl><dl><div><dt>b</dt><dd>c</dd></div><div><dt>d</dt></div></dl>",
     "<dl><dt>a</dl><dl><div><dt>b<dd>c</div><div><dt>d</div></dl>"},
    {"TermInSpanKeepsItsEndTag", "<dl><span><dt>a</dt></span></dl>", "<dl><span><dt>a</dt></span></dl>"},
    {"Options", "<select><option>a</option><option>b</option></select>",
     "<select><option>a<option>b</select>"},
    {"RemovedCommentBetweenIsNothing", "<p>a</p><!-- c --><p>b</p>", "<p>a<p>b"},
    {"KeptCommentBetweenIsContent", "<p>a</p><!--! x --><p>b", "<p>a</p><!--! x --><p>b"},
    {"EndTagWithAttributeStays", "<p>a</p class=x><div>", "<p>a</p class=x><div>"},
    {"MisnestedInlineKeepsEveryEndTag", "<ul><li><b>a</li></b><li>b</li></ul>",
     "<ul><li><b>a</li></b><li>b</li></ul>"},
    {"ItemAfterItemNotLastOpenedStays", "<ul><li><span>a<li>b</li></ul>", "<ul><li><span>a<li>b</li></ul>"},
    {"EndTagOfBlockClosesParagraph", "<div><p>a</div><ul><li>x</li></ul>", "<div><p>a</div><ul><li>x</ul>"},
    {"EndOfTableClosesItsParts", "<table><tbody><tr><td>a</td></tr></tbody></table><ul><li>b</li></ul>",
     "<table><tbody><tr><td>a</table><ul><li>b</ul>"},
    {"SvgIsPassedOver", "<svg><g><path d=\"M0\"/></g></svg><svg/><ul><li>a</li></ul>",
     "<svg><g><path d=\"M0\"/></g></svg><svg/><ul><li>a</ul>"},
    // After </body> the parser puts elements, text and whitespace into the body all the same.
    {"SecondBodyEndTagGoesAsTheFirst", "<body><p>a</p></body></body><img>", "<p>a</p><img>"},
    {"BodyAndHtmlEndTagsGo", "<html><body><div>x</div>\n</body>\n</html>\n", "<div>x</div>\n"},
    {"BodyEndTagGoesBeforeAnElement", "<html><body>x</body><p>y</p></html>", "<body>x<p>y</p></html>"},
    // A doctype becomes a shorter one of the same mode; one that sets quirks mode, or comes too late
    // to set any, stays.
    {"NoQuirksDoctypesShorten",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\"\n \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">",
     "<!DOCTYPE html>"},
    {"LegacyCompatDoctypeShortens", "<!doctype HTML system 'about:legacy-compat'>", "<!doctype HTML>"},
    {"LimitedQuirksDoctypeLosesItsSystemIdentifier",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"xhtml1-transitional.dtd\">",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">"},
    {"QuirksDoctypesStay",
     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">"
     "<!-- c --><!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
     "\"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">",
     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">"
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
     "\"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">"},
    {"OddDoctypesStay", "<!DOCTYPE html PUBLIC\"-//W3C//DTD XHTML 1.1//EN\"><!DOCTYPE htm>",
     "<!DOCTYPE html PUBLIC\"-//W3C//DTD XHTML 1.1//EN\"><!DOCTYPE htm>"},
    {"LateDoctypeStays", "x<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\">",
     "x<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\">"},
    {"BodyEndTagStaysBeforeAKeptComment", "<html><body>x</body>\n<!--! y --></html>", "<body>x\n</body><!--! y -->"},
    {"BodyEndTagGoesWithTheCommentAfterIt", "<html><body>x</body>\n<!--c-->\n</html>", "<body>x\n"},
    {"BodyEndTagStaysBeforeText", "<html><body>x</body>y</html>", "<body>x</body>y</html>"},
    {"BodyEndTagStaysWhileAnElementIsOpen", "<html><body><p>x</body></html>", "<p>x</body></html>"},
    // A parser reads a NUL in a name as U+FFFD: another element than the one the letters before name.
    {"NameWithANulIsNoKnownElement", "<ul><li><meta\0 />x</li><li>y</li></ul>"s,
     "<ul><li><meta\0 />x</li><li>y</li></ul>"s},
    {"SvgClosedByItsSlashAfterAValue", "<ul><li><svg width=\"1\"/>x</li><li>y</li></ul>",
     "<ul><li><svg width=\"1\"/>x<li>y</ul>"},
    {"HtmlInSvgKeepsEveryEndTag", "<svg><p>x</p></svg><ul><li>a</li></ul>",
     "<svg><p>x</p></svg><ul><li>a</li></ul>"},
    {"HeadBeforeBody", "<html><head><title>t</title></head><body><p>a</p></body></html>",
     "<title>t</title><p>a</p></html>"},
    {"ColumnGroups",
     "<table><colgroup><col><col></colgroup><colgroup><col></colgroup><tbody><tr><td>x</table>"
     "<table><colgroup></colgroup><colgroup span=2></colgroup><tr><td>y</table>"
     "<table><colgroup><col><colgroup><col></table>",
     "<table><col><col></colgroup><col><tbody><tr><td>x</table>"
     "<table><colgroup></colgroup><colgroup span=2><tr><td>y</table>"
     "<table><col><colgroup><col></table>"},
    // Comments.
    {"CommentsGo", "a<!-- x -->b<!---->c<!-->d<!--->e", "abcde"},
    {"RunsAroundACommentJoin", "a <!-- x -->\n b", "a\nb"},
    {"MarkedCommentsStay", "<!--! licence --><!--#include virtual=\"a\" -->", "<!--! licence --><!--#include virtual=\"a\" -->"},
    // Conditional comments are comments to every browser but Internet Explorer up to 9; what a
    // downlevel-revealed one shows stays.
    {"ConditionalCommentsGo", "<!--[if IE]><p>x<![endif]--><!--[if !IE]><!--><p>y</p><!--<![endif]-->",
     "<p>y"},
    // In a link a comment after text stays (a second link may rebuild the first around the text);
    // after whitespace alone it goes.
    {"CommentsInLinks", "<a id=x>\n<!--  -->\n</a><a href=y>z<!-- c --> w</a>", "<a id=x>\n</a><a href=y>z<!-- c --> w</a>"},
    {"CommentThatWouldMakeATagStays", "a<<!-- x -->p>", "a<<!-- x -->p>"},
    {"CommentThatWouldMakeAReferenceStays", "&am<!-- x -->p;", "&am<!-- x -->p;"},
    {"PreEndInsideSelectKeepsTheRest", "<pre><select></pre>a  b\n<i class=\"c\">d</i>",
     "<pre><select></pre>a  b\n<i class=c>d</i>"},
    // A noscript's content is raw text to a browser that runs scripts and markup to one that does
    // not: kept as it is, and where the two readings may end it in different places, so is the rest.
    {"NoscriptContentKeptAsItIs",
     "<noscript>\n<img src=\"a\" alt=\"&gt;\"  />\n</noscript>\n\n<ul><li>a</li></ul>",
     "<noscript>\n<img src=\"a\" alt=\"&gt;\"  />\n</noscript>\n<ul><li>a</ul>"},
    {"NoscriptHoldingCommentKeepsTheRest", "<noscript><!--</noscript><!--x-->-->y",
     "<noscript><!--</noscript><!--x-->-->y"},
    {"NoscriptHoldingScriptKeepsTheRest", "<noscript><script></noscript>a  b</script>",
     "<noscript><script></noscript>a  b</script>"},
    {"NoscriptHoldingOtherTagsKeepsEveryEndTag",
     "<p>a<noscript><div>d</div></noscript>c</p><ul><li>x</li></ul>  <b title=\"t\">y</b>",
     "<p>a<noscript><div>d</div></noscript>c</p><ul><li>x</li></ul> <b title=t>y</b>"},
    // Div, span and p elements closed in the order they opened leave open what was open, unless a
    // p was open for a div or p to close, or a table or select takes them elsewhere.
    {"NoscriptHoldingClosedBlocksKeepsFollowing",
     "<div><noscript>\n<div>d <span>e</span></div>\n<p>f</p></noscript><ul><li>x</li></ul></div>",
     "<div><noscript>\n<div>d <span>e</span></div>\n<p>f</p></noscript><ul><li>x</ul></div>"},
    {"NoscriptLeavingABlockOpenKeepsEveryEndTag", "<noscript><div>d</noscript><ul><li>x</li></ul>",
     "<noscript><div>d</noscript><ul><li>x</li></ul>"},
    {"NoscriptClosingOutOfOrderKeepsEveryEndTag", "<noscript><div><span>d</div></span></noscript><ul><li>x</li></ul>",
     "<noscript><div><span>d</div></span></noscript><ul><li>x</li></ul>"},
    {"NoscriptNestingDeepKeepsEveryEndTag",
     "<noscript><div><div><div><div><p>d</p></div></div></div></div></noscript><ul><li>x</li></ul>",
     "<noscript><div><div><div><div><p>d</p></div></div></div></div></noscript><ul><li>x</li></ul>"},
    {"NoscriptInATableKeepsEveryEndTag", "<table><noscript><div>d</div></noscript><tr><td>x</td></tr></table>",
     "<table><noscript><div>d</div></noscript><tr><td>x</td></tr></table>"},
    {"CommentInPreStays", "<pre><!-- x -->\na</pre>", "<pre><!-- x -->\na</pre>"},
    {"DownlevelRevealedStays", "<![if !IE]><p>x</p><![endif]>", "<![if !IE]><p>x</p><![endif]>"},
    // References.
    {"ReferencesInTextShortened", "a &gt; b &quot;c&quot; &#39;d&#39;", "a > b \"c\" 'd'"},
    {"AmpersandOnlyBeforeWhatStartsNoReference", "&amp; &amp;x &amp;#1 &amp;&amp;<b>&amp;",
     "& &amp;x &amp;#1 &&<b>&"},
    {"OtherReferencesStay", "&lt; &copy; &GT; &#62; &gt", "&lt; &copy; &GT; &#62; &gt"},
    {"RawTextReferencesStay", "<textarea>&gt;</textarea><title>&amp; </title>",
     "<textarea>&gt;</textarea><title>&amp; </title>"},
    // What passes as it is.
    {"ServerCodeKeepsEveryByte", "<p class=\"<% a  b %>\">x  <% if (a) {\n  b(); } %>\n<? echo  1 ?></p>",
     "<p class=\"<% a  b %>\">x <% if (a) {\n  b(); } %>\n<? echo  1 ?>"},
    {"DoctypeAndProcessingInstructions", "a<!DOCTYPE html>\n<?xml version=\"1.0\"?>",
     "a<!DOCTYPE html>\n<?xml version=\"1.0\"?>"},
    {"AnyBytes", "\xe9t\xe9\n\n\0\xff<a b=\"\xe9\">"s, "\xe9t\xe9\n\0\xff<a b=\xe9>"s},
    {"UnclosedQuoteKeepsTheRest", "<a title=\"x\n\ny", "<a title=\"x\n\ny"},
    {"UnclosedScriptKeepsTheRest", "<script>a\n\nb", "<script>a\n\nb"},
    {"LessThanStartingNoTagIsText", "a < b <\n", "a < b <\n"},
};

const std::size_t paddings[] = {0, 1, 7, 64, 65};

/// A rule case in both versions, at every cut after letters before it (but where the case is about
/// the page's start), and crunched again.
void expectEverywhere(const RuleCase& rule, FilterOptions options, bool pageStart = false) {
    EXPECT_EQ(runInPieces(rule.input, options, {}), rule.expected);
    for (const std::size_t before : paddings) {
        if (pageStart && before > 0)
            break;
        const std::string prefix(before, 'x');
        const std::string input = prefix + rule.input;
        const std::string expected = prefix + rule.expected;
        for (std::size_t cut = before; cut <= input.size(); ++cut)
            for (const auto& version : versions)
                EXPECT_EQ(runInPieces(input, options, {cut}, version), expected)
                    << version.name << ", after " << before << " letters, cut at " << cut;
    }
    EXPECT_EQ(runInPieces(rule.expected, options, {}), rule.expected);
}

class SmallRules : public ::testing::TestWithParam<RuleCase> {};

/// Text before html, head and body start tags makes the parser ignore them: cases that start with
/// them are about the page's start.
bool aboutPageStart(const RuleCase& rule) {
    return rule.input.starts_with("<html") || rule.input.starts_with("<head") || rule.input.starts_with("<body") ||
           rule.input.starts_with("<!DOCTYPE") || rule.input.starts_with("<!doctype");
}

TEST_P(SmallRules, MatchesRuleWhereverTheInputIsCut) {
    expectEverywhere(GetParam(), smallOptions(), aboutPageStart(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Table, SmallRules, ::testing::ValuesIn(ruleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the page's style sheets are known (pageFacts): whitespace no box shows goes, whitespace CSS
// may show stays as it is.
const RuleCase styleCases[] = {
    {"BlockEdgesDropWhitespace", "<div>\n  <p>a\n  b</p>\n  <p>c</p>\n</div>\n", "<div><p>a b<p>c</div>\n"},
    {"ListsAndTables",
     "<ul>\n <li>a</li>\n <li>b</li>\n</ul>\n<table>\n<tr>\n <td>x</td>\n <td>y</td>\n</tr>\n</table>\nz",
     "<ul><li>a<li>b</ul><table><tr><td>x<td>y</table>z"},
    {"ColumnsHoldNoWhitespace", "<table>\n<colgroup>\n<col class=a>\n<col>\n</colgroup>\n<tr><td>x</td></tr>\n</table>",
     "<table><col class=a><col><tr><td>x</table>"},
    {"TextEdgeBeforeABlockEnd", "<div>a <b>b</b> </div>c <i>d</i> </blockquote>e",
     "<div>a <b>b</b></div>c <i>d</i> </blockquote>e"},
    {"ClassShowsWhitespace", "<div class=\"x code\">\n  a  b\n</div>\n<p> x  y </p>",
     "<div class=\"x code\">\n  a  b\n</div><p>x y"},
    {"ShowsInsideAndEndsWithTheElement", "<div id=LISTING><b> a  b </b>\n</div> c  d",
     "<div id=LISTING><b> a  b </b>\n</div>c d"},
    {"StyleAttributeShows", "<div style=\"white-space: pre\"> a  b </div>",
     "<div style=white-space:pre> a  b </div>"},
    {"BoxChangedKeepsItsEdges", "<li class=inline>a</li>\n<li class=inline>b </li>\n<p><span>c</span>\n</p>",
     "<li class=inline>a</li>\n<li class=inline>b </li>\n<p><span>c</span>"},
    {"ContextNarrowsAKey",
     "<ul class=menu>\n<li>a</li>\n<li>b</li>\n</ul>\n<div class=menu><ol>\n<li>c</li>\n<li>d</li></ol></div>\n"
     "<ul>\n<li>e</li>\n<li>f</li>\n</ul>",
     "<ul class=menu><li>a</li>\n<li>b</ul><div class=menu><ol><li>c</li>\n<li>d</ol></div><ul><li>e<li>f</ul>"},
    {"ContextOfAnImpliedElement",
     "<table>\n<tr><td> a  b </td></tr>\n</table><table><thead><tr><th> c  d </th><td> e  f </td>",
     "<table><tr><td> a  b </table><table><thead><tr><th>c d<td>e f"},
    {"EndTagsGoWhereTheWhitespaceAfterThemWent",
     "<table><tr><td>a</td>\n<td>b</td>\n</tr>\n</table><ol><li><span>c</span></li>\n</ol>",
     "<table><tr><td>a<td>b</table><ol><li><span>c</span></ol>"},
    {"AttributeKeyedMayBeAnything",
     "<ul><li data-inline>a</li>\n<li DATA-INLINE-X=1>b</li>\n<li data-other>c</li>\n<li>d</li>\n</ul>",
     "<ul><li data-inline>a</li>\n<li DATA-INLINE-X=1>b</li>\n<li data-other>c<li>d</ul>"},
    {"FloatKeepsItsOutsideButNotItsInside", "a <div class=float>\n x \n</div>\n b", "a <div class=float>x</div>\nb"},
    {"HiddenKeepsItsEdges", "a <div hidden>x</div> b <p HIDDEN=\"\">y</p> c", "a <div hidden>x</div> b <p HIDDEN=\"\">y</p> c"},
    {"InlineElementsKeepWhitespace", "<p>a <em>b</em>\n<code>c</code> d</p>", "<p>a <em>b</em>\n<code>c</code> d"},
    {"BreakEndsALine", "a<br>\n b<br/> c", "a<br>b<br>c"},
    {"HeadHoldsNoWhitespace",
     "<head>\n<meta charset=utf-8>\n<title>t</title>\n<script>s</script>\n</head>\n<body>\n<p>x</p>\n</body>\n</html>\n",
     "<meta charset=utf-8><title>t</title><script>s</script><p>x</p></html>\n"},
    {"ScriptsAndStylesLeaveTheLine", "<div>a</div>\n<script>x</script>\n<style>p{}</style> b", "<div>a</div><script>x</script><style>p{}</style>b"},
    {"LineBreakIsASpaceButAfterCjkAndAtTheEnd", "a\nb \xe4\xb8\xad\n\xe6\x96\x87 c\n", "a b \xe4\xb8\xad\n\xe6\x96\x87 c\n"},
    {"PreAndTextareaStay", "<div>\n<pre>\n a  b\n</pre>\n<textarea> c  d </textarea>\n</div>",
     "<div><pre>\n a  b\n</pre><textarea> c  d </textarea></div>"},
    {"UnreadClassMayShow", "<p class=\"code &amp; x\"> a  b</p>", "<p class=\"code &amp; x\"> a  b"},
    {"LongClassMayShow", "<p class=" + longValue + "> a  b</p><p class=\"" + longValue + "\"> c  d",
     "<p class=" + longValue + "> a  b<p class=\"" + longValue + "\"> c  d"},
    {"NotFollowedInsideShowsKeepsAll", "<div class=code><foo>\n a </foo></div>\n<p> b  c", "<div class=code><foo>\n a </foo></div>\n<p> b  c"},
    {"ShowsAfterNotFollowedKeepsAll", "<foo>\n</foo><p class=code> a  b</p> <p>c  d", "<foo>\n</foo><p class=code> a  b</p> <p>c  d"},
    {"CommentBetweenKeepsTheRule", "<div>a</div>\n<!-- x -->\n<p>b", "<div>a</div><p>b"},
    {"ForeignContentKeepsWhitespace", "<svg>\n<g>\n</g>\n</svg>\n<p>x", "<svg>\n<g>\n</g>\n</svg>\n<p>x"},
};

class SmallStyleRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(SmallStyleRules, MatchesRuleWhereverTheInputIsCut) {
    expectEverywhere(GetParam(), styledOptions(), aboutPageStart(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Table, SmallStyleRules, ::testing::ValuesIn(styleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What sheets say of the whole page: a body that may show whitespace keeps all of it, list
// markers inside their items keep the whitespace at an item's start.
TEST(SmallStyle, PageWideFacts) {
    StyleFacts bodyShows;
    bodyShows.showsWhitespace.addTag("body");
    expectEverywhere({"BodyShows", "<p>\n a  b </p>\n<div> c </div>", "<p>\n a  b </p>\n<div> c </div>"},
                     styledOptions(&bodyShows));
    StyleFacts insideMarkers;
    insideMarkers.markersInside = true;
    expectEverywhere({"MarkersInside", "<ul>\n<li> a </li>\n<li> b</ul>", "<ul><li> a <li> b</ul>"},
                     styledOptions(&insideMarkers));
}

// A sheet is held whole up to its end tag, but no longer than the limit: then it is written as it
// is, and so is the rest of it.
TEST(SmallSheets, SheetOverTheLimitStaysAsItIs) {
    const std::string rule = "p { color : red ; }\n";
    std::string fits, over;
    while (fits.size() + rule.size() <= smallBlockLimit - 8)
        fits += rule;
    over = fits + std::string(smallBlockLimit + 1 - fits.size(), ' ');
    for (const auto& version : versions)
        for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{9000}, fits.size()}) {
            const std::string small =
                runInPieces("<style>" + fits + "</style>x", smallOptions(), {cut}, version);
            EXPECT_LT(small.size(), fits.size() * 2 / 3) << version.name << ", cut at " << cut;
            EXPECT_TRUE(small.ends_with("p{color:red}</style>x")) << version.name << ", cut at " << cut;
            const std::string kept = "<style>" + over + "</style>x";
            EXPECT_EQ(runInPieces(kept, smallOptions(), {cut}, version), kept)
                << version.name << ", cut at " << cut;
        }
}

// Text before a body or head start tag makes the parser ignore it.
TEST(SmallDocumentStart, BodyAndHeadTagsAfterText) {
    // After text, a body start tag is one the parser ignores: the end tags stay.
    expectEverywhere({"BodyAfterText", "x<body><p>a</p></body></body><img>", "x<body><p>a</p></body></body><img>"},
                     smallOptions(), true);
    expectEverywhere({"HeadAfterText", "x<head> <meta a=b> y", "x<head> <meta a=b> y"}, styledOptions(), true);
}

// The parser supplies html, head and body where their start tags are left out (without attributes,
// and where the same element opens with the same first child).
TEST(SmallDocumentStart, StartTagsTheParserSupplies) {
    const RuleCase cases[] = {
        {"AllGo",
         "<!DOCTYPE html><html><head><meta charset=utf-8><title>t</title></head><body><div>x</div></body></html>",
         "<!DOCTYPE html><meta charset=utf-8><title>t</title><div>x</div>"},
        {"WithAttributesTheyStay", "<html lang=en><head><title>t</title></head><body class=x><p>y",
         "<html lang=en><title>t</title><body class=x><p>y"},
        {"BodyStaysBeforeWhatGoesIntoTheHead", "<body><script>s</script><p>x", "<body><script>s</script><p>x"},
        {"BodyStaysBeforeText", "<body>x", "<body>x"},
        {"BodyStaysBeforeANameNotKnown", "<body><x-app>y", "<body><x-app>y"},
        {"EmptyElementsStayWhole", "<html><head></head><body></body></html>", "<head></head><body></body>"},
        {"HtmlAfterAnImpliedHeadStays", "<title>t</title><html><p>x", "<title>t</title><html><p>x"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectEverywhere(c, smallOptions(), true);
        expectEverywhere(c, styledOptions(), true);
    }
    // Text after </body> goes on in the body, on the line it was on: whitespace at </body> stays.
    expectEverywhere({"TextAfterTheBodyEnd", "<body>x </body>y\n<p>z</p>\n</body>\n</html>\n",
                      "<body>x </body>y <p>z</p></html>\n"},
                     styledOptions(), true);
}

// The parser ignores whitespace before the first text or tag but <html>: with or without the
// page's style sheets, it goes.
TEST(SmallDocumentStart, WhitespaceBeforeTheDocumentGoes) {
    const std::string input = " \n<!DOCTYPE html>\n<!-- c -->\n<html lang=en>\n<head>\n";
    // A page that ends in a line break still does. The whitespace in the head keeps its start tag
    // where the page's style is not known; where it is, both go.
    for (const FilterOptions options : {smallOptions(), styledOptions()})
        for (std::size_t cut = 0; cut <= input.size(); ++cut)
            for (const auto& version : versions)
                EXPECT_EQ(runInPieces(input, options, {cut}, version),
                          options.style ? "<!DOCTYPE html><html lang=en>\n" : "<!DOCTYPE html><html lang=en><head>\n")
                    << version.name << ", cut at " << cut;
    EXPECT_EQ(runWhole("\n\nHello\n"), "Hello\n");
    // A processing instruction may be code that writes text: whitespace after it stays. An XML
    // declaration is a comment to the parser: the document has not started after it.
    const struct {
        FilterOptions options;
        std::string input, expected;
    } instructions[] = {
        {smallOptions(), "<?php x(); ?>\n<p>", "<?php x(); ?>\n<p>"},
        {smallOptions(), "<?xml?>\n<p>", "<?xml?>\n<p>"},
        {smallOptions(), "<?xmlns ?>\n<p>", "<?xmlns ?>\n<p>"},
        {smallOptions(), "<?XML version=\"1.0\"?>\n<p>", "<?XML version=\"1.0\"?>\n<p>"},
        {smallOptions(), "<?xml version=\"1.0\"?>\r\n<!DOCTYPE html>\n<html>\n<head>\n",
         "<?xml version=\"1.0\"?><!DOCTYPE html><head>\n"},
        {styledOptions(), "<?xml version=\"1.0\"?>\r\n<!DOCTYPE html>\n<html>\n<head>\n<title>t</title>\n</head>\n<body>\n<p>a</p>\n",
         "<?xml version=\"1.0\"?><!DOCTYPE html><title>t</title><p>a\n"},
    };
    for (const auto& c : instructions)
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut)
            for (const auto& version : versions)
                EXPECT_EQ(runInPieces(c.input, c.options, {cut}, version), c.expected)
                    << c.input << ": " << version.name << ", cut at " << cut;
}

// Each rule can be left out alone (to measure what it is worth), wherever the input is cut.
TEST(SmallOptions, EachRuleLeftOutAlone) {
    const std::string input = "<!DOCTYPE html SYSTEM \"x\"><html><p class=\"a\">x\ny</p><p>z</p><style> a { } </style><b style=\"a : b\">c</b>"
                              "<script type=importmap> { } </script>";
    const struct {
        SmallRule rule;
        std::string expected;
    } cases[] = {
        {SmallQuotes, "<!DOCTYPE html><p class=\"a\">x\ny<p>z</p><style>a{}</style><b style=\"a:b\">c</b><script "
                      "type=importmap>{}</script>"},
        {SmallEndTags,
         "<!DOCTYPE html><p class=a>x\ny</p><p>z</p><style>a{}</style><b style=a:b>c</b><script type=importmap>{}</script>"},
        {SmallLineBreaks,
         "<!DOCTYPE html><p class=a>x y<p>z</p><style>a{}</style><b style=a:b>c</b><script type=importmap>{}</script>"},
        {SmallCss, "<!DOCTYPE html><p class=a>x\ny<p>z</p><style> a { } </style><b style=\"a : b\">c</b><script "
                   "type=importmap>{}</script>"},
        {SmallJson,
         "<!DOCTYPE html><p class=a>x\ny<p>z</p><style>a{}</style><b style=a:b>c</b><script type=importmap> { } </script>"},
        {SmallJs, "<!DOCTYPE html><p class=a>x\ny<p>z</p><style>a{}</style><b style=a:b>c</b><script type=importmap>{}</script>"},
        {SmallStartTags,
         "<!DOCTYPE html><html><p class=a>x\ny<p>z</p><style>a{}</style><b style=a:b>c</b><script type=importmap>{}</script>"},
        {SmallDoctype, "<!DOCTYPE html SYSTEM \"x\"><p class=a>x\ny<p>z</p><style>a{}</style><b style=a:b>c</b><script "
                       "type=importmap>{}</script>"},
    };
    for (const auto& c : cases) {
        FilterOptions options = smallOptions();
        options.smallRulesOff = c.rule;
        for (std::size_t cut = 0; cut <= input.size(); ++cut)
            for (const auto& version : versions)
                EXPECT_EQ(runInPieces(input, options, {cut}, version), c.expected)
                    << "rule " << int{c.rule} << " off, " << version.name << ", cut at " << cut;
    }
}

TEST(SmallOptions, KeepCommentsKeepsEveryComment) {
    const std::string input = "<p>a</p><!-- ko if: x --><p>b <!---->\n c";
    const std::string expected = "<p>a</p><!-- ko if: x --><p>b <!---->\nc";
    for (std::size_t cut = 0; cut <= input.size(); ++cut)
        EXPECT_EQ(runInPieces(input, smallOptions(true), {cut}), expected) << "cut at " << cut;
}

// ---------------------------------------------------------------------------------------------
// Random markup: the output never depends on where the stream is cut, and a second crunch of the
// output changes nothing.

std::string randomMarkup(std::mt19937_64& random, std::size_t size) {
    static const std::string_view pieces[] = {
        "<",
        ">",
        "</",
        "<!--",
        "-->",
        "<!",
        "-",
        "\"",
        "'",
        "=",
        "/",
        " ",
        "  ",
        "\t",
        "\n",
        "\r\n",
        "a",
        "Bc",
        "x y",
        "\0"sv,
        "\xe9",
        "<p>",
        "</p>",
        "<li>",
        "</li>",
        "<ul>",
        "</ul>",
        "<td>",
        "</td>",
        "<tr>",
        "</tr>",
        "<table>",
        "</table>",
        "<dt>",
        "<dd>",
        "</dd>",
        "<option>",
        "</option>",
        "<select>",
        "</select>",
        "<div>",
        "</div>",
        "<b>",
        "</b>",
        "<pre>",
        "</pre>",
        "<script>",
        "</script>",
        "<a href=\"x\">",
        "</a>",
        "<br/>",
        "<br />",
        "<img src=\"a\" />",
        "<svg>",
        "</svg>",
        "&amp;",
        "&gt;",
        "&quot;",
        "&#39;",
        "&",
        "amp;",
        "<!--[if IE]>",
        "<![endif]-->",
        "<!--!x-->",
        "<?x ?>",
        "<?xml ",
        "<?xml?>",
        "<!DOCTYPE html>",
        "<p class=\"a b\">",
        "<x a=\"b\"/>",
        "</p >",
        "<noscript>",
        "</noscript>",
        "<iframe>",
        "<div class=\"code\">",
        "<p class=inline>",
        "<span style=\"white-space:pre\">",
        "</span>",
        "<div hidden>",
        "<head>",
        "</head>",
        "<meta a=b>",
        "<br>",
        "<h1 id=listing>",
        "<div class=float>",
        "</h1>",
    };
    std::string input;
    while (input.size() < size)
        input += pieces[random() % std::size(pieces)];
    input.resize(size);
    return input;
}

std::uint64_t firstSeed() {
    // A fresh seed each run unless SHRINKLE_TEST_SEED repeats one from a failure report.
    const char* seedText = std::getenv("SHRINKLE_TEST_SEED");
    std::random_device entropy;
    return seedText ? std::strtoull(seedText, nullptr, 10) : (std::uint64_t{entropy()} << 32) | entropy();
}

TEST(SmallProperty, RandomPiecesAndEveryCutGiveTheSameOutput) {
    const std::uint64_t first = firstSeed();
    std::uint64_t seed = first;
    for (int round = 0; round < 60; ++round) {
        std::mt19937_64 random(++seed);
        const std::string input = randomMarkup(random, 1 + random() % 400);
        // Without the page's style sheets, and with them.
        for (const FilterOptions options : {smallOptions(), styledOptions()}) {
            const std::string whole = runWhole(input, options);
            std::vector<std::size_t> cuts;
            for (std::size_t at = random() % 20; at < input.size(); at += 1 + random() % 20)
                cuts.push_back(at);
            for (const auto& version : versions)
                ASSERT_EQ(runInPieces(input, options, cuts, version), whole)
                    << version.name << ": SHRINKLE_TEST_SEED=" << first << " repeats the run; seed " << seed;
            for (std::size_t cut = 0; round < 10 && cut <= input.size(); ++cut)
                ASSERT_EQ(runInPieces(input, options, {cut}), whole)
                    << "SHRINKLE_TEST_SEED=" << first << ", seed " << seed << ", cut at " << cut;
        }
    }
}

// Long stretches of text, scripts, comments and values, whitespace runs in text and between
// attributes, words with single spaces and tag names short and long, which the stretches version
// takes at once, a vector at a time: their lengths cross 16 bytes and they start at any offset.
TEST(SmallProperty, StretchesVersionEqualsThePerByteOne) {
    static const std::string_view pieces[] = {
        "<p>",
        "</p>",
        "<li>",
        "</li>",
        "<ul>",
        "</ul>",
        "<script>",
        "</script>",
        "<style>",
        "</style>",
        "<!-- ",
        " -->",
        "<a href=\"",
        "\">",
        "<b title='",
        "'>",
        "&amp;",
        "&",
        "&#",
        "amp;",
        "<",
        " ",
        "\n",
        "-",
        "\"",
        "'",
        "plain text without anything ",
        "<textarea>",
        "</textarea>",
        "<pre>",
        "</pre>",
        "<i data-long-attribute-name",
        "=unquoted/value",
        " other=",
        "/",
        ">",
        "=",
        "<div \n\t class = 'v'  id=\"w\"\t>",
        "<img  src=x   />",
        "\t\t",
        "<blockquote>",
        "</blockquote>",
        "<my-element-with-a-name-longer-than-any-known x=1>",
        "</my-element-with-a-name-longer-than-any-known>",
        "<noscript>",
        "</noscript>",
        "<iframe src=\"x\">",
        "</iframe>",
        "<noscript><img src=\"a\" alt=",
    };
    const std::uint64_t first = firstSeed();
    std::uint64_t seed = first;
    for (int round = 0; round < 300; ++round) {
        std::mt19937_64 random(++seed);
        std::string input;
        for (std::size_t k = random() % 60; k > 0; --k) {
            input += pieces[random() % std::size(pieces)];
            if (random() % 4 == 0)
                input += std::string(random() % 300, "xy;#9 \t\n"[random() % 8]);
            if (random() % 4 == 0)
                for (std::size_t words = random() % 12; words > 0; --words)
                    input += std::string(1 + random() % 20, 'w') + (random() % 8 ? " " : "\n ");
        }
        std::vector<std::size_t> cuts;
        for (std::size_t at = random() % 50; at < input.size(); at += 1 + random() % 200)
            cuts.push_back(at);
        for (const FilterOptions options : {smallOptions(), styledOptions()})
            ASSERT_EQ(runInPieces(input, options, cuts, versions[1]), runInPieces(input, options, {}))
                << "SHRINKLE_TEST_SEED=" << first << " repeats the run; seed " << seed;
    }
}

// A run of words ends at a stop, or at a space before one: each stop after a space at every offset
// from a vector's start to past its second, so that the space falls on a block's last byte and the
// stop on the next block's first; the input whole and cut at every byte.
TEST(SmallStretchEdges, WordsRunEndsWhereThePerByteFilterWould) {
    static const std::string_view stopsAfterSpace[] = {"<b>", "&amp;", " ", "\n", "\t", "\r", "\f", "&", "<"};
    for (const std::string_view stop : stopsAfterSpace) {
        for (std::size_t words = 0; words < 40; ++words) {
            std::string input = "<p>" + std::string(words, 'w') + " ";
            input += stop;
            input += "x y ";
            for (const FilterOptions options : {smallOptions(), styledOptions()}) {
                const std::string reference = runInPieces(input, options, {});
                EXPECT_EQ(runInPieces(input, options, {}, versions[1]), reference) << input;
                for (std::size_t cut = 1; cut < input.size(); ++cut)
                    EXPECT_EQ(runInPieces(input, options, {cut}, versions[1]), reference)
                        << input << " cut at " << cut;
            }
        }
    }
}

TEST(SmallProperty, SecondCrunchChangesNothing) {
    const std::uint64_t first = firstSeed();
    std::uint64_t seed = first;
    for (int round = 0; round < 2000; ++round) {
        std::mt19937_64 random(++seed);
        const std::string input = randomMarkup(random, 1 + random() % 300);
        for (const FilterOptions options : {smallOptions(), styledOptions()}) {
            const std::string once = runWhole(input, options);
            ASSERT_EQ(runWhole(once, options), once)
                << "SHRINKLE_TEST_SEED=" << first << ", seed " << seed << "\ninput: " << input;
        }
    }
}

} // namespace

TEST(SmallChoice, NamedVersionIsChosenAndUnknownNameFallsBackToFastest) {
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions.front().name, "plain");
    EXPECT_EQ(versions.front().run, smallCrunchPlain);
    EXPECT_EQ(versions.back().run, smallCrunchStretches);
    for (const SmallFilterVersion& version : versions)
        EXPECT_EQ(chooseSmallFilterVersion(std::string(version.name).c_str()).run, version.run);
    // A version the other filters have and this one has not, or no version at all: the fastest.
    EXPECT_EQ(chooseSmallFilterVersion("avx2").run, smallCrunchStretches);
    EXPECT_EQ(chooseSmallFilterVersion("no-such-version").run, smallCrunchStretches);
    const char* request = std::getenv("SHRINKLE_FILTER");
    EXPECT_EQ(selectedSmallFilterVersion().run, chooseSmallFilterVersion(request).run);
}

// What a browser builds: pages crunched by the safe and the small filter parse, with an HTML5 parser,
// to the same tree as before. Same elements and attributes (values exactly), the text of script,
// style, pre, textarea, xmp, listing and plaintext exactly, other text once whitespace runs are one
// space; in small mode, comments aside (the text on either side of one that went is one text).

#include "PageFacts.h"

#include "crunch/CrunchFilter.h"
#include "crunch/CssMinify.h"
#include "crunch/JsMinify.h"
#include "crunch/JsonMinify.h"

#include <gtest/gtest.h>

#include <gumbo.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace shrinkle::crunch;
using namespace std::literals;

namespace {

class Tree {
public:
    explicit Tree(const std::string& html)
        : output_(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size())) {}
    ~Tree() { gumbo_destroy_output(&kGumboDefaultOptions, output_); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    const GumboOutput& output() const { return *output_; }

private:
    GumboOutput* output_;
};

std::string collapsed(std::string_view text) {
    std::string result;
    bool blank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            blank = true;
            continue;
        }
        if (blank)
            result += ' ';
        blank = false;
        result += c;
    }
    return blank ? result + ' ' : result;
}

/// Text as the small mode compares it where the page's style sheets are known: collapsed, and
/// without whitespace at its ends, which a line box may have dropped.
std::string trimmed(std::string_view text) {
    std::string result = collapsed(text);
    if (!result.empty() && result.front() == ' ')
        result.erase(0, 1);
    if (!result.empty() && result.back() == ' ')
        result.pop_back();
    return result;
}

std::string tagName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(element.tag);
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    std::string name(original.data, original.length);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

bool keepsText(const GumboElement& element) {
    switch (element.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_PLAINTEXT:
        return element.tag_namespace == GUMBO_NAMESPACE_HTML;
    default:
        return false;
    }
}

/// A child as compared: an element, a comment, or the text of neighbouring text nodes joined.
struct Item {
    const GumboNode* node; // null for text
    std::string text;
};

std::vector<Item> items(const GumboVector& children, bool withComments) {
    std::vector<Item> list;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (!withComments && child->type == GUMBO_NODE_COMMENT)
            continue;
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
            child->type == GUMBO_NODE_CDATA) {
            if (list.empty() || list.back().node)
                list.push_back({nullptr, {}});
            list.back().text += child->v.text.text;
        } else {
            list.push_back({child, {}});
        }
    }
    return list;
}

/// CSS as the small mode compares it (a style element's sheet, a style attribute): made small, as
/// the filter makes it; the minifier's own tests show that this keeps what the CSS means.
std::string smallCss(std::string_view text, CssKind kind = CssKind::Sheet) {
    std::string small(text.size(), '\0');
    small.resize(minifyCss(text.data(), text.size(), small.data(), kind));
    return small;
}

/// JSON as the small mode compares it: without whitespace, where it parses.
std::string smallJson(std::string_view text) {
    std::string small(text.size(), '\0');
    small.resize(minifyJson(text.data(), text.size(), small.data()));
    return small;
}

/// A classic script or module as the small mode compares it: made small, as the filter makes it
/// (where its spacing is ASCII); the minifier's own tests show, with a JavaScript parser, that this
/// keeps what the script means.
std::string smallJs(std::string_view text, JsKind kind) {
    std::string small(text.size(), '\0');
    small.resize(minifyJsAnyEncoding(text.data(), text.size(), small.data(), kind));
    return small;
}

/// What the children of an element are compared as: text, or in the small mode (without comments)
/// the CSS of a style element, the JSON a script may hold (the filter makes JSON small only in a
/// script whose type says JSON; any other script's text is no JSON, or stays as it is), a script
/// (classic or module, by its type).
enum class Block { Text, Sheet, Json, ClassicJs, ModuleJs };

/// What a script element's content is, by its type.
Block scriptBlock(const GumboElement& e) {
    const GumboAttribute* type = gumbo_get_attribute(&e.attributes, "type");
    if (gumbo_get_attribute(&e.attributes, "language") && !type)
        return Block::Text;
    std::string value = type ? type->value : "";
    for (char& c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const std::optional<JsKind> kind = scriptKindOfType(value))
        return *kind == JsKind::Module ? Block::ModuleJs : Block::ClassicJs;
    return Block::Json;
}

/// The first difference between two trees, with its path; empty when they are the same.
/// With `loose`, whitespace-only text is no child, and text is compared trimmed: what the small mode
/// may drop where the page's style sheets say no box shows it.
std::string difference(const GumboVector& a, const GumboVector& b, bool exact, bool withComments,
                       const std::string& path, Block block = Block::Text, bool loose = false) {
    std::vector<Item> left = items(a, withComments), right = items(b, withComments);
    if (loose && !exact)
        for (std::vector<Item>* list : {&left, &right})
            std::erase_if(*list, [](const Item& item) { return !item.node && trimmed(item.text).empty(); });
    if (block != Block::Text) {
        // A style or script element holds text only, which may be made small to nothing.
        const auto text = [](const std::vector<Item>& list) {
            return list.empty() ? std::string() : list[0].text;
        };
        const auto small = [&](const std::string& t) {
            switch (block) {
            case Block::Sheet:
                return smallCss(t);
            case Block::ClassicJs:
                return smallJs(t, JsKind::Classic);
            case Block::ModuleJs:
                return smallJs(t, JsKind::Module);
            default:
                return smallJson(t);
            }
        };
        if (left.size() > 1 || right.size() > 1 || small(text(left)) != small(text(right)))
            return path + ": content \"" + text(left) + "\" became \"" + text(right) + "\"";
        return {};
    }
    if (left.size() != right.size())
        return path + ": " + std::to_string(left.size()) + " children became " + std::to_string(right.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        const Item &x = left[i], &y = right[i];
        const std::string at = path + "/" + std::to_string(i);
        if (!x.node || !y.node) {
            if (x.node || y.node)
                return at + ": text and node swapped";
            if (exact ? x.text != y.text
                : loose ? trimmed(x.text) != trimmed(y.text)
                        : collapsed(x.text) != collapsed(y.text))
                return at + ": text \"" + x.text + "\" became \"" + y.text + "\"";
            continue;
        }
        if (x.node->type != y.node->type)
            return at + ": node type changed";
        if (x.node->type == GUMBO_NODE_COMMENT) {
            if (std::string_view(x.node->v.text.text) != y.node->v.text.text)
                return at + ": comment changed";
            continue;
        }
        const GumboElement &e = x.node->v.element, &f = y.node->v.element;
        const std::string name = tagName(e);
        if (name != tagName(f) || e.tag_namespace != f.tag_namespace)
            return at + ": <" + name + "> became <" + tagName(f) + ">";
        if (e.attributes.length != f.attributes.length)
            return at + " <" + name + ">: attributes differ in number";
        for (unsigned k = 0; k < e.attributes.length; ++k) {
            const auto* p = static_cast<const GumboAttribute*>(e.attributes.data[k]);
            const auto* q = static_cast<const GumboAttribute*>(f.attributes.data[k]);
            const bool sameValue =
                std::string_view(p->value) == q->value ||
                (!withComments && std::string_view(p->name) == "style" &&
                 smallCss(p->value, CssKind::Declarations) == smallCss(q->value, CssKind::Declarations));
            if (std::string_view(p->name) != q->name || !sameValue)
                return at + " <" + name + ">: attribute " + p->name + "=\"" + p->value + "\" became " +
                       q->name + "=\"" + q->value + "\"";
        }
        const bool html = e.tag_namespace == GUMBO_NAMESPACE_HTML;
        const Block block = withComments || !html       ? Block::Text
                            : e.tag == GUMBO_TAG_STYLE  ? Block::Sheet
                            : e.tag == GUMBO_TAG_SCRIPT ? scriptBlock(e)
                                                        : Block::Text;
        const std::string inner = difference(e.children, f.children, exact || keepsText(e), withComments,
                                             at + " <" + name + ">", block, loose);
        if (!inner.empty())
            return inner;
    }
    return {};
}

std::string difference(const std::string& before, const std::string& after, bool withComments = true,
                       bool loose = false) {
    const Tree a(before), b(after);
    const GumboDocument &x = a.output().document->v.document, &y = b.output().document->v.document;
    // Without comments, as the small mode is compared, a doctype may shorten to one of the same mode.
    if (x.has_doctype != y.has_doctype || std::string_view(x.name) != y.name ||
        x.doc_type_quirks_mode != y.doc_type_quirks_mode ||
        (withComments && (std::string_view(x.public_identifier) != y.public_identifier ||
                          std::string_view(x.system_identifier) != y.system_identifier)))
        return "doctype changed";
    return difference(x.children, y.children, false, withComments, "", Block::Text, loose);
}

std::string crunchWith(FilterOptions options, std::string_view page) {
    StreamFilter filter(options);
    std::vector<char> out(page.size() + outputSlack);
    const std::size_t written = filter.run(page.data(), page.size(), out.data());
    return std::string(out.data(), written + filter.finish(out.data() + written));
}

std::string safeCrunch(std::string_view page) {
    return crunchWith(FilterOptions{true, true, FilterMode::Safe}, page);
}

std::string smallCrunch(std::string_view page) {
    return crunchWith(FilterOptions{true, true, FilterMode::Small}, page);
}

/// The small mode where the page's style sheets are known, as they could say (see PageFacts.h).
std::string styledCrunch(std::string_view page) {
    FilterOptions options{true, true, FilterMode::Small};
    options.style = &shrinkle::test::pageFacts();
    return crunchWith(options, page);
}

/// The styled small mode keeps the tree but whitespace no box shows, and a second crunch changes
/// nothing.
void expectStyledTree(const std::string& page, const std::string& what) {
    const std::string styled = styledCrunch(page);
    EXPECT_EQ(difference(page, styled, false, true), "") << what << "\ncrunched: " << styled;
    EXPECT_EQ(styledCrunch(styled), styled) << what << ": a second crunch changed it";
}

/// The small filter cut in random places writes what it writes in one piece, and its output
/// crunched again is the same.
void expectSmallStreamAgrees(const std::string& page, const std::string& expected, const std::string& what) {
    std::mt19937_64 random(page.size());
    const FilterOptions options{true, true, FilterMode::Small};
    for (int round = 0; round < 4; ++round) {
        SmallFilterState state;
        std::string output;
        std::vector<char> out(page.size() + outputSlack);
        for (std::size_t from = 0; from < page.size();) {
            const std::size_t size = std::min<std::size_t>(page.size() - from, 1 + random() % 300);
            output.append(out.data(), smallCrunchPlain(page.data() + from, size, out.data(), options, state));
            from += size;
        }
        output.append(out.data(), smallCrunchFinish(out.data(), options, state));
        ASSERT_EQ(output, expected) << what << ", round " << round;
    }
    EXPECT_EQ(smallCrunch(expected), expected) << what << ": a second crunch changed it";
}

/// Every version, whole and cut in random places, writes what the per-byte reference writes.
void expectEveryVersionAgrees(const std::string& page, const std::string& expected, const std::string& what) {
    std::mt19937_64 random(page.size());
    for (const SafeFilterVersion& version : supportedSafeFilterVersions()) {
        for (int round = 0; round < 8; ++round) {
            SafeFilterState state;
            std::string output;
            std::vector<char> out(page.size() + outputSlack);
            for (std::size_t from = 0; from < page.size();) {
                const std::size_t size =
                    round == 0 ? page.size() : std::min<std::size_t>(page.size() - from, 1 + random() % 300);
                output.append(out.data(), version.run(page.data() + from, size, out.data(),
                                                      {true, true, FilterMode::Safe}, state));
                from += size;
            }
            output.append(out.data(), safeCrunchFinish(out.data(), state));
            ASSERT_EQ(output, expected) << what << ", version " << version.name << ", round " << round;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Hazards: what breaks pages when line breaks are removed without looking.

struct Hazard {
    const char* name;
    std::string page;
    bool exactCrunchBreaksIt; // the comparison must see the exact crunch's damage
};

void PrintTo(const Hazard& hazard, std::ostream* os) {
    *os << hazard.name;
}

const Hazard hazards[] = {
    {"LineComments", "<script>\n// first\nvar a = 1; // one\nvar b = 2;\n</script>", true},
    {"NoSemicolons", "<script>\nlet a = 1\nlet b = a\n[1, 2].map(f)\n</script>", true},
    {"TemplateStrings", "<script>const t = `\n\t<p>\n\t\t${x}\n\t</p>`</script>", true},
    {"RegularExpressionWithSlashes",
     "<script>\nvar re = /https?:\\/\\//\nvar s = 'a'.replace(re, '')\n</script>", true},
    {"SplitEndTag", "<script>\ndocument.write(\"</scr\" + \"ipt>\")\n\tx()\n</script>\n<p>a\nb</p>", true},
    {"CapitalScript", "<SCRIPT LANGUAGE=\"JavaScript\">\n<!--\nvar a\n//-->\n</SCRIPT>", true},
    {"TemplateScriptHoldingHtml",
     "<script type=\"text/template\">\n<div>\n\t<pre>{{x}}</pre>\n</div>\n</script>", true},
    {"PreHoldingTags", "<pre>\n<b>bold\n</b>\t<a href=x>link\n</a>\n</pre>", true},
    {"TextareaEndTagWithSpace", "<textarea>\na\n\tb\n</TEXTAREA >\n<p>x</p>", true},
    {"AttributesOnSeveralLines", "<img\nsrc=\"a.png\"\n\talt=\"A\"\nwidth=10\n>", true},
    {"ValuesWithBreaksAndTabs", "<p title=\"one\ntwo\tthree\" data-x='a\r\n\tb'>t</p>", true},
    {"UnquotedValues", "<table><tr><td width=10\nalign=left\tvalign=top>x</td></tr></table>", true},
    {"ConditionalComments", "<!--[if IE]>\n<link rel=stylesheet href=ie.css>\n<![endif]-->\n<p>x</p>", true},
    {"PreInsideComment", "<!-- <pre> -->\n<p>a\n\tb</p>\n<!--\n<pre>\n-->", true},
    {"InlineElementsSeparatedByLineBreaks", "<p><b>a</b>\n<i>b</i>\r\n<a href=x>c</a></p>", true},
    {"SoftWrappedWords", "<p>soft\nwrapped\r\ntext</p>", true},
    {"Latin1AndNul", "<p>caf\xe9\n\0na\xefve\r\n\xff</p><pre>\xe9\n\0</pre>"s, true},
    {"UnclosedScriptAtEnd", "<p>a\nb</p><script>\nvar a = 1 // c\nvar b", true},
    {"EscapedScript", "<script><!--\ndocument.write('<script>a()\n</script>')\n--></script>\n<p>x\ny</p>",
     true},
    {"StyleAndXmp", "<style>\na::after { content: 'x\\\n y' }\n</style><xmp>\n<b>\n</xmp>", true},
    {"Listing", "<listing>\n\ta\n\tb\n</listing>", true},
    {"Plaintext", "<p>a\nb<plaintext>\n\tc\n</plaintext>\n", true},
    {"NestedPre", "<pre><pre>a\n</pre>\nb\n</pre>\nc", true},
    // The marquee stands still (scrollamount=0), so that the browser test's shots are steady.
    {"PreEndTagsBrowsersIgnore",
     "<pre><marquee scrollamount=0></pre>\n\nx "
     "y</marquee></pre>\n<pre><table><tr><td></pre>\n\nx</td></tr></table></pre>\n"
     "<pre><object><table></object></table></pre>\n\nx</object></pre>\n<listing><applet></listing>\n\nx"
     "</applet></listing>\n<pre><svg><desc></pre>\n\nx "
     "y</desc></svg></pre>\n<pre><math><mi><b></mi></math></pre>\n\nx",
     true},
    {"PreEndTagInsideSelect", "<pre><select></pre>\n\nx  y</select></pre>\n<p>a\nb</p>", true},
    // A noscript read as markup, as a browser that runs no scripts reads it, and as raw text.
    {"NoscriptOfPlainTags",
     "<noscript>\n<img src=\"a.png\" alt=\"x\">\n<iframe height=0 "
     "width=0></iframe>\n</noscript>\n<p>a\nb</p>",
     true},
    {"NoscriptHoldingComment", "<noscript><!--</noscript><!--x-->-->y<p>a\nb</p>", true},
    {"NoscriptHoldingScript", "<noscript><script></noscript>a\n\n b</script>", true},
    {"NoscriptHoldingStyle", "<noscript><style></noscript>\n\np { }\n</style>", true},
    {"NoscriptHoldingPre", "<p>x</p><noscript><pre></noscript>\n\na\n b</pre>", true},
    {"NoscriptEndInsideValue", "<noscript><textarea title=\"</noscript>\">\n\nx\n y</textarea>", true},
    {"SvgWithCdata", "<svg><![CDATA[ a\n b ]]><text>x\ny</text></svg>", false},
    {"DoctypeOnTwoLines",
     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML "
     "4.01//EN\"\n\t\"http://www.w3.org/TR/html4/strict.dtd\">\n<p>a</p>",
     false},
    {"TagsWithoutLineBreaks", "<p>a\tb  c</p>", false},
};

class SafeHazards : public ::testing::TestWithParam<Hazard> {};

TEST_P(SafeHazards, ParsesToTheSameTree) {
    const Hazard& hazard = GetParam();
    const std::string crunched = safeCrunch(hazard.page);
    EXPECT_EQ(difference(hazard.page, crunched), "") << "crunched: " << crunched;
    expectEveryVersionAgrees(hazard.page, crunched, hazard.name);
    // The comparison sees what the crunch that knows nothing of HTML breaks.
    if (hazard.exactCrunchBreaksIt) {
        EXPECT_NE(
            difference(hazard.page, crunchWith(FilterOptions{true, true, FilterMode::Exact}, hazard.page)),
            "");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SafeHazards, ::testing::ValuesIn(hazards),
                         [](const auto& info) { return std::string(info.param.name); });

// What the small mode adds has hazards of its own: each is a place where a step must stop.
// A 1x1 GIF drawn 20 pixels square in a bordered table cell.
#define IMAGE_IN_CELL                                                                                   \
    "<table border=1><tr><td><img width=20 height=20 src=\"data:image/gif;base64,"                       \
    "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\"></td><td>x</td></tr></table><p>a</p>"

const Hazard smallHazards[] = {
    {"ParagraphClosedByBlock", "<p>a<div>b</div></p><p>c</p><ul><li>d</li></ul>", false},
    {"ParagraphInLink", "<a href=x><p>a</p></a><p>b</p><div></div>", false},
    {"ParagraphBeforeTable", "<p>a</p><table><tr><td>b</td></tr></table>", false},
    {"ParagraphAtEndOfBody", "<body><p>a</p></body>\n</html>\n", false},
    {"ItemsAcrossNestedLists", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", false},
    {"DefinitionListsEndingInTerms", "<dl><dt>a</dt></dl><dl><div><dt>b</dt></div><span><dt>c</dt></span></dl>", false},
    {"ItemInSpan", "<ul><li><span>a<li>b</li></span></li></ul>", false},
    {"MisnestedFormatting", "<ul><li><b>a</li><li>b</b></li></ul>", false},
    {"CellsAndImpliedBody", "<table><tr><td>a</td><th>b</th></tr><tr><td>c</td></tr></table>x", false},
    {"OptionsInGroups", "<select><optgroup label=a><option>1</option></optgroup><option>2</option></select>",
     false},
    {"CommentsBetweenItems", "<ul><li>a</li><!-- x --><li>b</li>\n<!-- y -->\n</ul>", false},
    {"CommentsInPre", "<pre><!-- x -->\na</pre><pre>\n<!-- y -->b</pre>", false},
    {"CommentThatWouldMakeMarkup", "a<<!-- x -->p>b&am<!-- y -->p;", false},
    {"ConditionalComments",
     "<!--[if lt IE 9]><script src=x></script><![endif]--><!--[if !IE]><!--><p>a<!--<![endif]-->", false},
    {"QuotesThatMatter", "<a title=\"a b\" href=\"/x/\" c=\"d\"e=f g=\"\" h=\"x=y\">t</a><x a=\"b\"/>",
     false},
    {"VoidSlashes", "<br/><img src=\"a\" /><svg><path d=\"M0\"/><source src=\"a\"/></svg><p>x</p>", false},
    {"References", "<p>&gt; &quot;a&quot; &#39;b&#39; &amp; &amp;amp; &amp;x &amp;#1 &lt;b&gt;</p>", false},
    {"WhitespaceOnlyText", "<span>a</span> \n <span>b</span><div>\n</div>", false},
    {"CommentsBesideWhitespaceInLinks",
     "<a id=x>\n<!-- c -->\n</a><a href=x><div>\n<!-- c -->\n<a href=y>z</a> <!-- d --> <a>w</a></div>", false},
    {"CommentsBesideTextInTable", "<table>\n<!-- c -->&quot;<!-- d --> <tr><td>a</td></tr></table>", false},
    {"OptgroupOutsideSelect", "<optgroup></optgroup><optgroup>x", false},
    {"AfterBody", "<html><head></head><body><div>x</div>\n</body>\n</html>\n", false},
    {"ElementsAndTextAfterBody", "<html><body>x</body><p>y</p>\n</html>z<body class=a>w", false},
    {"KeptCommentAfterBody", "<html><body>x</body>\n<!--[if IE]>y<![endif]-->\n</html>\n", false},
    {"BodyEndWithParagraphOpen", "<html><body><p>x</body>y</html>", false},
    // A doctype sets the rendering mode; an image alone in a table cell shows which (limited-quirks
    // mode leaves no room for a descender below it, no-quirks mode does, quirks mode shrinks the
    // table's text too).
    {"DoctypeXhtmlTransitional",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/"
     "xhtml1-transitional.dtd\">\n" IMAGE_IN_CELL,
     false},
    {"DoctypeXhtmlFramesetSingleQuotes", "<!doctype HTML public '-//W3C//DTD XHTML 1.0 Frameset//EN'\n'x'>" IMAGE_IN_CELL,
     false},
    {"DoctypeXhtmlStrict",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xhtml1/DTD/"
     "xhtml1-strict.dtd\">\n" IMAGE_IN_CELL,
     false},
    {"DoctypeLegacyCompat", "<!-- c -->\n<!DOCTYPE html SYSTEM \"about:legacy-compat\">\n" IMAGE_IN_CELL, false},
    {"DoctypeHtml4TransitionalLimitedQuirks",
     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">"
     IMAGE_IN_CELL,
     false},
    {"DoctypeHtml4TransitionalQuirks", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">" IMAGE_IN_CELL,
     false},
    {"DoctypeWithQuirksSystem",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
     "\"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">" IMAGE_IN_CELL,
     false},
    {"CommentInLinkBeforeSecondLink",
     "<td><html><a href=x></body>=\"<p class=a></td>'<ol><blockquote><dl>a<body>x y<li><dl><dt><dl><p></div>'"
     "<!-- c --><a href=x><h2>",
     false},
};
#undef IMAGE_IN_CELL

class SmallHazards : public ::testing::TestWithParam<Hazard> {};

TEST_P(SmallHazards, ParsesToTheSameTreeCommentsAside) {
    const Hazard& hazard = GetParam();
    const std::string crunched = smallCrunch(hazard.page);
    EXPECT_EQ(difference(hazard.page, crunched, false), "") << "crunched: " << crunched;
    expectSmallStreamAgrees(hazard.page, crunched, hazard.name);
}

INSTANTIATE_TEST_SUITE_P(SafeTable, SmallHazards, ::testing::ValuesIn(hazards),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(SmallTable, SmallHazards, ::testing::ValuesIn(smallHazards),
                         [](const auto& info) { return std::string(info.param.name); });

// The browser test renders the same pages: SHRINKLE_HAZARD_PAGES=DIR writes each table's pages to
// DIR/safe/NAME.html and DIR/small/NAME.html.
TEST(SafeHazardPages, WrittenWhereAsked) {
    const char* folder = std::getenv("SHRINKLE_HAZARD_PAGES");
    if (!folder)
        GTEST_SKIP() << "SHRINKLE_HAZARD_PAGES names no folder";
    const auto write = [folder](const char* table, const auto& pages) {
        const std::filesystem::path path = std::filesystem::path(folder) / table;
        std::filesystem::create_directories(path);
        for (const Hazard& hazard : pages) {
            std::ofstream file(path / (std::string(hazard.name) + ".html"), std::ios::binary);
            file << hazard.page;
            ASSERT_TRUE(file.flush()) << path << ": cannot write " << hazard.name;
        }
    };
    write("safe", hazards);
    write("small", smallHazards);
}

// ---------------------------------------------------------------------------------------------
// Random markup, malformed as it comes: whatever the tokenizer gets wrong shows in the tree. (No
// tables, SVG or MathML: there the browser's tree, not its tokenizer, decides, which the filter
// does not follow; the README says so.)

/// Whether `page` holds "</>" right before "<" and a letter.
bool hasEmptyEndTagBeforeTag(std::string_view page) {
    for (auto at = page.find("</><"); at != std::string_view::npos; at = page.find("</><", at + 1))
        if (at + 4 < page.size() && std::isalpha(static_cast<unsigned char>(page[at + 4])))
            return true;
    return false;
}

/// Random pages of `pieces`, crunched in `mode`, parse to the same tree.
template <std::size_t count>
void expectRandomPagesKeepTheirTree(const std::string_view (&pieces)[count], FilterMode mode) {
    const char* seedText = std::getenv("SHRINKLE_TEST_SEED");
    const std::uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 10) : std::random_device()();
    std::mt19937_64 random(seed);
    const bool small = mode == FilterMode::Small;
    for (int n = 0; n < 3000; ++n) {
        std::string page;
        for (std::size_t k = 1 + random() % 40; k > 0; --k)
            page += pieces[random() % count];
        const std::string crunched = crunchWith(FilterOptions{true, true, mode}, page);
        // Gumbo reads "</>" right before a start tag as text, where the HTML standard (and Chromium)
        // drops the "</>": a comment dropped between them shows as a change that no browser sees.
        if (hasEmptyEndTagBeforeTag(crunched))
            continue;
        ASSERT_EQ(difference(page, crunched, !small), "")
            << "SHRINKLE_TEST_SEED=" << seed << " repeats the run\npage: " << page
            << "\ncrunched: " << crunched;
        if (small) {
            ASSERT_EQ(smallCrunch(crunched), crunched) << "SHRINKLE_TEST_SEED=" << seed << "\npage: " << page;
            const std::string styled = styledCrunch(page);
            if (hasEmptyEndTagBeforeTag(styled))
                continue;
            ASSERT_EQ(difference(page, styled, false, true), "")
                << "SHRINKLE_TEST_SEED=" << seed << "\npage: " << page << "\nstyled: " << styled;
            ASSERT_EQ(styledCrunch(styled), styled) << "SHRINKLE_TEST_SEED=" << seed << "\npage: " << page;
        }
    }
}

const std::string_view safePieces[] = {
    "<",           ">",          "</",          "<!--",
    "-->",         "<!",         "-",           "\"",
    "'",           "=",          " ",           "  ",
    "\t",          "\n",         "\r\n",        "a",
    "Bc",          "x y",        "<p>",         "</p>",
    "<a href=",    "<b>",        "</b>",        "<pre>",
    "</pre>",      "<script>",   "</script>",   "<style>",
    "</style>",    "<textarea>", "</textarea>", "<div class=",
    "</div>",      "<span>",     "</span>",     "<title>",
    "</title>",    "<ul><li>",   "</li>",       "<br>",
    "<img src=x>", " = ",        "/",           "<listing>",
    "</listing>",  "<xmp>",      "</xmp>",      "<noscript>",
    "</noscript>", "<iframe>",   "</iframe>",   "<!DOCTYPE html>",
    "<?x ?>",      "--!>",       "--!",         "--",
    "<!-",         "!",
};

TEST(SafeRandomMarkup, ParsesToTheSameTree) {
    expectRandomPagesKeepTheirTree(safePieces, FilterMode::Safe);
}

// The small mode's steps need the structures whose end tags may go, references, quoted values,
// void elements and comments that stay. (No pre here: these have tables and selects, where a </pre>
// may be one the browser ignores; the safe pieces bring pre without them.)
const std::string_view smallPieces[] = {
    "<style>",
    "<style type=text/css>",
    " a { color : red ; } ",
    "</style>",
    "<b style=\"color : red ; \">",
    "<script type=application/ld+json>",
    " { \"a\" : [ 1 , \"x y\" ] } ",
    "</script>",
    "<",
    ">",
    "</",
    "<!--",
    "-->",
    " ",
    "\n",
    "a",
    "x y",
    "=",
    "\"",
    "'",
    "/",
    "<p>",
    "</p>",
    "<p class=\"a\">",
    "<div>",
    "</div>",
    "<ul>",
    "</ul>",
    "<ol>",
    "<li>",
    "</li>",
    "<dl>",
    "<dt>",
    "</dt>",
    "<dd>",
    "</dd>",
    "<table>",
    "</table>",
    "<tr>",
    "</tr>",
    "<td>",
    "</td>",
    "<th>",
    "<tbody>",
    "</tbody>",
    "<thead>",
    "</thead>",
    "<select>",
    "</select>",
    "<option>",
    "</option>",
    "<optgroup>",
    "</optgroup>",
    "<b>",
    "</b>",
    "<span>",
    "</span>",
    "<a href=\"x\">",
    "</a>",
    "<h2>",
    "</h2>",
    "<br/>",
    "<img src=\"a b\" />",
    "<hr />",
    "<section>",
    "</section>",
    "<blockquote>",
    "</blockquote>",
    "<html>",
    "<head>",
    "</head>",
    "<body>",
    "</body>",
    "<title>t</title>",
    "&amp;",
    "&gt;",
    "&quot;",
    "&#39;",
    "&",
    "amp;",
    "<!-- c -->",
    "<!--[if IE]>x<![endif]-->",
    "<?x ?>",
    "<script>a\n</script>",
    "<x a=\"b\"/>",
    "</p >",
    "<textarea>",
    "</textarea>",
    "<em>",
    "</em>",
    "<div class=\"x code\">",
    "<li class=inline>",
    "<div class=float>",
    "<colgroup>",
    "<col>",
    "</colgroup>",
    "<p hidden>",
    "<div style=\"white-space:pre\">",
    "<br>",
    "\n  ",
};

TEST(SmallRandomMarkup, ParsesToTheSameTreeCommentsAside) {
    expectRandomPagesKeepTheirTree(safePieces, FilterMode::Small);
    expectRandomPagesKeepTheirTree(smallPieces, FilterMode::Small);
}

// ---------------------------------------------------------------------------------------------
// Real pages: a few written for these tests, and documentation pages installed with Debian packages
// the test set-up installs.

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void expectSameTree(const std::filesystem::path& path) {
    const std::string page = readFile(path);
    ASSERT_FALSE(page.empty()) << path;
    const std::string crunched = safeCrunch(page);
    EXPECT_LT(crunched.size(), page.size()) << path << ": nothing was crunched";
    EXPECT_EQ(difference(page, crunched), "") << path;
    expectEveryVersionAgrees(page, crunched, path.string());
    const std::string small = smallCrunch(page);
    EXPECT_LT(small.size(), crunched.size()) << path << ": small is no smaller than safe";
    EXPECT_EQ(difference(page, small, false), "") << path << " in small mode";
    expectSmallStreamAgrees(page, small, path.string());
    expectStyledTree(page, path.string());
}

TEST(SafePages, WrittenPagesParseToTheSameTree) {
    const char* data = std::getenv("SHRINKLE_TEST_DATA");
    ASSERT_NE(data, nullptr);
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(data) / "pages")) {
        expectSameTree(entry.path());
        ++pages;
    }
    EXPECT_GE(pages, 3);
}

TEST(SafePages, DebianDocumentationPagesParseToTheSameTree) {
    // openbox and the packages of the last four (AsciiDoc, Javadoc, Texinfo, gi-docgen) are installed
    // by the test set-up; gcc-12-base and fontconfig come with the compiler and Qt.
    const char* const pages[] = {
        "/usr/share/doc/openbox/build.html",
        "/usr/share/doc/openbox/config.html",
        "/usr/share/doc/openbox/details.html",
        "/usr/share/doc/openbox/toc.html",
        "/usr/share/doc/gcc-12-base/NEWS.html",
        "/usr/share/doc/fontconfig/fontconfig-user.html",
        "/usr/share/doc/git-doc/git-cat-file.html",
        "/usr/share/doc/libargparse4j-java/api/net/sourceforge/argparse4j/inf/Argument.html",
        "/usr/share/doc/libgcrypt20-doc/html/Allocation-handler.html",
        "/usr/share/doc/json-glib-1.0/class.Builder.html",
    };
    int found = 0;
    for (const char* page : pages) {
        if (!std::filesystem::exists(page))
            continue;
        expectSameTree(page);
        ++found;
    }
    if (found == 0)
        GTEST_SKIP() << "no documentation pages installed (a system that leaves out /usr/share/doc)";
}

} // namespace

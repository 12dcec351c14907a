// The small mode's look at a page's style sheets before it is crunched: which address names which
// file below the root; which pages have known facts (their sheets below the root, @imports followed,
// cycles ended) and which not (a sheet outside the root, through ".." or a link, another place, a
// missing, unreadable or too large sheet, a base element, a pipe); each sheet read once a run, by
// every worker; and the page still read from its start by the pump.

#include "pageloop/StyleReader.h"
#include "pageloop/FileCrunch.h"
#include "pageloop/PagePump.h"
#include "pageloop/RunReport.h"
#include "pageloop/SheetCache.h"

#include "crunch/StyleFacts.h"
#include "platform/FileError.h"
#include "platform/InputFile.h"
#include "platform/UniqueFd.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using shrinkle::crunch::FilterMode;
using shrinkle::crunch::StyleFacts;
using shrinkle::pageloop::Endpoint;
using shrinkle::pageloop::SheetCache;
using shrinkle::pageloop::sheetPath;
using shrinkle::pageloop::StyleReader;
using shrinkle::pageloop::StyleRoot;
using shrinkle::platform::InputFile;
using shrinkle::platform::UniqueFd;
using shrinkle::test::readFile;
using shrinkle::test::TempFolder;
using shrinkle::test::writeFile;

// ---- addresses ----

struct AddressCase {
    const char* name;
    const char* address;
    const char* base; ///< the folder below the root it is resolved against
    // True for a site run, where an address starting with "/" is resolved against the root. False
    // for the one-file mode, where such an address names nothing, as RootRelativeInOneFile shows.
    bool rootRelative;
    const char* path; ///< below the root; null: not known
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.name;
}

class SheetAddress : public testing::TestWithParam<AddressCase> {};

// sheetPath returns an empty optional when the address names no file below the root. value_or and
// the streamed *path print what came back when the result is not the one expected.
TEST_P(SheetAddress, NamesAFileBelowTheRootOrNothing) {
    const AddressCase& c = GetParam();
    const std::optional<std::string> path = sheetPath(c.address, c.base, c.rootRelative);
    if (c.path)
        EXPECT_EQ(path.value_or("(nothing)"), c.path);
    else
        EXPECT_FALSE(path) << *path;
}

// Worked cases: "../a.css" from "doc/sub/" gives "doc/a.css". "%2e%2E/a.css" from "doc/" decodes
// to ".." and gives "a.css". "../../doc/a.css" from "doc/" passes above the root before coming
// back, and is refused even though it ends inside. A decoded slash or NUL, a broken escape, a
// folder, an empty name, another scheme or host, and a name not ending in a sheet's type all give
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetAddress,
    testing::Values(AddressCase{"Beside", "a.css", "", false, "a.css"},
                    AddressCase{"BelowThePagesFolder", "css/a.css", "doc/", false, "doc/css/a.css"},
                    AddressCase{"Up", "../a.css", "doc/sub/", false, "doc/a.css"},
                    AddressCase{"DotsTakenOut", "./x/../a.css", "doc/", false, "doc/a.css"},
                    AddressCase{"EncodedDots", "%2e%2E/a.css", "doc/", false, "a.css"},
                    AddressCase{"UpOutOfTheRoot", "../a.css", "", false, nullptr},
                    AddressCase{"UpAndOutAndBack", "../../doc/a.css", "doc/", false, nullptr},
                    AddressCase{"QueryAndFragmentGo", "a.css?v=3#top", "", false, "a.css"},
                    AddressCase{"SpacesAroundAndBreaksInside", " \t css/\na.css\r\n ", "", false,
                                "css/a.css"},
                    AddressCase{"BackslashIsASlash", "css\\a.css", "", false, "css/a.css"},
                    AddressCase{"PercentDecoded", "my%20sheet.css", "", false, "my sheet.css"},
                    AddressCase{"UpperCaseType", "A.CSS", "", false, "A.CSS"},
                    AddressCase{"EncodedSlash", "css%2Fa.css", "", false, nullptr},
                    AddressCase{"EncodedNul", "a%00.css", "", false, nullptr},
                    AddressCase{"BrokenEscape", "a%zz.css", "", false, nullptr},
                    AddressCase{"Http", "http://example.org/a.css", "", true, nullptr},
                    AddressCase{"HttpsWithoutSlashes", "https:a.css", "", true, nullptr},
                    AddressCase{"Data", "data:text/css,p{white-space:pre}", "", true, nullptr},
                    AddressCase{"OtherHost", "//example.org/a.css", "", true, nullptr},
                    AddressCase{"OtherHostBackslashes", "\\\\example.org/a.css", "", true, nullptr},
                    AddressCase{"RootRelativeInASite", "/css/a.css", "doc/", true, "css/a.css"},
                    AddressCase{"RootRelativeInOneFile", "/css/a.css", "doc/", false, nullptr},
                    AddressCase{"ThePageItself", "", "doc/", false, nullptr},
                    AddressCase{"ThePageItselfByFragment", "#x", "doc/", false, nullptr},
                    AddressCase{"AFolder", "css/", "", false, nullptr},
                    AddressCase{"AFolderByDot", "css/.", "", false, nullptr},
                    AddressCase{"AnEmptyName", "css//a.css", "", false, nullptr},
                    AddressCase{"NotASheetsName", "style.php", "", false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- pages and their sheets on real files ----

enum class Kind { File, Link, Folder, Pipe };

/// A file below the test's folder: the root is site/.
struct Entry {
    std::string path;
    std::string bytes; ///< a link's target
    // Entries default to plain files, so most cases only give a path and bytes.
    Kind kind = Kind::File;
};

// Parent folders are made first, and entries are made in the order given. A link may therefore
// name a target made later, as SheetLinkOutOfTheRoot does with out.css.
void make(const TempFolder& dir, const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        const std::filesystem::path path = dir.path() / entry.path;
        std::filesystem::create_directories(path.parent_path());
        switch (entry.kind) {
        case Kind::File:
            writeFile(path.string(), entry.bytes);
            break;
        case Kind::Link:
            std::filesystem::create_symlink(entry.bytes, path);
            break;
        case Kind::Folder:
            std::filesystem::create_directory(path);
            break;
        case Kind::Pipe:
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
            break;
        }
    }
}

// The href goes in as it stands, between double quotes, so callers pass addresses without quotes.
std::string link(const std::string& href) {
    return "<link rel=\"stylesheet\" href=\"" + href + "\">";
}

/// A sheet under which elements of class `name` show whitespace, after `imports`.
std::string sheet(const std::string& name, const std::vector<std::string>& imports = {}) {
    // For example, sheet("a", {"b.css"}) gives "@import \"b.css\";\n" followed by
    // ".a{white-space:pre}\n": the imports always come before the rule.
    std::string css;
    for (const std::string& import : imports)
        css += "@import \"" + import + "\";\n";
    return css + "." + name + "{white-space:pre}\n";
}

/// The classes that show whitespace under `facts` of those named.
std::vector<std::string> showing(const StyleFacts& facts, const std::vector<std::string>& names) {
    // Each name is tried as the class of a div. The result keeps the order of names, so the
    // expected lists follow the order of allNames.
    std::vector<std::string> shown;
    for (const std::string& name : names)
        if (facts.showsWhitespace.matches("div", name, ""))
            shown.push_back(name);
    return shown;
}

/// The pieces the tests read a page in: small, so that a page of a few KB takes several.
constexpr std::size_t pieceSize = 4096;

const StyleFacts* readPage(StyleReader& reader, InputFile& page, const StyleRoot& root) {
    // A fresh block of pieceSize bytes is made for each page, and the reader reads the page into
    // it piece by piece.
    std::vector<char> block(pieceSize);
    return reader.read(page, root, block);
}

UniqueFd openFolder(const std::string& path) {
    // O_DIRECTORY makes the open fail for anything but a folder. The descriptor is the root that
    // sheet paths are resolved against.
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

/// `depth` sheets, each importing the next.
std::vector<Entry> importChain(int depth) {
    // The page links c0.css, and each ci.css imports c(i+1).css; the last sheet imports nothing.
    // With depth 3, the chain is page, c0, c1, c2.
    std::vector<Entry> entries = {{"site/page.html", link("c0.css")}};
    // Appended, not "c" + ...: GCC 12 warns of an overlap there that is none (also below).
    const auto name = [](int i) { return std::string("c").append(std::to_string(i)); };
    for (int i = 0; i < depth; ++i) {
        std::vector<std::string> next;
        if (i + 1 < depth)
            next.push_back(name(i + 1).append(".css"));
        entries.push_back({std::string("site/").append(name(i)).append(".css"), sheet(name(i), next)});
    }
    return entries;
}

/// A sheet of exactly `size` bytes under which class big shows whitespace.
std::string sheetOfSize(std::size_t size) {
    // The padding is spaces after the rule, so the rule stays the same at every size. The size
    // must be at least the rule's length, or resize would cut the rule.
    std::string css = sheet("big");
    css.resize(size, ' ');
    return css;
}

struct PageCase {
    const char* name;
    std::vector<Entry> tree;
    std::string page;  ///< below site/
    bool rootRelative; ///< a site run's root; else the one-file mode's
    // Whether read returns facts at all. When false, shown stays empty and is not checked.
    bool known;
    std::vector<std::string> shown; ///< classes that show whitespace, when known
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name;
}

/// Every class the cases name, to see that no other shows whitespace.
const std::vector<std::string> allNames = {"inline", "s", "a", "b", "c", "c0", "c8", "big", "plain"};

const std::string insideSheet = sheet("s");

// SheetAtTheLimit and SheetOverTheLimit differ by one byte of sheet. The two import-chain cases
// differ by one sheet, and the deeper one is unknown. A base element makes a page unknown only
// when it has a link. The cases that leave the root do so through "..", a linked sheet, a linked
// folder or an import.
const PageCase pageCases[] = {
    {"InlineOnly",
     {{"site/page.html", "<style>.inline{white-space:pre}</style>"}},
     "page.html",
     false,
     true,
     {"inline"}},
    {"LinkedBeside",
     {{"site/page.html", link("s.css")}, {"site/s.css", insideSheet}},
     "page.html",
     false,
     true,
     {"s"}},
    {"LinkedUpFromAFolder",
     {{"site/doc/page.html", link("../css/s.css")}, {"site/css/s.css", insideSheet}},
     "doc/page.html",
     false,
     true,
     {"s"}},
    {"WithAQuery",
     {{"site/page.html", link("s.css?v=2")}, {"site/s.css", insideSheet}},
     "page.html",
     false,
     true,
     {"s"}},
    {"ImportChainEachFromItsOwnFolder",
     {{"site/page.html", link("a.css")},
      {"site/a.css", sheet("a", {"sub/b.css"})},
      {"site/sub/b.css", sheet("b", {"../c.css"})},
      {"site/c.css", sheet("c")}},
     "page.html",
     false,
     true,
     {"a", "b", "c"}},
    {"ImportCycle",
     {{"site/page.html", link("a.css")},
      {"site/a.css", sheet("a", {"b.css"})},
      {"site/b.css", sheet("b", {"a.css"})}},
     "page.html",
     false,
     true,
     {"a", "b"}},
    {"ImportInAStyleElement",
     {{"site/page.html", "<style>@import \"s.css\";</style>"}, {"site/s.css", insideSheet}},
     "page.html",
     false,
     true,
     {"s"}},
    {"RootRelativeInASite",
     {{"site/doc/page.html", link("/css/s.css")}, {"site/css/s.css", insideSheet}},
     "doc/page.html",
     true,
     true,
     {"s"}},
    {"RootRelativeInOneFile",
     {{"site/doc/page.html", link("/css/s.css")}, {"site/css/s.css", insideSheet}},
     "doc/page.html",
     false,
     false,
     {}},
    {"UpOutOfTheRoot",
     {{"site/page.html", link("../s.css")}, {"s.css", insideSheet}},
     "page.html",
     true,
     false,
     {}},
    {"SheetLinkOutOfTheRoot",
     {{"site/page.html", link("s.css")}, {"site/s.css", "../out.css", Kind::Link}, {"out.css", insideSheet}},
     "page.html",
     true,
     false,
     {}},
    {"FolderLinkOutOfTheRoot",
     {{"site/page.html", link("css/s.css")}, {"site/css", "../css", Kind::Link}, {"css/s.css", insideSheet}},
     "page.html",
     true,
     false,
     {}},
    {"ImportOutOfTheRoot",
     {{"site/page.html", link("a.css")}, {"site/a.css", sheet("a", {"../s.css"})}, {"s.css", insideSheet}},
     "page.html",
     true,
     false,
     {}},
    {"OtherPlace", {{"site/page.html", link("https://example.org/s.css")}}, "page.html", true, false, {}},
    {"OtherHost", {{"site/page.html", link("//example.org/s.css")}}, "page.html", true, false, {}},
    {"Missing", {{"site/page.html", link("s.css")}}, "page.html", true, false, {}},
    {"SecondOfTwoMissing",
     {{"site/page.html", link("s.css") + link("t.css")}, {"site/s.css", insideSheet}},
     "page.html",
     true,
     false,
     {}},
    {"ImportMissing",
     {{"site/page.html", link("a.css")}, {"site/a.css", sheet("a", {"b.css"})}},
     "page.html",
     true,
     false,
     {}},
    {"AFolderNamedAsASheet",
     {{"site/page.html", link("s.css")}, {"site/s.css", "", Kind::Folder}},
     "page.html",
     true,
     false,
     {}},
    {"APipeNamedAsASheet",
     {{"site/page.html", link("s.css")}, {"site/s.css", "", Kind::Pipe}},
     "page.html",
     true,
     false,
     {}},
    {"NotASheetsName",
     {{"site/page.html", link("s.php")}, {"site/s.php", insideSheet}},
     "page.html",
     true,
     false,
     {}},
    {"SheetInUtf16",
     {{"site/page.html", link("s.css")}, {"site/s.css", "\xFF\xFE.\0s\0{\0}\0"}},
     "page.html",
     true,
     false,
     {}},
    {"BaseWithALink",
     {{"site/page.html", "<base href=\"/x/\">" + link("s.css")}, {"site/s.css", insideSheet}},
     "page.html",
     true,
     false,
     {}},
    {"BaseWithoutALink",
     {{"site/page.html", "<base href=\"/x/\"><style>.inline{white-space:pre}</style>"}},
     "page.html",
     true,
     true,
     {"inline"}},
    {"SheetAtTheLimit",
     {{"site/page.html", link("big.css")}, {"site/big.css", sheetOfSize(StyleReader::sheetLimit)}},
     "page.html",
     true,
     true,
     {"big"}},
    {"SheetOverTheLimit",
     {{"site/page.html", link("big.css")}, {"site/big.css", sheetOfSize(StyleReader::sheetLimit + 1)}},
     "page.html",
     true,
     false,
     {}},
    {"ImportsAsDeepAsFollowed",
     importChain(StyleReader::importDepth + 1),
     "page.html",
     true,
     true,
     {"c0", "c8"}},
    {"ImportsDeeperThanFollowed", importChain(StyleReader::importDepth + 2), "page.html", true, false, {}},
};

class PageStyle : public testing::TestWithParam<PageCase> {};

TEST_P(PageStyle, IsKnownOnlyWhenEverySheetIsReadBelowTheRoot) {
    const PageCase& c = GetParam();
    TempFolder dir;
    make(dir, c.tree);
    const UniqueFd root = openFolder(dir / "site");
    InputFile page = InputFile::open(dir / ("site/" + c.page));
    SheetCache sheets;
    StyleReader reader(sheets);
    // The page's folder with its slash: "doc/page.html" gives "doc/". For "page.html",
    // find_last_of returns npos, and npos + 1 wraps to 0, giving "".
    const std::string folder = c.page.substr(0, c.page.find_last_of('/') + 1);
    const StyleFacts* facts = readPage(reader, page, StyleRoot{root.get(), folder, c.rootRelative});
    // ASSERT, so the classes are compared only when facts came back.
    ASSERT_EQ(facts != nullptr, c.known);
    if (facts) {
        EXPECT_EQ(showing(*facts, allNames), c.shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PageStyle, testing::ValuesIn(pageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StyleReader, ReadsTheWholePageByOffsetAndLeavesItsStartToThePump) {
    TempFolder dir;
    // Three pieces, the link in the last.
    std::string bytes(2 * pieceSize + 1000, 'x');
    // 3 + 9192 + 4 bytes come before the link, more than the 8192 of two pieces, so the link can
    // only be found by reading a third piece.
    bytes = "<p>" + bytes + "</p>" + link("s.css");
    make(dir, {{"site/page.html", bytes}, {"site/s.css", sheet("s")}});
    const UniqueFd root = openFolder(dir / "site");
    InputFile page = InputFile::open(dir / "site/page.html");
    SheetCache sheets;
    StyleReader reader(sheets);
    const StyleFacts* facts = readPage(reader, page, StyleRoot{root.get(), "", false});
    ASSERT_NE(facts, nullptr);
    EXPECT_EQ(showing(*facts, allNames), std::vector<std::string>{"s"});
    // Had read moved the file's position, readAll would return only the tail, not every byte from
    // the first.
    EXPECT_EQ(page.readAll(bytes.size()), bytes) << "the pump reads the page from its start";
}

TEST(StyleReader, APageOverTheLimitIsNotReadAhead) {
    TempFolder dir;
    const std::string style = "<style>.inline{white-space:pre}</style>";
    // A page of exactly pageLimit bytes gives facts, and one byte more gives none. The style
    // element leads both pages, so only the size differs.
    for (const long long size : {StyleReader::pageLimit, StyleReader::pageLimit + 1}) {
        make(dir, {{"site/page.html", style + std::string(static_cast<std::size_t>(size) - style.size(), 'x')}});
        const UniqueFd root = openFolder(dir / "site");
        InputFile page = InputFile::open(dir / "site/page.html");
        SheetCache sheets;
        StyleReader reader(sheets);
        EXPECT_EQ(readPage(reader, page, StyleRoot{root.get(), "", false}) != nullptr, size == StyleReader::pageLimit)
            << size;
    }
}

TEST(StyleReader, APipeIsNotReadAhead) {
    TempFolder dir;
    make(dir, {{"site/s.css", sheet("s")}});
    const std::string bytes = "<style>.inline{white-space:pre}</style>" + link("s.css");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const UniqueFd readEnd(ends[0]);
    ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    const UniqueFd root = openFolder(dir / "site");
    InputFile page = InputFile::borrow(readEnd.get(), "standard input");
    SheetCache sheets;
    StyleReader reader(sheets);
    // A pipe cannot be read by offset and read again, so the reader gives up on it even though its
    // style element could be read.
    EXPECT_EQ(readPage(reader, page, StyleRoot{root.get(), "", false}), nullptr);
    EXPECT_EQ(page.readAll(1000), bytes) << "nothing of the pipe taken";
}

/// A page from a pipe is read whole, up to a limit, for its style elements, and every byte of it
/// is handed back for the pump: its links have no folder to be read from.
TEST(StreamStyle, APipesStyleElementsAreReadAndEveryByteHandedBack) {
    // One byte over pageLimit, so the last case is longer than the limit even before its style
    // element.
    const std::string big(StyleReader::pageLimit + 1, 'x');
    const struct {
        const char* name;
        std::string bytes;
        bool known;
        std::vector<std::string> shown;
    } cases[] = {
        {"NoStyle", "<p>a  b</p>", true, {}},
        {"StyleElement", "<style>.inline{white-space:pre}</style><p>x", true, {"inline"}},
        {"ALink", "<style>.inline{white-space:pre}</style>" + link("s.css"), false, {}},
        {"LongerThanTheLimit", "<style>.inline{white-space:pre}</style>" + big, false, {}},
    };
    for (const auto& c : cases) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // A write this large could block once the pipe is full, so a second thread writes while
        // the test reads. Its UniqueFd closes the write end when it is done, which marks the end
        // for the reader.
        std::thread writer([&] {
            const UniqueFd writeEnd(ends[1]);
            for (std::size_t done = 0; done < c.bytes.size();) {
                const ssize_t n = ::write(writeEnd.get(), c.bytes.data() + done, c.bytes.size() - done);
                // On a failed or empty write, the writer stops instead of looping.
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
        });
        const UniqueFd readEnd(ends[0]);
        InputFile page = InputFile::borrow(readEnd.get(), "standard input");
        StyleFacts facts;
        // streamStyle fills facts from the page's style elements and returns null when they are
        // not enough. A link makes the page unknown, since a pipe has no folder to read a sheet
        // from.
        const StyleFacts* known = shrinkle::pageloop::streamStyle(page, facts);
        EXPECT_EQ(known != nullptr, c.known) << c.name;
        if (known) {
            EXPECT_EQ(showing(*known, allNames), c.shown) << c.name;
        }
        // readAll is asked for one byte more than was sent, so a byte handed back twice would
        // show.
        EXPECT_EQ(page.readAll(c.bytes.size() + 1), c.bytes) << c.name << ": every byte handed back";
        // Joined only after readAll has reached the end, which the writer's closing of its end
        // made possible.
        writer.join();
    }
}

// ---- the one-file mode ----

struct OneFileCase {
    const char* name;
    std::string href;
    bool byDescriptor; ///< the file given as an open descriptor (/dev/fd/N, standard input)
    bool known;
};

void PrintTo(const OneFileCase& c, std::ostream* os) {
    *os << c.name;
}

class OneFile : public testing::TestWithParam<OneFileCase> {};

// s.css exists both beside the page and in site/. Only the one beside is reachable, because in
// this mode the root is the page's own folder. A page given by descriptor has no known folder, so
// even its neighbour is unknown.
TEST_P(OneFile, ItsRootIsItsOwnFolder) {
    const OneFileCase& c = GetParam();
    TempFolder dir;
    make(dir,
         {{"site/doc/page.html", link(c.href)}, {"site/doc/s.css", sheet("s")}, {"site/s.css", sheet("s")}});
    const std::string path = dir / "site/doc/page.html";
    const UniqueFd opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // By descriptor, the endpoint carries the name "/dev/fd/N" and the open descriptor. Otherwise
    // it carries only the path.
    const Endpoint input = c.byDescriptor ? Endpoint{"/dev/fd/N", opened.get()} : Endpoint{path};
    InputFile in = c.byDescriptor ? InputFile::borrow(opened.get(), input.name) : InputFile::open(path);
    SheetCache sheets;
    StyleReader reader(sheets);
    std::vector<char> block(pieceSize);
    const StyleFacts* facts = oneFileStyle(input, in, reader, block);
    ASSERT_EQ(facts != nullptr, c.known);
    if (facts) {
        EXPECT_EQ(showing(*facts, allNames), std::vector<std::string>{"s"});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OneFile,
                         testing::Values(OneFileCase{"Beside", "s.css", false, true},
                                         OneFileCase{"AboveItsFolder", "../s.css", false, false},
                                         OneFileCase{"RootRelative", "/s.css", false, false},
                                         OneFileCase{"ByDescriptor", "s.css", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

/// Says nothing; counts the failures.
class QuietReport final : public shrinkle::pageloop::RunReport {
public:
    // Every kind of failure counts one, so failures() is the total over all of them. Notes are
    // dropped.
    void fail(const std::string&, const std::string&) override { ++failures_; }
    void fail(const std::string&, const shrinkle::platform::FileError&) override { ++failures_; }
    void failErrno(const std::string&, int, std::string_view) override { ++failures_; }
    void failRun(const std::string&) override { ++failures_; }
    void failNumber(const std::string&, int) override { ++failures_; }
    void note(const std::string&, const std::string&) override {}
    int failures() const override { return failures_; }
    // No failure is kept, so there is never a last one to take.
    std::size_t takeLastFailure() override { return noFailure; }

private:
    int failures_ = 0;
};

TEST(OneFile, IsCrunchedWholeAfterItsSheetsAreRead) {
    TempFolder dir;
    // No whitespace: what the facts say cannot change the output, so a pipe's is the one to match.
    std::string bytes = link("s.css");
    // Tags holding their own offset are added until the page fills at least three of the pump's
    // blocks.
    while (bytes.size() < 3 * shrinkle::pageloop::PagePump::blockSize)
        bytes += "<b>" + std::to_string(bytes.size()) + "</b>";
    make(dir, {{"page.html", bytes}, {"s.css", sheet("s")}});
    shrinkle::pageloop::PageRecipe recipe;
    recipe.options.mode = FilterMode::Small;
    QuietReport report;
    ASSERT_TRUE(crunchFile(Endpoint{dir / "page.html"}, Endpoint{dir / "file.out"}, recipe, report));

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        const UniqueFd writeEnd(ends[1]);
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(writeEnd.get(), bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
    });
    const UniqueFd readEnd(ends[0]);
    // The same recipe and report serve both runs, so failures() counts the failures of the file
    // run and of the pipe run together.
    const bool piped =
        crunchFile(Endpoint{"standard input", readEnd.get()}, Endpoint{dir / "pipe.out"}, recipe, report);
    writer.join();
    ASSERT_TRUE(piped);
    EXPECT_EQ(report.failures(), 0);
    const std::string out = readFile(dir / "file.out");
    // More than half the input must come out, so output that is empty or cut short fails here.
    EXPECT_GT(out.size(), bytes.size() / 2);
    // The file run could read s.css and the pipe run could not. With no whitespace in the page,
    // both must still give the same bytes.
    EXPECT_EQ(out, readFile(dir / "pipe.out"));
}

// ---- one cache a run ----

/// Rewrites a file in place: the same inode, new bytes.
void rewrite(const std::string& path, const std::string& bytes) {
    // O_TRUNC empties the file without making a new one, so the cache cannot tell the rewrite
    // apart by the file's identity.
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(SheetCache, ASheetIsReadOnceARunWhicheverWorkerAndNameReachIt) {
    TempFolder dir;
    make(dir, {{"site/a.html", link("s.css")},
               {"site/b.html", link("s.css")},
               {"site/doc/c.html", link("../same.css")},
               {"site/s.css", sheet("a")}});
    // same.css is a second name for the file of s.css. c.html reaches it through "../same.css"
    // from doc/.
    std::filesystem::create_hard_link(dir.path() / "site/s.css", dir.path() / "site/same.css");
    const UniqueFd root = openFolder(dir / "site");
    // An unknown page gives "(unknown)", which cannot equal any expected list and shows in the
    // failure message.
    const auto shownFor = [&](StyleReader& reader, const std::string& page) {
        InputFile in = InputFile::open(dir / ("site/" + page));
        const std::string folder = page.substr(0, page.find_last_of('/') + 1);
        const StyleFacts* facts = readPage(reader, in, StyleRoot{root.get(), folder, true});
        return facts ? showing(*facts, allNames) : std::vector<std::string>{"(unknown)"};
    };
    SheetCache run;
    StyleReader worker(run);
    StyleReader otherWorker(run);
    const std::vector<std::string> first = {"a"};
    EXPECT_EQ(shownFor(worker, "a.html"), first);
    // Every later read in this run must still see class a, so it cannot have come from the
    // rewritten file.
    rewrite(dir / "site/s.css", sheet("b"));
    EXPECT_EQ(shownFor(worker, "b.html"), first) << "the same worker";
    EXPECT_EQ(shownFor(otherWorker, "b.html"), first) << "another worker of the run";
    EXPECT_EQ(shownFor(otherWorker, "doc/c.html"), first) << "another name of the file";

    // A new cache reads the file again and sees class b.
    SheetCache nextRun;
    StyleReader nextWorker(nextRun);
    EXPECT_EQ(shownFor(nextWorker, "b.html"), std::vector<std::string>{"b"}) << "the next run";
}

TEST(SheetCache, WorkersReadingAtOnceAllGetTheSheet) {
    TempFolder dir;
    std::vector<Entry> tree;
    // Eight names, s0.css to s7.css, each holding the same rule for class s. The page links all
    // eight, so each page needs every one of them.
    const auto name = [](int i) { return std::string("s").append(std::to_string(i)).append(".css"); };
    for (int i = 0; i < 8; ++i)
        tree.push_back({std::string("site/").append(name(i)), sheet("s")});
    std::string links;
    for (int i = 0; i < 8; ++i)
        links += link(name(i));
    tree.push_back({"site/page.html", links});
    make(dir, tree);
    const UniqueFd root = openFolder(dir / "site");
    SheetCache run;
    constexpr int workers = 4;
    // Each worker adds only to its own slot, and the slots are read after every join.
    int known[workers] = {};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            StyleReader reader(run);
            for (int page = 0; page < 50; ++page) {
                InputFile in = InputFile::open(dir / "site/page.html");
                const StyleFacts* facts = readPage(reader, in, StyleRoot{root.get(), "", false});
                // The bool adds 0 or 1, so 50 means every page of that worker had facts showing
                // class s.
                known[w] += facts && facts->showsWhitespace.matches("div", "s", "");
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int w = 0; w < workers; ++w)
        EXPECT_EQ(known[w], 50) << "worker " << w;
}

} // namespace

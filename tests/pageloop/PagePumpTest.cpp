// The one page loop: reads a page's start however it arrives, places the header, filters the rest
// in line or through a reader and a writer thread, and gives the same bytes either way.

#include "pageloop/PagePump.h"

#include "crunch/CrunchFilter.h"
#include "crunch/CrunchHeader.h"
#include "crunch/EncodingSniff.h"
#include "platform/InputFile.h"
#include "platform/UniqueFd.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using shrinkle::crunch::CrunchHeader;
using shrinkle::crunch::crunchHeader;
using shrinkle::crunch::EncodingSniff;
using shrinkle::crunch::FilterMode;
using shrinkle::crunch::FilterOptions;
using shrinkle::crunch::StreamFilter;
using shrinkle::pageloop::PagePump;
using shrinkle::pageloop::readPageStart;
using shrinkle::platform::InputFile;
using shrinkle::platform::UniqueFd;
using shrinkle::test::TempFolder;
using shrinkle::test::writeFile;

namespace {

const std::string header = crunchHeader("K");
const std::string mark = "\xEF\xBB\xBF";
/// Where the pumps of these tests start reading ahead: pages of a few MiB take both ways.
constexpr std::size_t aheadFrom = 2 << 20;

/// A stream whose every read returns exactly one of `pieces`, as a pipe may when its writer is
/// slow: each piece is one packet of a sequenced-packet socket, whose reads never join two packets.
UniqueFd streamOf(const std::vector<std::string>& pieces) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0)
        ADD_FAILURE() << "no socket pair";
    UniqueFd reader(ends[0]);
    const UniqueFd writer(ends[1]);
    for (const std::string& piece : pieces)
        EXPECT_EQ(::write(writer.get(), piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    return reader;
}

/// The page's first bytes as readPageStart reads them from a stream that delivers `pieces`.
std::string startOf(const std::vector<std::string>& pieces) {
    const UniqueFd stream = streamOf(pieces);
    InputFile input = InputFile::borrow(stream.get(), "stream");
    std::string buffer(64, '\0');
    buffer.resize(readPageStart(input, buffer.data(), buffer.size()));
    return buffer;
}

const std::string cutPages[] = {
    mark + "<p>x", mark, std::string("\xFF\xFE<\0", 4), "\xFE\xFF", "\xEF\xBB", "\xEF", "<p>", "ab", ""};

TEST(ReadPageStart, SeesTheSameStartWhereverTheStreamIsCut) {
    const CrunchHeader placed(header);
    for (const std::string& page : cutPages) {
        const auto whole = placed.place(page);
        // One byte a read, then two pieces cut at each place.
        std::vector<std::vector<std::string>> cuts(1);
        for (const char c : page)
            cuts[0].emplace_back(1, c);
        for (std::size_t at = 1; at < page.size(); ++at)
            cuts.push_back({page.substr(0, at), page.substr(at)});
        for (const auto& pieces : cuts) {
            const std::string start = startOf(pieces);
            const std::string where = testing::PrintToString(page) + " in " + std::to_string(pieces.size()) +
                                      " pieces, the first of " +
                                      std::to_string(pieces.empty() ? 0 : pieces.front().size());
            EXPECT_TRUE(page.starts_with(start)) << where;
            EXPECT_GE(start.size(), std::min(page.size(), CrunchHeader::startSize)) << where;
            const auto placement = placed.place(start);
            EXPECT_EQ(placement.ahead, whole.ahead) << where;
            EXPECT_EQ(placement.markSize, whole.markSize) << where;
            EXPECT_EQ(placement.headerLeftOut, whole.headerLeftOut) << where;
        }
    }
}

TEST(ReadPageStart, TakesWhatOneReadGivesOnceItHoldsTheStart) {
    EXPECT_EQ(startOf({"<p>first", " second"}), "<p>first");
    EXPECT_EQ(startOf({"\xEF", "\xBB\xBF<p>", "more"}), mark + "<p>");
}

/// What the filter makes of the whole page in one piece, behind the header as it is placed.
std::string expectedOf(const std::string& page, FilterOptions options) {
    const CrunchHeader placed(header);
    const auto placement = placed.place(page);
    StreamFilter filter(options);
    if (placement.wide)
        filter.passWideText();
    std::string out(page.size() + shrinkle::crunch::outputSlack, '\0');
    std::size_t size =
        filter.run(page.data() + placement.markSize, page.size() - placement.markSize, out.data());
    size += filter.finish(out.data() + size);
    out.resize(size);
    return std::string(placement.ahead) + out;
}

/// Random HTML-ish bytes, with what each mode takes apart: whitespace, tags, quotes, comments,
/// references, and line breaks across every block border of both ways of reading.
std::string randomPage(std::size_t size, unsigned seed) {
    static const std::string pieces[] = {
        " ",          "\t",    "\r\n", "\n\n", "<p>",  "</p>",  "<a href=\"x\">", "</a>",
        "<!-- c -->", "&amp;", "&gt;", "word", "<li>", "</li>", "<pre>",          "</pre>"};
    std::mt19937 random(seed);
    std::string page;
    while (page.size() < size)
        page += pieces[random() % std::size(pieces)];
    page.resize(size);
    for (std::size_t border = PagePump::blockSize; border < size; border += PagePump::blockSize)
        page[border - 1] = page[border] = '\n';
    return page;
}

struct PumpCase {
    const char* name;
    std::string start; // what the page starts with
    std::size_t size;
};

void PrintTo(const PumpCase& c, std::ostream* os) {
    *os << c.name;
}

class PumpedPage : public testing::TestWithParam<PumpCase> {};

TEST_P(PumpedPage, IsTheWholePageFilteredInOnePieceInEveryMode) {
    TempFolder dir;
    const std::string page = GetParam().start + randomPage(GetParam().size, 11);
    writeFile(dir / "page", page);
    // One pump for all the pages, as a worker keeps it: nothing of a page may reach the next.
    PagePump pump(header, aheadFrom);
    for (const FilterOptions options :
         {FilterOptions{true, true, FilterMode::Exact}, FilterOptions{true, true, FilterMode::Safe},
          FilterOptions{true, true, FilterMode::Small}}) {
        InputFile input = InputFile::open(dir / "page");
        StreamFilter filter(options);
        std::string written;
        const long long read = pump.pump(
            input, filter, [&written](const char* data, std::size_t size) { written.append(data, size); });
        EXPECT_EQ(read, static_cast<long long>(page.size()));
        EXPECT_TRUE(written == expectedOf(page, options))
            << "mode " << static_cast<int>(options.mode) << ": " << written.size() << " bytes written, "
            << expectedOf(page, options).size() << " expected";
        EXPECT_EQ(pump.headerLeftOut(), page.starts_with("\xFF\xFE"));
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, PumpedPage,
                         testing::Values(PumpCase{"Empty", "", 0}, PumpCase{"Small", "", 1000},
                                         PumpCase{"SeveralBlocks", "", 3 * PagePump::blockSize + 77},
                                         PumpCase{"SeveralBlocksWithUtf8Mark", mark, 3 * PagePump::blockSize},
                                         PumpCase{"ReadAhead", "", aheadFrom + 12345},
                                         PumpCase{"ReadAheadWithUtf8Mark", mark, aheadFrom},
                                         PumpCase{"ReadAheadUtf16", "\xFF\xFE", aheadFrom},
                                         PumpCase{"Utf16", "\xFF\xFE", 5000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PagePump, FeedsTheSniffInLineAndReadingAhead) {
    TempFolder dir;
    // Non-ASCII bytes past the first block, without a declared encoding: a browser guesses.
    for (const std::size_t size : {3 * PagePump::blockSize, aheadFrom}) {
        for (const bool declared : {false, true}) {
            std::string page = (declared ? "<meta charset=utf-8>" : "<p>") + std::string(size, 'a');
            page += "caf\xC3\xA9";
            writeFile(dir / "page", page);
            InputFile input = InputFile::open(dir / "page");
            StreamFilter filter({true, true, FilterMode::Small});
            EncodingSniff sniff;
            PagePump(header, aheadFrom)
                .pump(
                    input, filter, [](const char*, std::size_t) {}, &sniff);
            EXPECT_EQ(sniff.guessed(), !declared) << size << " bytes, declared " << declared;
        }
    }
}

} // namespace

// Where the header goes in a page: in front, behind a UTF-8 byte-order mark, or nowhere in a UTF-16
// page; decided alike however the page's first bytes arrive.

#include "crunch/CrunchHeader.h"
#include "platform/UniqueFd.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using shrinkle::crunch::CrunchHeader;
using shrinkle::crunch::crunchHeader;
using shrinkle::crunch::readPageStart;
using shrinkle::platform::InputFile;
using shrinkle::platform::UniqueFd;

namespace {

const std::string header = crunchHeader("K");
const std::string mark = "\xEF\xBB\xBF";

struct PlacementCase {
    const char* name;
    std::string page;
    std::string comment;
    std::string ahead; // what goes in front of the crunched page
    std::size_t markSize;
    bool leftOut;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, OfTheHeaderInThePage) {
    const PlacementCase& c = GetParam();
    const CrunchHeader placed(crunchHeader(c.comment));
    const auto placement = placed.place(c.page);
    EXPECT_EQ(std::string(placement.ahead), c.ahead);
    EXPECT_EQ(placement.markSize, c.markSize);
    EXPECT_EQ(placement.headerLeftOut, c.leftOut);
    // Every placement is a tail of the marked header, which the site run keeps ready in its buffer.
    EXPECT_TRUE(placed.marked().ends_with(placement.ahead));
}

const PlacementCase placementCases[] = {
    {"no mark", "<p>caf\xC3\xA9", "K", header, 0, false},
    {"UTF-8 mark", mark + "<p>caf\xC3\xA9", "K", mark + header, 3, false},
    {"UTF-8 mark alone", mark, "K", mark + header, 3, false},
    {"UTF-8 mark, no comment", mark + "<p>", "", mark, 3, false},
    {"UTF-16 little-endian", std::string("\xFF\xFE<\0p\0", 6), "K", "", 0, true},
    {"UTF-16 big-endian", std::string("\xFE\xFF\0<\0p", 6), "K", "", 0, true},
    {"UTF-16 mark alone", "\xFF\xFE", "K", "", 0, true},
    {"UTF-16, no comment: nothing left out", "\xFE\xFF", "", "", 0, false},
    {"empty page", "", "K", header, 0, false},
    {"one byte of a UTF-8 mark", "\xEF", "K", header, 0, false},
    {"two bytes of a UTF-8 mark", "\xEF\xBB", "K", header, 0, false},
    {"UTF-8 mark broken at its third byte", "\xEF\xBB<p>", "K", header, 0, false},
    {"first byte of a UTF-16 mark", "\xFF", "K", header, 0, false},
    {"bytes of two marks", "\xFF\xBB\xBF", "K", header, 0, false},
    {"mark further in", "<p>" + mark, "K", header, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Pages, Placement, testing::ValuesIn(placementCases));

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

const std::string cutPages[] = {mark + "<p>x", mark, std::string("\xFF\xFE<\0", 4), "\xFE\xFF", "\xEF\xBB",
                                "\xEF", "<p>", "ab", ""};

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

} // namespace

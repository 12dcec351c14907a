// Where the header goes in a page: in front, behind a UTF-8 byte-order mark, or nowhere in a UTF-16
// page.

#include "crunch/CrunchHeader.h"

#include <gtest/gtest.h>

#include <string>

using shrinkle::crunch::CrunchHeader;
using shrinkle::crunch::crunchHeader;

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

} // namespace

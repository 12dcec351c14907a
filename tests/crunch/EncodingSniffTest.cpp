/*
 * Checks whether EncodingSniff reports a guess, through guessed(), for pages with no usable
 * charset declaration or byte order mark. Each page is fed once whole and once a byte at a time,
 * and both runs must agree with the table.
 */
#include "crunch/EncodingSniff.h"

#include <gtest/gtest.h>

#include <string>

using shrinkle::crunch::EncodingSniff;
using namespace std::string_literals;

namespace {

struct Page {
    const char* name;
    std::string bytes;
    // The value guessed() must return after all of the page's bytes are fed.
    bool guessed;
};

// 1100 bytes of padding put what follows beyond the prescan the case names refer to.
const std::string pad(1100, 'x');

const Page pages[] = {
    {"ascii_only", "<p>plain</p>", false},
    {"empty", "", false},
    {"latin1_undeclared", "<p>caf\xE9</p>", true},
    {"utf8_undeclared", "<p>caf\xC3\xA9</p>", true},
    {"non_ascii_past_the_prescan", "<p>" + pad + "\xE9", true},
    {"meta_charset", "<meta charset=utf-8><p>caf\xC3\xA9", false},
    {"http_equiv_in_capitals", "<META HTTP-EQUIV=Content-Type CONTENT='text/html; CHARSET=iso-8859-1'>\xE9",
     false},
    {"charset_past_the_prescan", "<p>" + pad + "<meta charset=utf-8>\xE9", true},
    {"charset_ends_at_the_prescan", pad.substr(0, 1017) + "charset\xE9", false},
    {"utf8_mark", "\xEF\xBB\xBF<p>caf\xC3\xA9", false},
    {"utf16_marks", "\xFF\xFE<\0p\0"s, false},
    {"utf16_big_endian_mark", "\xFE\xFF\0<\0p"s, false},
    {"a_mark_cut_short", "\xEF\xBB<p>", true},
};

void PrintTo(const Page& page, std::ostream* out) {
    *out << page.name;
}

class EncodingSniffTest : public testing::TestWithParam<Page> {};

TEST_P(EncodingSniffTest, WholeAndByteByByte) {
    const Page& page = GetParam();
    EncodingSniff whole;
    whole.feed(page.bytes.data(), page.bytes.size());
    EXPECT_EQ(whole.guessed(), page.guessed);
    // A declaration or a mark split over pieces is still seen.
    EncodingSniff bytes;
    for (char c : page.bytes)
        bytes.feed(&c, 1);
    EXPECT_EQ(bytes.guessed(), page.guessed);
}

INSTANTIATE_TEST_SUITE_P(Pages, EncodingSniffTest, testing::ValuesIn(pages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

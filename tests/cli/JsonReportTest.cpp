/*
 * Checks appendJsonString byte by byte against a table of names and their expected JSON text. Each
 * case appends to a string that already holds one character, and expects the escaped bytes inside
 * a pair of quotes to follow it.
 */
#include "site/JsonReport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shrinkle::site::appendJsonString;

struct Escaped {
    const char* name;
    std::string bytes;
    std::string json; ///< without the quotes around it
};

const Escaped escapedNames[] = {
    {"plain", "docs/a.html", "docs/a.html"},
    {"quote_and_backslash", "a\"b\\c", "a\\\"b\\\\c"},
    {"line_breaks_and_tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
    {"other_controls", std::string("\x01\x08\x0c\x1b\x1f\0", 6),
     "\\u0001\\u0008\\u000c\\u001b\\u001f\\u0000"},
    {"delete_and_slash_stay", "\x7f/", "\x7f/"},
    {"utf8_of_every_length", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"utf8_at_the_edges", "\xc2\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\xc2\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
    {"line_separator_stays", "a\xe2\x80\xa8z", "a\xe2\x80\xa8z"},
    {"latin1_byte", "caf\xe9.html", "caf\\udce9.html"},
    {"every_byte_of_a_cut_sequence", "a\xe2\x82z", "a\\udce2\\udc82z"},
    {"cut_sequence_at_the_end", "a\xf0\x9f\x98", "a\\udcf0\\udc9f\\udc98"},
    {"lone_continuation_bytes", "\x80\xbf", "\\udc80\\udcbf"},
    {"overlong_forms", "\xc0\xaf\xc1\xbf\xe0\x80\xaf\xf0\x80\x80\xaf",
     "\\udcc0\\udcaf\\udcc1\\udcbf\\udce0\\udc80\\udcaf\\udcf0\\udc80\\udc80\\udcaf"},
    {"encoded_surrogate", "\xed\xa0\x80", "\\udced\\udca0\\udc80"},
    {"above_u10ffff", "\xf4\x90\x80\x80\xf5\x80\x80\x80",
     "\\udcf4\\udc90\\udc80\\udc80\\udcf5\\udc80\\udc80\\udc80"},
    {"bytes_that_start_nothing", "\xfe\xff", "\\udcfe\\udcff"},
    {"valid_after_invalid", "\xff\xc3\xa9", "\\udcff\xc3\xa9"},
};

class JsonName : public testing::TestWithParam<Escaped> {};

TEST_P(JsonName, IsOneLosslessString) {
    // Starting from "x" shows that the call appends rather than replaces. It also shows that it
    // adds exactly the two quotes and nothing else.
    std::string json = "x";
    appendJsonString(json, GetParam().bytes);
    EXPECT_EQ(json, "x\"" + GetParam().json + "\"");
}

INSTANTIATE_TEST_SUITE_P(Table, JsonName, testing::ValuesIn(escapedNames),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

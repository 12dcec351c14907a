#include "site/Reporter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using shrinkle::site::visible;

struct Shown {
    const char* name;
    std::string text;
    std::string shown;
};

const Shown shownNames[] = {
    {"plain", "docs/a.html", "docs/a.html"},
    {"utf8_letters_stay", "caf\xc3\xa9/\xe2\x80\x94/\xe2\x86\x92.html", "caf\xc3\xa9/\xe2\x80\x94/\xe2\x86\x92.html"},
    {"ascii_controls", std::string("a\nb\rc\td\x1b\x7f", 10),
     "a\\nb\\rc\\td\\x1b\\x7f\\x00"},
    {"c1_csi", "a\xc2\x9b" "2Kb", "a\\xc2\\x9b2Kb"},
    {"c1_first_and_last", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
    {"latin1_after_c1_stays", "\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},
    {"line_separator", "a\xe2\x80\xa8z", "a\\u2028z"},
    {"paragraph_separator", "a\xe2\x80\xa9z", "a\\u2029z"},
    {"bidi_embeddings_and_overrides", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
     "\\u202a\\u202b\\u202c\\u202d\\u202e"},
    {"bidi_isolates", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
    {"neighbours_of_the_ranges_stay", "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
     "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
    {"cut_sequences_at_the_end", "a\xe2\x80", "a\xe2\x80"},
    {"lone_c2_at_the_end", "a\xc2", "a\xc2"},
};

void PrintTo(const Shown& shown, std::ostream* out) {
    *out << shown.name;
}

class VisibleTest : public testing::TestWithParam<Shown> {};

TEST_P(VisibleTest, EscapesWhatATerminalWouldActOn) {
    EXPECT_EQ(visible(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Names, VisibleTest, testing::ValuesIn(shownNames),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

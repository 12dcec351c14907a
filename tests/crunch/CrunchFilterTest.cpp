/*
 * Tests every supported version of the crunch filter against the same rules. The rules are: tabs
 * become spaces, CR and LF are dropped, and a CR or LF directly after an input LF becomes one
 * space. Table cases run padded with clean bytes and cut at each of their own bytes. Random inputs
 * are cut at random points and compared with a per-byte reference. The state handed from piece to
 * piece must end as the input's last byte. Further tests check how a version is chosen by name, by
 * processor and from the environment.
 */
#include "PiecewiseRun.h"

#include "crunch/CrunchFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace shrinkle::crunch;
using namespace std::string_literals;

namespace {

/// The exact filter over the pieces of `input`; the state carried ends as the last byte.
std::string runInPieces(const FilterVersion& version, std::string_view input, FilterOptions options,
                        const std::vector<std::size_t>& cuts) {
    // 0 stands for "no byte before", so a leading LF or CR writes nothing.
    PreviousByte state = 0;
    std::string output = shrinkle::test::runInPieces(version, input, options, cuts, state);
    // Empty input leaves the state at its starting 0.
    EXPECT_EQ(state, input.empty() ? 0 : static_cast<PreviousByte>(input.back())) << version.name;
    return output;
}

std::string runWhole(const FilterVersion& version, std::string_view input, FilterOptions options) {
    // No cuts means the whole input goes through in one call.
    return runInPieces(version, input, options, {});
}

// ---------------------------------------------------------------------------------------------
// The rules, case by case, for every version. Each case also runs with clean bytes around it, so
// that it lands at every place of a vector block and across block edges.

struct RuleCase {
    const char* name;
    std::string input;
    bool tabsToSpaces;
    bool removeLineBreaks;
    std::string expected;
};

void PrintTo(const RuleCase& rule, std::ostream* os) {
    *os << rule.name;
}

// The byte before is the input byte, not the output byte. So "a\n\n\nb" writes nothing for the
// first LF and a space for each later one, giving "a  b". A tab between two LFs stops the space,
// and so does a NUL. In "a\r\nb" the LF follows a CR, so it also writes nothing.
const RuleCase ruleCases[] = {
    {"CrLfBetweenLinesLeavesNothing", "a\r\nb", false, true, "ab"},
    {"LfBetweenLinesLeavesNothing", "a\nb", false, true, "ab"},
    {"CrLfCrLfLeavesOneSpace", "a\r\n\r\nb", false, true, "a b"},
    {"LfLfLeavesOneSpace", "a\n\nb", false, true, "a b"},
    {"LfLfLfLeavesTwoSpaces", "a\n\n\nb", false, true, "a  b"},
    {"LfCrLeavesOneSpace", "a\n\rb", false, true, "a b"},
    {"CrCrLeavesNothing", "a\r\rb", false, true, "ab"},
    {"LfAfterTabAfterLfLeavesNothing", "a\n\t\nb", false, true, "a\tb"},
    {"LfTabWithBothOptions", "a\n\tb", true, true, "a b"},
    {"TabLfWithBothOptions", "a\t\nb", true, true, "a b"},
    {"LeadingCrWritesNothing", "\rab", false, true, "ab"},
    {"LeadingLfWritesNothing", "\nab", false, true, "ab"},
    {"TwoTabsTwoSpaces", "a\t\tb", true, false, "a  b"},
    {"TabsKeptWhenOptionOff", "a\t\tb\r\n", false, false, "a\t\tb\r\n"},
    {"SpacesNeverMerged", "a   \t b\n \n", true, true, "a     b "},
    {"TabOptionOff", "a\tb\r\nc", false, true, "a\tbc"},
    {"LineBreakOptionOff", "a\tb\r\nc", true, false, "a b\r\nc"},
    {"BothOffIsIdentity", "\t\r\n\n\n\r\t x\0\xff"s, false, false, "\t\r\n\n\n\r\t x\0\xff"s},
    {"NulAndHighBytesCopied", "\0a\x80\xff\n\n\xfe\0"s, true, true, "\0a\x80\xff \xfe\0"s},
    {"LfThenNulStillNoSpace", "\n\0\n"s, false, true, "\0"s},
    {"OnlyLineBreaks", "\r\n\r\n\r\n", false, true, "  "},
};

/// Clean filler around the case; the rules never look past one byte back and 'x' matches none.
const std::size_t paddings[] = {0, 1, 15, 16, 31, 32, 33, 62, 63, 64, 65, 127};

class FilterRules : public ::testing::TestWithParam<std::tuple<RuleCase, FilterVersion>> {};

TEST_P(FilterRules, MatchesRuleWhereverTheCaseLandsAndWhereverTheInputIsCut) {
    const auto& [rule, version] = GetParam();
    const FilterOptions options{rule.tabsToSpaces, rule.removeLineBreaks};
    EXPECT_EQ(runWhole(version, rule.input, options), rule.expected);
    for (const std::size_t before : paddings) {
        const std::string prefix(before, 'x');
        // The suffix length makes every padded input 130 bytes plus the case. Even at 127 bytes of
        // prefix there are 3 clean bytes after the case.
        const std::string suffix(130 - before, 'y');
        const std::string input = prefix + rule.input + suffix;
        const std::string expected = prefix + rule.expected + suffix;
        EXPECT_EQ(runWhole(version, input, options), expected) << "after " << before << " clean bytes";
        // The case's own bytes split between two calls: the state must carry the byte before.
        for (std::size_t cut = before; cut <= before + rule.input.size(); ++cut)
            EXPECT_EQ(runInPieces(version, input, options, {cut}), expected)
                << "after " << before << " clean bytes, cut at " << cut;
    }
}

// Combine runs each rule case once against each supported version, and the test name joins the
// case and version names.
INSTANTIATE_TEST_SUITE_P(EveryVersion, FilterRules,
                         ::testing::Combine(::testing::ValuesIn(ruleCases),
                                            ::testing::ValuesIn(supportedFilterVersions().begin(),
                                                                supportedFilterVersions().end())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::string(std::get<1>(info.param).name);
                         });

// ---------------------------------------------------------------------------------------------
// Random inputs against a per-character reference, cut into random pieces.

std::string reference(std::string_view input, FilterOptions options) {
    // previous starts at '\0' and follows input bytes, matching the 0 state that runInPieces
    // starts from.
    std::string output;
    char previous = '\0';
    for (const char c : input) {
        if (c == '\t' && options.tabsToSpaces)
            output += ' ';
        else if ((c == '\r' || c == '\n') && options.removeLineBreaks)
            output += previous == '\n' ? " " : "";
        else
            output += c;
        previous = c;
    }
    return output;
}

/// Bytes the rules care about, plus neighbours that must not be mistaken for them.
std::string randomInput(std::mt19937_64& random, std::size_t size) {
    // Vertical tab, form feed and backspace sit next to tab, LF and CR but must pass through
    // unchanged.
    static constexpr char interesting[] = {'\0', '\t', '\n', '\r', ' ', '\xff', '\x0b', '\x0c', '\x08'};
    // Dense in some inputs, sparse in others, so that both clean and busy blocks occur.
    const double density = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    // Squaring a uniform density makes the chance of a special byte average one third. It also
    // skews most inputs toward sparse ones, so clean vector blocks are common.
    std::bernoulli_distribution special(density * density);
    std::string input(size, '\0');
    for (char& c : input)
        c = special(random) ? interesting[random() % sizeof interesting] : static_cast<char>(random());
    return input;
}

std::vector<std::size_t> randomCuts(std::mt19937_64& random, std::string_view input) {
    std::vector<std::size_t> cuts;
    std::size_t at = 0;
    while (true) {
        // Mostly short pieces near the block widths, sometimes long ones.
        at += random() % 4 == 0 ? random() % 1000 : random() % 140;
        // Half the cuts fall right after an LF, where the state carried decides the next byte.
        if (random() % 2 == 0)
            at = std::min(input.find('\n', at), input.size()) + 1;
        if (at >= input.size())
            return cuts;
        cuts.push_back(at);
    }
}

class FilterProperty : public ::testing::TestWithParam<FilterVersion> {};

TEST_P(FilterProperty, EqualsReferenceOnRandomInputsAndCuts) {
    const FilterVersion& version = GetParam();
    const std::size_t sizes[] = {0,  1,  2,   3,   7,   15,  16,  17,  31,   32,   33,   47,   63,
                                 64, 65, 127, 128, 129, 191, 255, 257, 1000, 1023, 3001, 4096, 7777};
    // A fresh seed each run unless SHRINKLE_TEST_SEED repeats one from a failure report.
    std::random_device entropy;
    const char* seedText = std::getenv("SHRINKLE_TEST_SEED");
    const std::uint64_t firstSeed =
        seedText ? std::strtoull(seedText, nullptr, 10) : (std::uint64_t{entropy()} << 32) | entropy();
    std::uint64_t seed = firstSeed;
    for (int round = 0; round < 8; ++round) {
        for (const std::size_t size : sizes) {
            for (int combination = 0; combination < 4; ++combination) {
                // Each case draws from its own seed, firstSeed + n. Repeating firstSeed therefore
                // replays every case in the same order.
                std::mt19937_64 random(++seed);
                // Bit 0 turns on tabsToSpaces and bit 1 turns on removeLineBreaks, so the four
                // values cover every option pair.
                const FilterOptions options{(combination & 1) != 0, (combination & 2) != 0};
                const std::string input = randomInput(random, size);
                const std::vector<std::size_t> cuts =
                    random() % 3 == 0 ? std::vector<std::size_t>{} : randomCuts(random, input);
                const std::string expected = reference(input, options);
                const std::string actual = runInPieces(version, input, options, cuts);
                if (actual != expected) {
                    // The offset is the first position where the output and the expected text
                    // differ, or the shorter length if one is a prefix of the other.
                    const auto offset =
                        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first -
                        actual.begin();
                    FAIL() << "seed " << seed << " (SHRINKLE_TEST_SEED=" << firstSeed
                           << " repeats the run), version " << version.name << ", tabs "
                           << options.tabsToSpaces << ", line breaks " << options.removeLineBreaks << ", "
                           << size << " input bytes in " << cuts.size() + 1
                           << " pieces: output differs first at offset " << offset << " (output "
                           << actual.size() << " bytes, expected " << expected.size() << ")";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, FilterProperty,
                         ::testing::ValuesIn(supportedFilterVersions().begin(),
                                             supportedFilterVersions().end()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The choice of version.

TEST(FilterChoice, NamedVersionIsChosenAndUnknownNameFallsBackToFastest) {
    const auto versions = supportedFilterVersions();
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(versions.front().name, "plain");
    for (const FilterVersion& version : versions)
        EXPECT_EQ(chooseFilterVersion(std::string(version.name).c_str()).run, version.run) << version.name;
    EXPECT_EQ(chooseFilterVersion("no-such-version").run, versions.back().run);
    EXPECT_EQ(chooseFilterVersion(nullptr).run, versions.back().run);
}

#if defined(__x86_64__)
TEST(FilterChoice, VectorVersionsFollowTheProcessor) {
    const auto versions = supportedFilterVersions();
    const auto has = [&](std::string_view name) {
        return std::any_of(versions.begin(), versions.end(), [&](const auto& v) { return v.name == name; });
    };
    // __builtin_cpu_init fills in the processor data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    // SSE2 is part of every x86-64 processor, so that version must always be listed.
    EXPECT_TRUE(has("sse2"));
    EXPECT_EQ(has("avx2"), __builtin_cpu_supports("avx2") != 0);
    // The version named avx512 is listed only when the processor has AVX-512 VBMI2.
    EXPECT_EQ(has("avx512"), __builtin_cpu_supports("avx512vbmi2") != 0);
}
#endif

/// The test program also runs with SHRINKLE_FILTER=plain; crunchBlock must then use the reference.
TEST(FilterChoice, EnvironmentDecidesTheVersionCrunchBlockUses) {
    const char* request = std::getenv("SHRINKLE_FILTER");
    const FilterVersion& selected = selectedFilterVersion();
    if (request && std::string_view(request) == "plain") {
        EXPECT_EQ(selected.name, "plain");
    }
    // Whatever the environment holds, the selected version is the one chooseFilterVersion picks
    // for it, including the fallback for a missing or unknown name.
    EXPECT_EQ(selected.run, chooseFilterVersion(request).run);
    std::printf("crunchBlock uses the %s filter\n", std::string(selected.name).c_str());

    const std::string input = "\n\t<p>\r\n\r\n\t\tx</p>\n";
    // The rules only drop bytes or swap one byte for one, so the output is never longer than the
    // input. outputSlack bytes are given on top of that.
    std::vector<char> out(input.size() + outputSlack);
    // Starting as if after an LF, the leading LF writes a space and the tab writes another. "\r\n"
    // after '>' writes nothing, and the CR after the LF writes a space. The next LF follows a CR
    // and writes nothing, and the two tabs become two spaces. The result is "  <p>   x</p>".
    PreviousByte state = '\n';
    const std::size_t written = crunchBlock(input.data(), input.size(), out.data(), {true, true}, state);
    EXPECT_EQ(std::string(out.data(), written), "  <p>   x</p>");
}

} // namespace

/*
 * Checks that minifyJson strips whitespace only from input that is exactly one well-formed JSON
 * value, and hands back anything else byte for byte. A table of named cases runs each input once,
 * then runs again on the expected result to show that a second pass changes nothing. Further tests
 * cover nesting far deeper than the reader follows, and seeded random values with whitespace
 * wherever JSON allows it, plus the same values cut short by one byte. The minified helper sizes
 * its buffer to the input and trims it to the count minifyJson returns.
 */
#include "crunch/JsonMinify.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>

using shrinkle::crunch::minifyJson;

namespace {

std::string minified(const std::string& json) {
    std::string out(json.size(), '\0');
    out.resize(minifyJson(json.data(), json.size(), out.data()));
    return out;
}

struct JsonCase {
    const char* name;
    std::string input;
    std::string expected; // empty: the input as it is
};

// Makes gtest print the case name for a failing parameter instead of dumping the struct's bytes.
void PrintTo(const JsonCase& c, std::ostream* os) {
    *os << c.name;
}

const JsonCase jsonCases[] = {
    {"ObjectsAndArrays", "{\n  \"a\" : [ 1 , 2.5e-3 , -0 ] ,\r\n\t\"b\" : { } , \"c\" : [ ] }\n",
     "{\"a\":[1,2.5e-3,-0],\"b\":{},\"c\":[]}"},
    {"StringsKeepTheirBytes", "[ \"a  b\" , \"\\\" ] \\\\ \\u00e9 \\/\" , \"</scr\\u0069pt> é\" ]",
     "[\"a  b\",\"\\\" ] \\\\ \\u00e9 \\/\",\"</scr\\u0069pt> é\"]"},
    {"Literals", " [ true , false , null ] ", "[true,false,null]"},
    {"AScalarAlone", "  \"x\"  ", "\"x\""},
    {"ImportMap", "{\n  \"imports\": {\n    \"app\": \"/js/app.mjs\"\n  }\n}",
     "{\"imports\":{\"app\":\"/js/app.mjs\"}}"},
    // What is not JSON stays byte for byte.
    {"TrailingComma", "[ 1, 2, ]", ""},
    {"Comment", "{ \"a\": 1 /* no */ }", ""},
    {"SingleQuotes", "{ 'a': 1 }", ""},
    {"BareName", "{ a: 1 }", ""},
    {"LeadingZero", "[ 01 ]", ""},
    {"NumberWithoutDigits", "[ - ]", ""},
    {"BadEscape", "[ \"\\x41\" ]", ""},
    {"ShortUnicodeEscape", "[ \"\\u12\" ]", ""},
    {"ControlCharacterInString", "[ \"a\tb\" ]", ""},
    {"UnclosedString", "[ \"a ]", ""},
    {"UnclosedArray", "[ 1, [ 2 ]", ""},
    {"TwoValues", "{} {}", ""},
    {"Empty", "  \n", ""},
    {"FormFeedIsNoJsonWhitespace", "[ 1,\f2 ]", ""},
    {"NonBreakingSpaceIsNoJsonWhitespace",
     "[ 1,\xc2\xa0"
     "2 ]",
     ""},
    {"ByteOrderMark", "\xef\xbb\xbf{ }", ""},
    {"Script", "var a = { \"b\": 1 };", ""},
    {"Infinity", "[ Infinity ]", ""},
};

class JsonRules : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonRules, MinifiesOnlyJson) {
    const JsonCase& c = GetParam();
    // Because an empty expected means the input itself, no case can expect empty output; the Empty
    // case therefore expects its own whitespace back.
    const std::string expected = c.expected.empty() ? c.input : c.expected;
    EXPECT_EQ(minified(c.input), expected);
    // Feeding the expected text back in checks idempotence: compact JSON and untouched non-JSON
    // must both come out unchanged.
    EXPECT_EQ(minified(expected), expected);
}

// Each case's name becomes its test name suffix, so names must be unique and valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Table, JsonRules, ::testing::ValuesIn(jsonCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonMinify, NestingDeeperThanTheReaderFollowsStaysAsItIs) {
    // 100000 levels of nesting must come back untouched, while 200 levels still count as JSON and
    // lose their outer and inner spaces.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(minified(deep), deep);
    const std::string fits = " " + std::string(200, '[') + " " + std::string(200, ']');
    EXPECT_EQ(minified(fits), std::string(200, '[') + std::string(200, ']'));
}

/// A random JSON value written twice: compact, and with whitespace wherever JSON allows it.
void randomValue(std::mt19937_64& random, int depth, std::string& compact, std::string& spaced) {
    // The empty string is one of the blanks, so any spot allowing whitespace sometimes gets none.
    static const char* const blanks[] = {"", " ", "\n  ", "\t", "\r\n"};
    const auto blank = [&] { spaced += blanks[random() % std::size(blanks)]; };
    const auto both = [&](const std::string& token) {
        compact += token;
        spaced += token;
    };
    static const char* const scalars[] = {"0",          "-12.5",       "3e+7",       "1E-2",
                                          "true",       "false",       "null",       "\"\"",
                                          "\"a b\\n\"", "\"\\u20AC\"", "\"{[,:]}\"", "\"\\\"\""};
    // Past depth 4 only scalars are chosen, which bounds the recursion at depth 5; otherwise
    // array, object and scalar are each picked by random() % 3.
    switch (depth > 4 ? 2 : random() % 3) {
    case 0: {
        both("[");
        const int n = static_cast<int>(random() % 4);
        for (int k = 0; k < n; ++k) {
            if (k)
                both(",");
            blank();
            randomValue(random, depth + 1, compact, spaced);
            blank();
        }
        // An empty container still gets one blank inside, so the spaced text may read "[ ]" or
        // "{\r\n}" while compact has "[]" or "{}".
        if (n == 0)
            blank();
        both("]");
        break;
    }
    case 1: {
        both("{");
        const int n = static_cast<int>(random() % 4);
        for (int k = 0; k < n; ++k) {
            if (k)
                both(",");
            blank();
            // Keys k0 to k3 are distinct within one object, since k counts from 0 and n is at most
            // 3.
            both("\"k" + std::to_string(k) + "\"");
            blank();
            both(":");
            blank();
            randomValue(random, depth + 1, compact, spaced);
            blank();
        }
        if (n == 0)
            blank();
        both("}");
        break;
    }
    default:
        both(scalars[random() % std::size(scalars)]);
    }
}

TEST(JsonMinify, RandomValuesLoseExactlyTheirWhitespace) {
    const char* seedText = std::getenv("SHRINKLE_TEST_SEED");
    std::random_device entropy;
    // A decimal seed from SHRINKLE_TEST_SEED repeats a failing run; otherwise two random_device
    // draws form a fresh 64-bit start, which is reported on failure.
    const std::uint64_t first =
        seedText ? std::strtoull(seedText, nullptr, 10) : (std::uint64_t{entropy()} << 32) | entropy();
    for (std::uint64_t seed = first; seed < first + 500; ++seed) {
        std::mt19937_64 random(seed);
        // The spaced text starts with a newline and ends with " \n", so whitespace around the
        // whole value must be dropped too.
        std::string compact, spaced = "\n";
        randomValue(random, 0, compact, spaced);
        spaced += " \n";
        ASSERT_EQ(minified(spaced), compact) << "SHRINKLE_TEST_SEED=" << first << ", seed " << seed;
        // A byte cut from the end leaves no JSON (but where it cut whitespace): kept as it is.
        const std::string cut = compact.substr(0, compact.size() - 1);
        // Only cuts holding a [, { or quote are checked, that is, when the value was a container
        // or a string, whose final closing byte the cut removes.
        if (!cut.empty() && cut.find_first_of("[{\"") != std::string::npos) {
            ASSERT_EQ(minified(cut), cut) << "SHRINKLE_TEST_SEED=" << first << ", seed " << seed;
        }
    }
}

} // namespace

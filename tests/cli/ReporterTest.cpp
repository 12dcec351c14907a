/*
 * Tests the command line's reporting in four parts. visible() escapes what a terminal would act on
 * in a file name. totalsLine() formats the closing summary from a Tally, and progressLine()
 * shrinks the running line to fit a terminal width. Reporter keeps numbered failure texts that
 * each thread can take back once. The Tally helpers build counts that keep done equal to pages
 * attempted plus copies made plus copies failed, because the printed failure counts depend on that
 * sum.
 */
#include "Reporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using shrinkle::cli::progressLine;
using shrinkle::cli::Reporter;
using shrinkle::cli::totalsLine;
using shrinkle::pageloop::visible;
using shrinkle::site::Tally;

struct Shown {
    const char* name;
    std::string text;
    std::string shown;
};

const Shown shownNames[] = {
    {"plain", "docs/a.html", "docs/a.html"},
    {"utf8_letters_stay", "caf\xc3\xa9/\xe2\x80\x94/\xe2\x86\x92.html",
     "caf\xc3\xa9/\xe2\x80\x94/\xe2\x86\x92.html"},
    {"ascii_controls", std::string("a\nb\rc\td\x1b\x7f", 10), "a\\nb\\rc\\td\\x1b\\x7f\\x00"},
    {"c1_csi",
     "a\xc2\x9b"
     "2Kb",
     "a\\xc2\\x9b2Kb"},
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

struct Totals {
    const char* name;
    Tally tally;
    std::string line;
};

// failedPages is derived as done minus pages, so "failures" with 1,234,567 done and 1,234,560
// pages prints "(7 failed)".
Tally tally(std::size_t done, std::size_t pages, long long in, long long out, double seconds) {
    Tally t;
    t.done = done;
    t.pages = pages;
    t.failedPages = done - pages;
    t.totalFiles = done;
    t.bytesIn = in;
    t.bytesOut = out;
    t.seconds = seconds;
    return t;
}

// done grows with the copies so that it keeps counting every file handled. The pages left failed
// by done - pages are therefore unchanged.
Tally withCopies(Tally t, std::size_t copies, long long bytes) {
    t.done += copies;
    t.copies = copies;
    t.copiedBytes = bytes;
    return t;
}

// Only done and failedCopies change, so these failures show in the copies part of the line and not
// in the pages' "failed" count.
Tally withFailedCopies(Tally t, std::size_t failed) {
    t.done += failed;
    t.failedCopies = failed;
    return t;
}

// compressed and compressedSaved are arrays indexed by the Encoding value, with one slot per
// encoding.
Tally withCompressed(Tally t, std::size_t gzip, long long gzipSaved, std::size_t zstd, long long zstdSaved) {
    t.compressed[static_cast<std::size_t>(shrinkle::site::Encoding::Gzip)] = gzip;
    t.compressedSaved[static_cast<std::size_t>(shrinkle::site::Encoding::Gzip)] = gzipSaved;
    t.compressed[static_cast<std::size_t>(shrinkle::site::Encoding::Zstd)] = zstd;
    t.compressedSaved[static_cast<std::size_t>(shrinkle::site::Encoding::Zstd)] = zstdSaved;
    return t;
}

// Counts get thousands separators, and sizes use powers of 1000 with one decimal up to TB, so
// 161,234,567 prints as 161.2 MB. The change is out/in - 1, so 148,012,345/161,234,567 gives
// -8.2%; it is left out when nothing went in. Times under a minute keep one decimal, and 61.4 s
// becomes "1 min 1 s". A count of one takes the singular noun.
const Totals totals[] = {
    {"a_site", tally(5000, 5000, 161'234'567, 148'012'345, 0.31),
     "5,000 pages, 161.2 MB \u2192 148.0 MB (\u22128.2%), 0.3 s"},
    {"one_small_page_grows", tally(1, 1, 200, 230, 0.004), "1 page, 200 B \u2192 230 B (+15.0%), 0.0 s"},
    {"empty_pages", tally(2, 2, 0, 0, 0.01), "2 pages, 0 B \u2192 0 B, 0.0 s"},
    {"failures", tally(1'234'567, 1'234'560, 999'949, 1'000'000, 61.4),
     "1,234,560 pages (7 failed), 999.9 kB \u2192 1.0 MB (+0.0%), 1 min 1 s"},
    {"units_up_to_tb", tally(3, 3, 2'500'000'000'000, 999'950'000, 125),
     "3 pages, 2.5 TB \u2192 1.0 GB (\u2212100.0%), 2 min 5 s"},
    {"copies", withCopies(tally(10, 10, 10'000, 9'000, 0.2), 3, 4'500'000),
     "10 pages, 10.0 kB \u2192 9.0 kB (\u221210.0%), 3 other files copied (4.5 MB), 0.2 s"},
    {"copies_and_failures", withCopies(tally(4, 3, 10'000, 9'000, 0.2), 2, 4'500),
     "3 pages (1 failed), 10.0 kB \u2192 9.0 kB (\u221210.0%), 2 other files copied (4.5 kB), 0.2 s"},
    // Copies that fail are counted with the copies, however many pages went through.
    {"failed_copies", withFailedCopies(withCopies(tally(400, 400, 10'000, 9'000, 0.2), 208, 4'500), 192),
     "400 pages, 10.0 kB → 9.0 kB (−10.0%), 208 other files copied (4.5 kB, 192 failed), 0.2 s"},
    {"no_copy_went_through", withFailedCopies(tally(2, 1, 10, 10, 0.2), 3),
     "1 page (1 failed), 10 B → 10 B (+0.0%), 0 other files copied (0 B, 3 failed), 0.2 s"},
    {"one_copy", withCopies(tally(1, 1, 10, 10, 0.2), 1, 1),
     "1 page, 10 B \u2192 10 B (+0.0%), 1 other file copied (1 B), 0.2 s"},
    // Pre-compressed copies: each encoding that got any, in one order, with what its copies save.
    {"precompressed",
     withCompressed(withCopies(tally(10, 10, 10'000, 9'000, 0.2), 3, 4'500), 12, 31'500'000, 1, 700),
     "10 pages, 10.0 kB \u2192 9.0 kB (\u221210.0%), 3 other files copied (4.5 kB), 12 .gz \u221231.5 MB, 1 "
     ".zst "
     "\u2212700 B, 0.2 s"},
};

void PrintTo(const Totals& c, std::ostream* out) {
    *out << c.name;
}

class TotalsTest : public testing::TestWithParam<Totals> {};

TEST_P(TotalsTest, OneLine) {
    EXPECT_EQ(totalsLine(GetParam().tally), GetParam().line);
}

// Under a locale that is not UTF-8 the line is plain ASCII, so that a log can be searched.
TEST(TotalsInAscii, ArrowAndMinusSign) {
    // The second argument asks for the ASCII form, with "->" and '-' in place of the arrow and
    // minus sign.
    EXPECT_EQ(totalsLine(tally(5000, 5000, 161'234'567, 148'012'345, 0.31), true),
              "5,000 pages, 161.2 MB -> 148.0 MB (-8.2%), 0.3 s");
    EXPECT_EQ(totalsLine(tally(1, 1, 200, 230, 0.004), true), "1 page, 200 B -> 230 B (+15.0%), 0.0 s");
    EXPECT_EQ(totalsLine(withCompressed(tally(2, 2, 9'000, 8'000, 0.1), 2, 6'000, 0, 0), true),
              "2 pages, 9.0 kB -> 8.0 kB (-11.1%), 2 .gz -6.0 kB, 0.1 s");
}

INSTANTIATE_TEST_SUITE_P(Runs, TotalsTest, testing::ValuesIn(totals),
                         [](const auto& info) { return std::string(info.param.name); });

struct Progress {
    const char* name;
    std::size_t width;
    std::string line;
};

/// A quarter of the pages but half of the bytes done in 10 s: 10 s left by bytes (by pages it
/// would be 30).
Tally halfway() {
    Tally t;
    t.done = 1250;
    t.pages = 1250;
    t.totalFiles = 5000;
    t.bytesIn = 80'000'000;
    t.totalBytes = 160'000'000;
    // The rate is 80,000,000 B / 10 s = 8.0 MB/s. The 50% shown follows bytes, 80 of 160 MB, not
    // pages, which would give 25%.
    t.seconds = 10;
    return t;
}

const Progress widths[] = {
    {"wide", 200, "1,250/5,000 pages (50%), 80.0 MB of 160.0 MB, 8.0 MB/s, 0:10 left"},
    {"exactly_enough", 66, "1,250/5,000 pages (50%), 80.0 MB of 160.0 MB, 8.0 MB/s, 0:10 left"},
    {"one_short_drops_the_rate", 65, "1,250/5,000 pages (50%), 80.0 MB of 160.0 MB, 0:10 left"},
    {"fifty_columns_drop_the_bytes", 50, "1,250/5,000 pages (50%), 0:10 left"},
    {"narrow_keeps_the_pages", 30, "1,250/5,000 pages (50%)"},
    {"narrower_still", 20, "1,250/5,000 pages"},
    {"cut_at_last", 10, "1,250/5,0"},
    {"no_room", 0, ""},
};

void PrintTo(const Progress& c, std::ostream* out) {
    *out << c.name;
}

class ProgressTest : public testing::TestWithParam<Progress> {};

TEST_P(ProgressTest, FitsTheWidth) {
    const std::string line = progressLine(halfway(), GetParam().width);
    EXPECT_EQ(line, GetParam().line);
    // The line stays below the width so that the cursor never reaches the last column. max(width,
    // 1) makes width 0 demand an empty line.
    EXPECT_LT(line.size(), std::max<std::size_t>(GetParam().width, 1));
}

INSTANTIATE_TEST_SUITE_P(Widths, ProgressTest, testing::ValuesIn(widths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressLine, WithoutSizesEstimatesByPagesAndAtTheStartByNothing) {
    Tally t = halfway();
    // totalBytes of -1 switches to pages. It gives 1,250/5,000 = 25%, and a quarter done in 10 s
    // leaves 30 s. Bytes lose their "of" total, while the rate still comes from bytesIn.
    t.totalBytes = -1;
    EXPECT_EQ(progressLine(t, 80), "1,250/5,000 pages (25%), 80.0 MB, 8.0 MB/s, 0:30 left");
    Tally start;
    start.totalFiles = 3;
    start.totalBytes = 100;
    // With nothing done there is no rate to divide by, so the time left prints as "--:--" while
    // the byte total still shows.
    EXPECT_EQ(progressLine(start, 80), "0/3 pages (0%), 0 B of 100 B, 0 B/s, --:-- left");
}

TEST(ProgressLine, CountsFilesWhenItCopiesToo) {
    Tally t = halfway();
    // When copying, the unit becomes "files" and copied bytes count with bytesIn: 60 MB + 20 MB
    // gives the same 80 MB and 50% as halfway().
    t.copying = true;
    t.bytesIn = 60'000'000;
    t.copiedBytes = 20'000'000;
    EXPECT_EQ(progressLine(t, 80), "1,250/5,000 files (50%), 80.0 MB of 160.0 MB, 8.0 MB/s, 0:10 left");
}

TEST(KeptFailures, EachAsPrintedAndTakenOnceByTheThreadThatReportedIt) {
    // A failure before keepFailures is counted but never kept. After it, each fail or failRun gets
    // the next index, 0 then 1, and note gets none. takeLastFailure returns a thread's own last
    // index once, then noFailure, so the main thread cannot see index 1 taken by the other thread.
    // Kept texts show the name through visible() joined to the reason by ": ". failures() counts
    // all three.
    Reporter reporter("shrinkle-crunch");
    reporter.fail("before.html", "not kept yet");
    EXPECT_EQ(reporter.takeLastFailure(), Reporter::noFailure);
    reporter.keepFailures();
    reporter.fail("a\nb.html", "No such file or directory");
    reporter.note("c.html", "a note is no failure");
    EXPECT_EQ(reporter.takeLastFailure(), 0u);
    EXPECT_EQ(reporter.takeLastFailure(), Reporter::noFailure);
    std::size_t other = Reporter::noFailure;
    std::thread([&] {
        reporter.failRun("the run as a whole");
        other = reporter.takeLastFailure();
    }).join();
    EXPECT_EQ(other, 1u);
    EXPECT_EQ(reporter.takeLastFailure(), Reporter::noFailure);
    EXPECT_EQ(reporter.keptFailures(),
              (std::vector<std::string>{"a\\nb.html: No such file or directory", "the run as a whole"}));
    EXPECT_EQ(reporter.failures(), 3);
}

} // namespace

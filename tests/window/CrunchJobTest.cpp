// The crunch job on real files in temporary folders, with a host that records what the user would see.

#include "window/CrunchJob.h"
#include "crunch/CrunchFilter.h"
#include "pageloop/PagePump.h"
#include "support/ExpectedTitle.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using shrinkle::pageloop::PagePump;
using shrinkle::test::readFile;
using shrinkle::test::TempFolder;
using shrinkle::test::writeFile;
using shrinkle::window::CrunchHost;
using shrinkle::window::CrunchJob;

namespace {

// The window's plain title, the prefix of every status caption and the caption shown once a job
// ends.
const std::string plain = shrinkle::test::expectedTitle;

// Answers the job's questions from its public fields and records, in order, every caption, busy
// flag and error box the job shows, so a test can compare the whole sequence.
class RecordingHost : public CrunchHost {
public:
    std::string in, out, comment;
    // The first flag turns tabs into spaces and the second removes line breaks, as
    // EachOptionReachesTheFilter checks.
    shrinkle::crunch::FilterOptions options{true, true};
    std::vector<std::string> captions;
    std::vector<std::string> errors;
    std::vector<bool> busy;
    std::vector<std::function<void()>> onEvents; // run at the 1st, 2nd, ... processing of events
    int eventRounds = 0;

    std::string inputPath() override { return in; }
    std::string outputPath() override { return out; }
    std::string headerComment() override { return comment; }
    shrinkle::crunch::FilterOptions filterOptions() override { return options; }
    void showStatus(const std::string& text) override { captions.push_back(plain + " -=[ " + text); }
    void showPlainTitle() override { captions.push_back(plain); }
    void setCaption(const std::string& caption) override { captions.push_back(caption); }
    void setBusy(bool b) override { busy.push_back(b); }
    void processPendingEvents() override {
        // The round number is taken before the count goes up, so the first call runs onEvents[0];
        // an empty entry lets that round pass without doing anything.
        const auto round = static_cast<std::size_t>(eventRounds++);
        if (round < onEvents.size() && onEvents[round])
            onEvents[round]();
    }
    void showCriticalError(const std::string& message, const std::string& title) override {
        // Every error box must carry this title; the message alone is recorded.
        EXPECT_EQ(title, "Shrinkle");
        errors.push_back(message);
    }
};

// The caption sequence of a successful run: the status while crunching, the opening status, the
// caption alone, then the time taken.
const std::vector<std::string> successCaptions = {
    plain + " -=[ Crunching file... please wait",
    plain + " -=[ Opening input filename",
    "Crunching file... please wait",
    plain + " -=[ Crunch Time: 0 seconds",
};

TEST(CrunchJob, CrunchesThroughAWorkingFileAndReportsEachStep) {
    TempFolder dir;
    writeFile(dir / "page.html", "<p>\r\n\tHi\r\n</p>");
    RecordingHost host;
    host.in = dir / "page.html";
    host.out = dir / "out.html";
    host.comment = "Mine";

    EXPECT_TRUE(CrunchJob(host).run());

    // The header comment is followed by two CRLFs. The line break and tab after <p> become one
    // space, and the break before </p> vanishes.
    EXPECT_EQ(readFile(host.out), "<!-- Mine -->\r\n\r\n<p> Hi</p>");
    EXPECT_EQ(host.captions, successCaptions);
    EXPECT_EQ(host.busy, (std::vector<bool>{true, false}));
    // A successful run processes events exactly twice, and the first test in the busy-job case
    // relies on that second round.
    EXPECT_EQ(host.eventRounds, 2);
    EXPECT_TRUE(host.errors.empty());
    // Only the input and the output remain, so the working file the job writes through is gone.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"out.html", "page.html"})) << "working file left behind";
}

TEST(CrunchJob, EachOptionReachesTheFilter) {
    TempFolder dir;
    writeFile(dir / "in", "a\tb\r\nc");
    RecordingHost host;
    host.in = dir / "in";
    host.out = dir / "out";
    // In the first row, both options on turn the tab into a space and drop the CRLF: a\tb\r\nc
    // gives a bc.
    for (const auto& [tabs, lineBreaks, expected] :
         std::vector<std::tuple<bool, bool, std::string>>{{true, true, "a bc"},
                                                          {false, true, "a\tbc"},
                                                          {true, false, "a b\r\nc"},
                                                          {false, false, "a\tb\r\nc"}}) {
        host.options = {tabs, lineBreaks};
        ASSERT_TRUE(CrunchJob(host).run());
        EXPECT_EQ(readFile(host.out), expected) << "tabs " << tabs << ", line breaks " << lineBreaks;
    }
}

// With no comment no header is written, and the old output is truncated to nothing.
TEST(CrunchJob, EmptyInputAndEmptyCommentGiveAnEmptyFile) {
    TempFolder dir;
    writeFile(dir / "in", "");
    writeFile(dir / "out", "old contents");
    RecordingHost host;
    host.in = dir / "in";
    host.out = dir / "out";

    EXPECT_TRUE(CrunchJob(host).run());
    EXPECT_EQ(readFile(host.out), "");
    EXPECT_EQ(host.captions.back(), plain + " -=[ Crunch Time: 0 seconds");
}

// With input and output the same file, a\r\n\r\nb becomes a b and no working file stays in the
// folder.
TEST(CrunchJob, SameFileInAndOutIsCrunchedInPlace) {
    TempFolder dir;
    writeFile(dir / "page", "a\r\n\r\nb");
    RecordingHost host;
    host.in = host.out = dir / "page";

    EXPECT_TRUE(CrunchJob(host).run());
    EXPECT_EQ(readFile(dir / "page"), "a b");
    EXPECT_EQ(dir.names(), std::set<std::string>{"page"});
}

TEST(CrunchJob, InputLargerThanOneBlockIsCrunchedAsOneStream) {
    // Line breaks on both sides of each block border exercise the state carried between blocks (the
    // page loop's test does the same for pages read ahead).
    for (const auto& [size, block] : {std::pair{3 * PagePump::blockSize + 12345, PagePump::blockSize}}) {
        TempFolder dir;
        // A fixed seed gives the same input on every run, so a failure can be reproduced.
        std::mt19937 random(7);
        const char alphabet[] = {'a', '\t', '\r', '\n', ' ', '<'};
        std::string input(size, ' ');
        for (char& c : input)
            c = alphabet[random() % sizeof alphabet];
        // Line breaks on both sides of every block border put line-break state across each border.
        for (std::size_t border = block; border < size; border += block)
            input[border - 1] = input[border] = '\n';
        writeFile(dir / "in", input);
        RecordingHost host;
        host.in = dir / "in";
        host.out = dir / "out";

        ASSERT_TRUE(CrunchJob(host).run());
        // The expected output comes from one crunchPlain call over the whole input, with
        // outputSlack bytes of room, cut to the length it returns; the job's block-by-block result
        // must match it exactly.
        std::string expected(input.size() + shrinkle::crunch::outputSlack, '\0');
        shrinkle::crunch::PreviousByte state = 0;
        expected.resize(
            shrinkle::crunch::crunchPlain(input.data(), input.size(), expected.data(), {true, true}, state));
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of both strings.
        EXPECT_TRUE(readFile(host.out) == expected) << size << " bytes";
    }
}

// The header goes after a UTF-8 byte-order mark and stays out of a UTF-16 page, in pages of one block
// and of several.
struct MarkCase {
    const char* name;
    std::string page;
    // The comment is K and both options are on.
    std::string expected; // with the comment "K" and both options on
};

// Lets gtest print a case by its name alone instead of its bytes.
void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << c.name;
}

class CrunchJobMark : public testing::TestWithParam<MarkCase> {};

TEST_P(CrunchJobMark, PlacesTheHeader) {
    TempFolder dir;
    writeFile(dir / "in", GetParam().page);
    RecordingHost host;
    host.in = dir / "in";
    host.out = dir / "out";
    host.comment = "K";

    ASSERT_TRUE(CrunchJob(host).run());
    // On a mismatch only the first 40 bytes of the output are shown.
    EXPECT_TRUE(readFile(host.out) == GetParam().expected) << "got " << readFile(host.out).substr(0, 40);
}

const std::string mark = "\xEF\xBB\xBF";
const std::string header = "<!-- K -->\r\n\r\n";
// Three blocks of x, enough for the header to be placed in a page read as several blocks.
const std::string large(3 * PagePump::blockSize, 'x');

// The header goes after a full UTF-8 mark and before everything else, including two bytes that
// only begin a mark; pages starting with either UTF-16 mark come out exactly as they went in; a
// trailing CRLF on the large page is dropped.
INSTANTIATE_TEST_SUITE_P(
    Pages, CrunchJobMark,
    testing::Values(
        MarkCase{"NoMark", "<p>\r\n\tcaf\xC3\xA9", header + "<p> caf\xC3\xA9"},
        MarkCase{"Utf8Mark", mark + "<p>\r\n\tcaf\xC3\xA9", mark + header + "<p> caf\xC3\xA9"},
        MarkCase{"Utf8MarkAlone", mark, mark + header},
        MarkCase{"Utf8MarkThenLineBreak", mark + "\n\nx", mark + header + " x"},
        MarkCase{"Utf16LittleEndian", std::string("\xFF\xFE<\0p\0", 6), std::string("\xFF\xFE<\0p\0", 6)},
        MarkCase{"Utf16BigEndian", std::string("\xFE\xFF\0<\0p", 6), std::string("\xFE\xFF\0<\0p", 6)},
        MarkCase{"TwoBytesOfAMark", "\xEF\xBB", header + "\xEF\xBB"},
        MarkCase{"LargeWithUtf8Mark", mark + large + "\r\n", mark + header + large},
        MarkCase{"LargeUtf16", "\xFF\xFE" + large, "\xFF\xFE" + large}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CrunchJob, MarkFromAPipeAByteAtATime) {
    TempFolder dir;
    // A named pipe delivers the input one byte per write.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // Each write may reach the job's read on its own; the result must not depend on it.
    std::thread writer([&] {
        // Opening for writing blocks until the job opens the pipe for reading, which is why the
        // job runs before join(); joining first would never return.
        const int fd = ::open((dir / "pipe").c_str(), O_WRONLY);
        for (const char c : mark + "<p>\r\n")
            EXPECT_EQ(::write(fd, &c, 1), 1);
        ::close(fd);
    });
    RecordingHost host;
    host.in = dir / "pipe";
    host.out = dir / "out";
    host.comment = "K";
    const bool written = CrunchJob(host).run();
    writer.join();
    ASSERT_TRUE(written);
    // However the bytes arrive, the mark is kept, the header follows it, and the final CRLF is
    // removed.
    EXPECT_EQ(readFile(host.out), mark + header + "<p>");
}

TEST(CrunchJob, ReplacedOutputKeepsItsModeAndNewOutputGetsTheUmask) {
    TempFolder dir;
    writeFile(dir / "in", "x");
    writeFile(dir / "kept", "old");
    ::chmod((dir / "kept").c_str(), 0640);
    RecordingHost host;
    host.in = dir / "in";

    // The umask 027 applies to both runs and is restored before anything is checked.
    const mode_t oldMask = ::umask(027);
    host.out = dir / "kept";
    EXPECT_TRUE(CrunchJob(host).run());
    host.out = dir / "new";
    EXPECT_TRUE(CrunchJob(host).run());
    ::umask(oldMask);

    struct stat st {};
    ::stat((dir / "kept").c_str(), &st);
    // The existing output keeps its own mode 0640 rather than getting one from the umask.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ::stat((dir / "new").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "0666 less the umask 027";
}

TEST(CrunchJob, ReadOnlyOutputIsRefusedLikeACopyOntoIt) {
    // Root may write a 0444 file, so the refusal cannot be seen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser may write any file, so nothing is refused";
    TempFolder dir;
    writeFile(dir / "in", "x");
    writeFile(dir / "out", "protected");
    ::chmod((dir / "out").c_str(), 0444);
    RecordingHost host;
    host.in = dir / "in";
    host.out = dir / "out";

    EXPECT_FALSE(CrunchJob(host).run());
    EXPECT_EQ(host.errors, std::vector<std::string>{"Permission denied"});
    // Permission denied is the only error box, and the protected contents stay as they were.
    EXPECT_EQ(readFile(dir / "out"), "protected");
}

TEST(CrunchJob, OutputThroughASymbolicLinkReplacesItsTarget) {
    TempFolder dir;
    writeFile(dir / "in", "a\tb");
    writeFile(dir / "target", "old");
    std::filesystem::create_symlink("target", dir / "link");
    RecordingHost host;
    host.in = dir / "in";
    host.out = dir / "link";

    EXPECT_TRUE(CrunchJob(host).run());
    // The link itself stays in place, and the file it points to gets the crunched bytes.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(readFile(dir / "target"), "a b");
}

TEST(CrunchJob, OutputThatIsNotARegularFileIsWrittenDirectly) {
    TempFolder dir;
    writeFile(dir / "in", "a\tb");
    RecordingHost host;
    host.in = dir / "in";
    // /dev/null is not a regular file; the job writes to it directly and shows no error.
    host.out = "/dev/null";

    EXPECT_TRUE(CrunchJob(host).run());
    EXPECT_TRUE(host.errors.empty());
}

// A Crunch Now click handled while the first job processes events before its loop finds the input
// slot taken; one handled after the loop runs in full, and the first job still finishes.
TEST(CrunchJob, SecondJobDuringTheFirstOnesEventProcessing) {
    TempFolder dir;
    writeFile(dir / "in", "a\r\nb");
    RecordingHost first;
    first.in = dir / "in";
    first.out = dir / "first";
    // The second host starts as a copy of the first with its own output, so it asks for the same
    // input.
    RecordingHost second = first;
    second.out = dir / "second";
    // The second job runs during the first round of event processing, while the first job holds
    // the input, so it is refused with File already open and writes nothing.
    first.onEvents = {[&] { CrunchJob(second).run(); }};

    EXPECT_TRUE(CrunchJob(first).run());
    EXPECT_EQ(second.errors, std::vector<std::string>{"File already open"});
    EXPECT_EQ(second.captions,
              (std::vector<std::string>{plain + " -=[ Crunching file... please wait", plain}));
    EXPECT_EQ(second.busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(readFile(dir / "first"), "ab");
    EXPECT_FALSE(std::filesystem::exists(dir / "second"));

    RecordingHost third = first;
    third.onEvents = {};
    third.out = dir / "third";
    // With the first entry left empty, the third job runs only in the second round, after the
    // first job's loop, and succeeds in full.
    first.onEvents = {nullptr, [&] { CrunchJob(third).run(); }};
    // The first host's round counter and captions are reset so that its second run is checked as a
    // fresh one.
    first.eventRounds = 0;
    first.captions.clear();
    EXPECT_TRUE(CrunchJob(first).run());
    EXPECT_TRUE(third.errors.empty());
    EXPECT_EQ(readFile(dir / "third"), "ab");
    EXPECT_TRUE(first.errors.empty());
    EXPECT_EQ(first.captions, successCaptions);
    // Only the input and the two written outputs remain; the refused second job left no file.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"in", "first", "third"}));
}

// Failures: one error box with the table's message, the plain title, no output touched, nothing left.
struct FailureCase {
    const char* name;
    std::function<void(const TempFolder&, RecordingHost&)> arrange;
    const char* message;
};

class CrunchJobFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(CrunchJobFailure, ShowsTheMessageAndLeavesEverythingAsItWas) {
    TempFolder dir;
    writeFile(dir / "in", "a\tb");
    writeFile(dir / "out", "precious");
    RecordingHost host;
    host.in = dir / "in";
    host.out = dir / "out";
    // Each case changes only the input or output path before the job runs.
    GetParam().arrange(dir, host);
    // This snapshot is compared after the run, so any new working or output file counts as left
    // behind.
    const auto before = dir.names();

    EXPECT_FALSE(CrunchJob(host).run());

    EXPECT_EQ(host.errors, std::vector<std::string>{GetParam().message});
    ASSERT_FALSE(host.captions.empty());
    EXPECT_EQ(host.captions.back(), plain);
    EXPECT_EQ(host.busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(readFile(dir / "out"), "precious");
    EXPECT_EQ(dir.names(), before) << "a working file or an output was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrunchJobFailure,
    testing::Values(FailureCase{"MissingInput", [](auto& dir, auto& host) { host.in = dir / "missing"; },
                                "File not found"},
                    FailureCase{"MissingInputFolder",
                                [](auto& dir, auto& host) { host.in = dir / "nope/in"; }, "Path not found"},
                    FailureCase{"InputIsAFolder",
                                [](auto& dir, auto& host) {
                                    std::filesystem::create_directory(dir / "sub");
                                    host.in = dir / "sub";
                                },
                                "Path/File access error"},
                    FailureCase{"MissingOutputFolder",
                                [](auto& dir, auto& host) { host.out = dir / "nope/out"; }, "Path not found"},
                    FailureCase{"OutputIsAFolder",
                                [](auto& dir, auto& host) {
                                    std::filesystem::create_directory(dir / "sub");
                                    host.out = dir / "sub";
                                },
                                "Path/File access error"},
                    FailureCase{"OutputNameTooLong",
                                [](auto& dir, auto& host) { host.out = dir / std::string(300, 'x'); },
                                "Bad filename"}),
    [](const auto& info) { return std::string(info.param.name); });

/// A small tmpfs of our own, for failures that permission bits cannot cause when the tests run as root.
class MountedFolder {
public:
    // Mounts a private tmpfs at dir/mnt with the given options; mounted_ stays false if the mount
    // fails, which the tests use to skip.
    MountedFolder(const TempFolder& dir, const char* options) : path_(dir / "mnt") {
        std::filesystem::create_directory(path_);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options) == 0;
    }
    ~MountedFolder() {
        // A lazy detach, done before the enclosing TempFolder is removed, because the tests
        // declare this object after the folder and it is destroyed first.
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    void makeReadOnly() {
        // A failed remount also makes mounted() false, so the read-only test skips.
        mounted_ = mounted_ && ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "") == 0;
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::set<std::string> names() const { return shrinkle::test::namesIn(path_); }

private:
    std::string path_;
    bool mounted_ = false;
};

TEST(CrunchJobOnItsOwnFileSystem, FullDiskKeepsTheOldOutputAndLeavesNoWorkingFile) {
    TempFolder dir;
    // A 64 KiB tmpfs holds the old output but not the crunched input.
    MountedFolder disk(dir, "size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    writeFile(disk / "out", "precious");
    // A small input is read in line; a large one by the reader on the second core, which must
    // stop cleanly when the writing fails.
    for (const std::size_t size : {std::size_t{512 * 1024}, std::size_t{PagePump::readAheadFrom} + 1}) {
        writeFile(dir / "in", std::string(size, 'x'));
        RecordingHost host;
        host.in = dir / "in";
        host.out = disk / "out";

        EXPECT_FALSE(CrunchJob(host).run());
        EXPECT_EQ(host.errors, std::vector<std::string>{"Disk Full"}) << size << " bytes";
        EXPECT_EQ(readFile(disk / "out"), "precious");
        // After the failure only the old output remains on the small disk, with its contents
        // unchanged.
        EXPECT_EQ(disk.names(), std::set<std::string>{"out"});
    }
}

TEST(CrunchJobOnItsOwnFileSystem, ReadOnlyOutputFolderIsPermissionDenied) {
    TempFolder dir;
    MountedFolder disk(dir, "size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    writeFile(disk / "out", "precious");
    // The old output is written before the remount, so a later read shows it survived the refused
    // run.
    disk.makeReadOnly();
    if (!disk.mounted())
        GTEST_SKIP() << "cannot remount read-only here";
    writeFile(dir / "in", "a");
    RecordingHost host;
    host.in = dir / "in";
    host.out = disk / "out";

    EXPECT_FALSE(CrunchJob(host).run());
    EXPECT_EQ(host.errors, std::vector<std::string>{"Permission denied"});
    EXPECT_EQ(readFile(disk / "out"), "precious");
}

} // namespace

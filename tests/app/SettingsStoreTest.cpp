// The settings store on real files in a temporary folder, checked against QSettings itself.

#include "app/SettingsStore.h"
#include "support/TempFolder.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using shrinkle::app::Settings;
using shrinkle::app::SettingsStore;
using shrinkle::app::stockComment;
using shrinkle::test::TempFolder;
using shrinkle::test::writeFile;

namespace {

// The folder in the path does not exist yet, as on a first run, and load still gives the defaults:
// both states 1 and the stock comment.
TEST(SettingsStore, FirstRunReadsTheDefaults) {
    TempFolder dir;
    const Settings settings = SettingsStore(dir / "Shrinkle/Shrinkle.conf").load();
    EXPECT_EQ(settings.lineBreakOption, 1);
    EXPECT_EQ(settings.tabOption, 1);
    EXPECT_EQ(settings.comment, stockComment);
    EXPECT_EQ(stockComment, "HTML compressed with Shrinkle\n\rAre you planning to steal my code?");
}

// The name becomes the test's suffix through the instantiation's name generator.
struct RoundTrip {
    const char* name;
    Settings settings;
};

class SettingsRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Whatever is saved reads back the same through the store and through QSettings, and what QSettings
// writes reads back the same through the store.
TEST_P(SettingsRoundTrip, SurvivesTheStoreAndQSettings) {
    const Settings& saved = GetParam().settings;
    TempFolder dir;
    // ours sits in a subfolder that does not exist, so save has to create it; theirs is written by
    // QSettings alone.
    const std::string ours = dir / "ours/Shrinkle.conf";
    const std::string theirs = dir / "theirs.conf";

    // Without a saved file, nothing below has anything to read.
    ASSERT_TRUE(SettingsStore(ours).save(saved));
    const Settings loaded = SettingsStore(ours).load();
    EXPECT_EQ(loaded.lineBreakOption, saved.lineBreakOption);
    EXPECT_EQ(loaded.tabOption, saved.tabOption);
    EXPECT_EQ(loaded.comment, saved.comment);

    // QSettings must find the states as their decimal text and the comment unchanged, under the
    // UserSettings group.
    const QSettings qtReads(QString::fromStdString(ours), QSettings::IniFormat);
    EXPECT_EQ(qtReads.value("UserSettings/CRRemove").toString(), QString::number(saved.lineBreakOption));
    EXPECT_EQ(qtReads.value("UserSettings/TabRemove").toString(), QString::number(saved.tabOption));
    EXPECT_EQ(qtReads.value("UserSettings/Comments").toString().toStdString(), saved.comment);

    {
        // qtWrites lives in its own scope so that its destruction writes the file before the store
        // loads it.
        QSettings qtWrites(QString::fromStdString(theirs), QSettings::IniFormat);
        qtWrites.setValue("UserSettings/CRRemove", QString::number(saved.lineBreakOption));
        qtWrites.setValue("UserSettings/TabRemove", QString::number(saved.tabOption));
        qtWrites.setValue("UserSettings/Comments", QString::fromStdString(saved.comment));
    }
    const Settings fromQt = SettingsStore(theirs).load();
    EXPECT_EQ(fromQt.lineBreakOption, saved.lineBreakOption);
    EXPECT_EQ(fromQt.tabOption, saved.tabOption);
    EXPECT_EQ(fromQt.comment, saved.comment);
}

// Besides states 0 to 2, the comments carry line breaks of each kind, quotes, INI markers, outer
// blanks, backslashes, non-ASCII text and control characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRoundTrip,
    testing::Values(RoundTrip{"Defaults", Settings{}}, RoundTrip{"GrayedAndUnchecked", Settings{2, 0, "x"}},
                    RoundTrip{"EmptyComment", Settings{1, 2, ""}},
                    RoundTrip{"LineBreaksQuotesAndMarkers",
                              Settings{0, 1, "a\nb\rc\r\n\"q\" = [UserSettings] ; x, y"}},
                    RoundTrip{"OuterBlanksAndBackslashes", Settings{1, 1, "  lead \\ trail\\  \t"}},
                    RoundTrip{"NonAscii", Settings{1, 1, "Grüße, 日本語 — ©"}},
                    RoundTrip{"AtSignAndControls", Settings{1, 1,
                                                            "@ByteArray(no)\x01"
                                                            "a\x1f"
                                                            "F\x7f"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Stored states that are not exactly 0, 1 or 2 as text, including empty, fractional, trailing junk
// and numbers too large for an int, read as 1, while a valid neighbour reads as stored.
TEST(SettingsStore, StateThatIsNotZeroToTwoReadsAsChecked) {
    TempFolder dir;
    for (const char* stored : {"3", "-1", "x", "1.5", "", "2x", "99999999999"}) {
        // Each pass overwrites the same file.
        writeFile(dir / "s.conf", std::string("[UserSettings]\nCRRemove=") + stored + "\nTabRemove=0\n");
        const Settings settings = SettingsStore(dir / "s.conf").load();
        EXPECT_EQ(settings.lineBreakOption, 1) << "stored \"" << stored << "\"";
        EXPECT_EQ(settings.tabOption, 0);
    }
}

// save rewrites only its own keys: another group and its key survive, and the stale values are
// replaced.
TEST(SettingsStore, SaveKeepsOtherEntriesAndReplacesOurs) {
    TempFolder dir;
    writeFile(dir / "s.conf", "[Other]\nkey=kept\n\n[UserSettings]\nCRRemove=0\nComments=old\n");
    ASSERT_TRUE(SettingsStore(dir / "s.conf").save(Settings{2, 0, "new"}));
    const QSettings qt(QString::fromStdString(dir / "s.conf"), QSettings::IniFormat);
    EXPECT_EQ(qt.value("Other/key").toString(), "kept");
    EXPECT_EQ(qt.value("UserSettings/CRRemove").toString(), "2");
    EXPECT_EQ(qt.value("UserSettings/Comments").toString(), "new");
}

// A plain file stands where a folder is needed, so the save fails, and the folder holds nothing
// new afterwards, not even a partial or temporary file.
TEST(SettingsStore, SaveThatCannotWriteSaysSo) {
    TempFolder dir;
    writeFile(dir / "file", "not a folder");
    EXPECT_FALSE(SettingsStore(dir / "file/Shrinkle.conf").save(Settings{}));
    EXPECT_EQ(dir.names(), std::set<std::string>{"file"});
}

// What the store makes of a file it cannot or should not read whole: the defaults, at once.
struct OddFile {
    const char* name;
    // arrange builds the odd path; readsTheStoredValues says whether load should see the stored
    // settings rather than the defaults.
    std::function<void(const TempFolder&, const std::string& path)> arrange;
    bool readsTheStoredValues;
};

// gtest prints only the case name for a failing parameter instead of the struct's bytes.
void PrintTo(const OddFile& c, std::ostream* os) {
    *os << c.name;
}

// All three values differ from the defaults, so a load that read them can be told apart from one
// that gave the defaults.
const std::string storedSettings = "[UserSettings]\nCRRemove=0\nTabRemove=2\nComments=kept\n";

/// The stored settings, padded with comment lines to `size` bytes.
std::string settingsFileOfSize(std::size_t size) {
    std::string text = storedSettings;
    // Each added line is at most 99 semicolons plus LF, the last cut so the text ends at exactly
    // size bytes: with 150 bytes to go, lines of 100 and then 50 bytes are added.
    while (text.size() < size)
        text += std::string(std::min<std::size_t>(99, size - text.size() - 1), ';') + '\n';
    return text;
}

/// Runs `call` on a thread of its own and gives up on it after a while: a call that waits for a
/// FIFO's other end fails the test and is then released by opening that end.
template <class Call> auto withoutWaiting(const std::string& path, Call call) {
    // launch::async puts the call on its own thread, so this thread can time out instead of
    // blocking with it.
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting on " << path;
        // Opening the FIFO without blocking, for writing and then for reading, gives a call stuck
        // opening either end its partner, so it can go on and the get below returns.
        for (const int flags : {O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK})
            if (const int fd = ::open(path.c_str(), flags); fd >= 0)
                ::close(fd);
    }
    // get waits for the call to finish and rethrows anything it threw.
    return result.get();
}

class SettingsFromAnOddFile : public testing::TestWithParam<OddFile> {};

// arrange prepares the path; load must then return within the time limit with either the stored
// settings or the defaults.
TEST_P(SettingsFromAnOddFile, ReadsTheDefaultsWithoutWaiting) {
    TempFolder dir;
    const std::string path = dir / "Shrinkle.conf";
    GetParam().arrange(dir, path);

    const Settings loaded = withoutWaiting(path, [&] { return SettingsStore(path).load(); });

    const Settings expected = GetParam().readsTheStoredValues ? Settings{0, 2, "kept"} : Settings{};
    EXPECT_EQ(loaded.lineBreakOption, expected.lineBreakOption);
    EXPECT_EQ(loaded.tabOption, expected.tabOption);
    EXPECT_EQ(loaded.comment, expected.comment);
}

// A FIFO, a link to an endless device and a link to a FIFO give the defaults; a file of exactly 1
// MiB still reads, one byte more does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFromAnOddFile,
    testing::Values(
        OddFile{"Fifo", [](auto&, const std::string& path) { ::mkfifo(path.c_str(), 0600); }, false},
        OddFile{"LinkToDevZero",
                [](auto&, const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
                false},
        OddFile{"LinkToAFifoWithSettingsBehindIt",
                [](auto& dir, const std::string& path) {
                    ::mkfifo((dir / "fifo").c_str(), 0600);
                    // The path is a link whose target is the FIFO, so load has to give the
                    // defaults for what the link leads to.
                    std::filesystem::create_symlink(dir / "fifo", path);
                },
                false},
        OddFile{"JustUnderTheCap",
                [](auto&, const std::string& path) { writeFile(path, settingsFileOfSize(1 << 20)); }, true},
        OddFile{"OverTheCap",
                [](auto&, const std::string& path) { writeFile(path, settingsFileOfSize((1 << 20) + 1)); },
                false}),
    [](const auto& info) { return std::string(info.param.name); });

// What load() passes over in silence, as the window wants, load(problems) names for the command
// line, and both read the same settings.
using Part = SettingsStore::Problem::Part;

// used is the state the store reports taking in place of a bad one; it is only checked for the two
// state parts.
struct Expected {
    Part part;
    std::string reason;
    int used = 0;
};

// problems are listed in the order load(problems) is expected to report them.
struct Passed {
    const char* name;
    std::function<void(const std::string& path)> arrange;
    std::vector<Expected> problems;
};

void PrintTo(const Passed& c, std::ostream* os) {
    *os << c.name;
}

class SettingsPassedOver : public testing::TestWithParam<Passed> {};

// Loads once with a problem list and once without; both must give the same settings, and the list
// must match part, reason and used state, item by item.
TEST_P(SettingsPassedOver, AreNamedOnlyWhenAskedFor) {
    TempFolder dir;
    const std::string path = dir / "Shrinkle.conf";
    GetParam().arrange(path);

    std::vector<SettingsStore::Problem> problems;
    // Both loads go through withoutWaiting because the Fifo case could otherwise block on open.
    const Settings named = withoutWaiting(path, [&] { return SettingsStore(path).load(problems); });
    const Settings silent = withoutWaiting(path, [&] { return SettingsStore(path).load(); });

    EXPECT_EQ(named.lineBreakOption, silent.lineBreakOption);
    EXPECT_EQ(named.tabOption, silent.tabOption);
    EXPECT_EQ(named.comment, silent.comment);
    const std::vector<Expected>& expected = GetParam().problems;
    ASSERT_EQ(problems.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(problems[i].part, expected[i].part) << i;
        EXPECT_EQ(problems[i].reason, expected[i].reason);
        // A File problem carries no used state.
        if (expected[i].part != Part::File) {
            EXPECT_EQ(problems[i].used, expected[i].used);
            // The state reported as used has to be the one the returned settings hold.
            EXPECT_EQ(expected[i].part == Part::LineBreakOption ? named.lineBreakOption : named.tabOption,
                      expected[i].used)
                << "the state said to be used is the one read";
        }
    }
}

// The reason given when the file reads but holds none of the three keys under the right group.
const std::string notTheWindows = "no CRRemove, TabRemove or Comments under [UserSettings]";

// Missing, empty, complete, partial and exactly 1 MiB files report nothing; a file that cannot be
// used gives one File item; each bad state gives its own item with 1 used.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPassedOver,
    testing::Values(
        Passed{"Missing", [](const std::string&) {}, {}},
        Passed{"Empty", [](const std::string& path) { writeFile(path, ""); }, {}},
        Passed{"Stored", [](const std::string& path) { writeFile(path, storedSettings); }, {}},
        Passed{"OnlyAComment",
               [](const std::string& path) { writeFile(path, "[UserSettings]\nComments=x\n"); },
               {}},
        Passed{"JustUnderTheCap",
               [](const std::string& path) { writeFile(path, settingsFileOfSize(1 << 20)); },
               {}},
        Passed{"Folder",
               [](const std::string& path) { std::filesystem::create_directory(path); },
               {{Part::File, "Is a directory"}}},
        Passed{"Fifo",
               [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
               {{Part::File, "Not a regular file"}}},
        Passed{"OverTheCap",
               [](const std::string& path) { writeFile(path, settingsFileOfSize((1 << 20) + 1)); },
               {{Part::File, "larger than 1 MiB"}}},
        Passed{"Garbage",
               [](const std::string& path) { writeFile(path, "garbage\n"); },
               {{Part::File, notTheWindows}}},
        Passed{"MisspeltSection",
               [](const std::string& path) { writeFile(path, "[UserSetting]\nCRRemove=0\nComments=x\n"); },
               {{Part::File, notTheWindows}}},
        Passed{"StatesOutOfRange",
               [](const std::string& path) { writeFile(path, "[UserSettings]\nCRRemove=7\nTabRemove=x\n"); },
               {{Part::LineBreakOption, "CRRemove is '7', not 0, 1 or 2", 1},
                {Part::TabOption, "TabRemove is 'x', not 0, 1 or 2", 1}}},
        Passed{"EmptyStateBesideAGoodOne",
               [](const std::string& path) { writeFile(path, "[UserSettings]\nCRRemove=\nTabRemove=2\n"); },
               {{Part::LineBreakOption, "CRRemove is '', not 0, 1 or 2", 1}}},
        Passed{"LongStateCutShort",
               [](const std::string& path) {
                   // Nineteen x's, a two-byte é and more: the reason keeps only the 19 x's and
                   // adds '...', so the é is neither shown nor split.
                   writeFile(path, "[UserSettings]\nTabRemove=" + std::string(19, 'x') + "\u00e9" + "yyy\n");
               },
               {{Part::TabOption, "TabRemove is '" + std::string(19, 'x') + "...', not 0, 1 or 2", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// save on a FIFO returns false without blocking, leaves the FIFO in place and creates nothing
// beside it.
TEST(SettingsStore, SaveLeavesAFifoAloneWithoutWaiting) {
    TempFolder dir;
    const std::string path = dir / "Shrinkle.conf";
    ::mkfifo(path.c_str(), 0600);
    EXPECT_FALSE(withoutWaiting(path, [&] { return SettingsStore(path).save(Settings{}); }));
    struct stat st {};
    // lstat looks at the path itself, so a FIFO replaced by a link or a file would fail here.
    EXPECT_TRUE(::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.names(), std::set<std::string>{"Shrinkle.conf"});
}

// A comment of 1 MiB makes a file larger than load accepts, so save refuses it and the file from
// the first save stays.
TEST(SettingsStore, CommentTooLargeToLoadAgainIsNotSaved) {
    TempFolder dir;
    const std::string path = dir / "Shrinkle.conf";
    ASSERT_TRUE(SettingsStore(path).save(Settings{0, 2, "kept"}));
    EXPECT_FALSE(SettingsStore(path).save(Settings{1, 1, std::string(1 << 20, 'x')}));
    EXPECT_TRUE(SettingsStore(path).load().comment == "kept") << "the last settings that fit stay";
}

/// Loads `path` with room for little more than what is mapped now, far less than a file of almost a
/// MiB needs; exits 0 when that gave the defaults.
[[noreturn]] void loadWithMemoryRunningOut(const std::string& path) {
    // The first number in statm is the address space in use, in pages.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    constexpr std::size_t room = 256 << 10;
    // The soft limit is what is mapped now plus 256 KiB; the hard limit stays unlimited.
    const rlimit limit{static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + room), RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
    // What this process freed before is still mapped, beyond the limit's reach, and may hold the
    // file whole (how much depends on what ran before): take all of it, then give back the room.
    constexpr std::size_t block = 16 << 10;
    // Static, so the 65536 pointers, 512 KiB on a 64-bit build, do not sit on the stack.
    static void* taken[1 << 16];
    std::size_t count = 0;
    // Takes 16 KiB blocks until malloc fails under the limit or 65536 blocks, 1 GiB, are held.
    while (count < std::size(taken) && (taken[count] = std::malloc(block)))
        ++count;
    // Frees 16 blocks, 256 KiB, leaving about that much for load.
    for (std::size_t given = 0; given < room && count > 0; given += block)
        std::free(taken[--count]);
    const Settings loaded = SettingsStore(path).load();
    // _Exit ends the child at once, without destructors or gtest teardown; 0 means load gave the
    // defaults, 3 anything else.
    std::_Exit(loaded.lineBreakOption == 1 && loaded.comment == stockComment ? 0 : 3);
}

// Memory running out while the file is read gives the defaults, not the end of the program.
TEST(SettingsStoreDeathTest, MemoryRunningOutWhileLoadingReadsTheDefaults) {
    TempFolder dir;
    const std::string path = dir / "Shrinkle.conf";
    // About 900 KiB of filler keeps the file under the 1 MiB cap but far past the 256 KiB left in
    // the child.
    writeFile(path, storedSettings + "Extra=" + std::string(900 * 1024, 'x') + "\n");
    // In this process the file has to load normally, so defaults in the child can only come from
    // running out of memory.
    ASSERT_EQ(SettingsStore(path).load().lineBreakOption, 0) << "with memory to spare, the file reads";
    // EXPECT_EXIT runs the function in a child process, so the limit and the taken memory never
    // reach this one.
    EXPECT_EXIT(loadWithMemoryRunningOut(path), testing::ExitedWithCode(0), "");
}

// XDG_CONFIG_HOME is used only when it is absolute; a relative or unset one falls back to
// HOME/.config.
TEST(SettingsStore, UserStoreFollowsXdgConfigHome) {
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(SettingsStore::userStorePath(), "/tmp/cfg/Shrinkle/Shrinkle.conf");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(SettingsStore::userStorePath(), "/home/someone/.config/Shrinkle/Shrinkle.conf");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsStore::userStorePath(), "/home/someone/.config/Shrinkle/Shrinkle.conf");
}

} // namespace

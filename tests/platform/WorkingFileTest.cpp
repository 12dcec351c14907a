// A working file replaces only a regular file (or takes the place of nothing), holds its lock while
// it lives, and a later run removes only the working files whose lock no one holds.

#include "platform/WorkingFile.h"
#include "platform/FileError.h"
#include "platform/UniqueFd.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using shrinkle::platform::FileError;
using shrinkle::platform::FinalMode;
using shrinkle::platform::UniqueFd;
using shrinkle::platform::WorkingFile;
using shrinkle::test::TempFolder;
using shrinkle::test::writeFile;

/// Records what the working file says about itself.
class RecordingSet final : public shrinkle::platform::WorkingFileSet {
public:
    // Counts lock() calls so a test can see whether an operation took the set's lock; unlock()
    // does nothing, and add and remove keep only the name, ignoring the folder descriptor.
    void lock() override { ++locks; }
    void unlock() override {}
    void add(int, const std::string& name) override { names.insert(name); }
    void remove(int, const std::string& name) noexcept override { names.erase(name); }
    std::set<std::string> names;
    int locks = 0;
};

// Unlike OutputFile's cases this needs only a yes or no, since every refusal here is expected to
// carry errnum::PathFileAccess.
struct TargetCase {
    const char* name;
    std::function<void(const TempFolder&)> make; ///< what stands at "page" before
    bool replaced;                               ///< false: refused with 75
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkingFileTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(WorkingFileTarget, ReplacesOnlyARegularFileOrNothing) {
    const TargetCase& c = GetParam();
    TempFolder dir;
    // Present in every row so the link row points at a real file, and the check at the end shows
    // that a refusal leaves that file untouched.
    writeFile(dir / "elsewhere", "outside");
    c.make(dir);
    // WorkingFile::create takes this folder descriptor and a name relative to it, not a full path.
    const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    RecordingSet set;
    try {
        WorkingFile working = WorkingFile::create(folder.get(), "page", FinalMode::AtFinish, set, 022);
        ASSERT_TRUE(c.replaced) << "refused nothing";
        // Creation adds exactly one name to the set, the working file's own, before any byte is
        // written.
        ASSERT_EQ(set.names.size(), 1u);
        EXPECT_TRUE(set.names.begin()->starts_with(shrinkle::platform::workingFilePrefix));
        ASSERT_EQ(::write(working.fd(), "new", 3), 3);
        // finish(false) followed by replaceTarget() puts the new bytes at the target; afterwards
        // the set must no longer list the working file.
        working.finish(false);
        working.replaceTarget();
        EXPECT_TRUE(set.names.empty()) << "forgotten once renamed";
        EXPECT_EQ(shrinkle::test::readFile(dir / "page"), "new");
    } catch (const FileError& error) {
        EXPECT_FALSE(c.replaced) << "refused with " << error.number();
        EXPECT_EQ(error.number(), shrinkle::platform::errnum::PathFileAccess);
        // A refused target is expected to leave no working file behind, and the set must have no
        // name listed either.
        EXPECT_TRUE(set.names.empty());
    }
    EXPECT_EQ(shrinkle::test::readFile(dir / "elsewhere"), "outside");
    // "page" stands in every row: whatever make() created in the refused rows, and the new file in
    // the others, including the row that began with nothing.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"elsewhere", "page"})) << "no working file left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkingFileTarget,
    testing::Values(
        TargetCase{"RegularFile", [](const TempFolder& d) { writeFile(d / "page", "old"); }, true},
        TargetCase{"Nothing", [](const TempFolder&) {}, true},
        TargetCase{"Folder", [](const TempFolder& d) { ::mkdir((d / "page").c_str(), 0755); }, false},
        TargetCase{"Pipe", [](const TempFolder& d) { ::mkfifo((d / "page").c_str(), 0644); }, false},
        TargetCase{"LinkToAFile", [](const TempFolder& d) { ::symlink("elsewhere", (d / "page").c_str()); },
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// Many renames, then one lock of the set to forget their names: the target is in place at the
// rename, the set lists the old name (which names nothing) until forget(), and a working file dropped
// after its rename, forgotten or not, removes nothing.
TEST(WorkingFileForget, ARenamedFileLeavesTheSetWhenForgotten) {
    TempFolder dir;
    writeFile(dir / "a", "old a");
    const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    RecordingSet set;
    {
        WorkingFile a = WorkingFile::create(folder.get(), "a", FinalMode::AtFinish, set, 022);
        // "b" does not exist yet, so its rename takes the place of nothing.
        WorkingFile b = WorkingFile::create(folder.get(), "b", FinalMode::AtFinish, set, 022);
        ASSERT_EQ(::write(a.fd(), "new a", 5), 5);
        ASSERT_EQ(::write(b.fd(), "new b", 5), 5);
        // Taken after both create() calls, so whatever locks creation took do not count against
        // the renames.
        const int locksBefore = set.locks;
        a.renameOverTarget();
        b.renameOverTarget();
        EXPECT_EQ(set.locks, locksBefore) << "a rename alone takes no lock";
        EXPECT_EQ(a.fd(), -1) << "closed once renamed";
        EXPECT_EQ(set.names.size(), 2u) << "both names listed until forgotten";
        // Both working names are gone from the folder, renamed onto a and b, though the set still
        // lists them.
        EXPECT_EQ(dir.names(), (std::set<std::string>{"a", "b"}));
        a.forget();
        EXPECT_EQ(set.names.size(), 1u);
        // b is dropped unforgotten: its name goes, its target stays.
    }
    // b's destructor dropped its listed name; neither destructor removed a file.
    EXPECT_TRUE(set.names.empty());
    EXPECT_EQ(shrinkle::test::readFile(dir / "a"), "new a");
    EXPECT_EQ(shrinkle::test::readFile(dir / "b"), "new b");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"a", "b"}));
}

TEST(WorkingFileForget, AFileNotRenamedIsNotForgotten) {
    TempFolder dir;
    const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    RecordingSet set;
    WorkingFile working = WorkingFile::create(folder.get(), "page", FinalMode::AtFinish, set, 022);
    // forget() applies only after a rename, so here it changes nothing.
    working.forget();
    EXPECT_EQ(set.names.size(), 1u) << "still a working file, still listed";
    EXPECT_EQ(dir.names().size(), 1u);
    // discard() deletes the working file and drops its name from the set.
    working.discard();
    EXPECT_TRUE(set.names.empty());
    EXPECT_TRUE(dir.names().empty());
}

TEST(WorkingFileLock, ALaterRunRemovesOnlyWhatNoLiveRunHolds) {
    TempFolder dir;
    // A working-file name on which no live working file holds a lock, as a killed run leaves
    // behind.
    writeFile(dir / ".crunchfile.1-1", "left by a killed run");
    const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    RecordingSet set;
    // Stays alive through the checks below, holding its lock.
    WorkingFile live = WorkingFile::create(folder.get(), "page", FinalMode::AtCreation, set, 022);
    const std::string liveName = *set.names.begin();

    // The live file's lock is held, so it is kept and the call reports false.
    EXPECT_FALSE(shrinkle::platform::removeIfAbandoned(folder.get(), liveName));
    EXPECT_TRUE(shrinkle::platform::removeIfAbandoned(folder.get(), ".crunchfile.1-1"));
    // A name that does not exist reports false rather than throwing.
    EXPECT_FALSE(shrinkle::platform::removeIfAbandoned(folder.get(), "no-such-file"));
    EXPECT_EQ(dir.names(), std::set<std::string>{liveName});

    live.discard();
    EXPECT_TRUE(dir.names().empty());
    EXPECT_TRUE(set.names.empty());
}

} // namespace

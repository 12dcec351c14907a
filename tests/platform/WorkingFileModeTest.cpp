// The working file is never more open than the file it replaces, not even between its creation and
// the moment it gets its final mode: another user who opens it then keeps reading through that
// descriptor whatever mode it gets later. This program wraps openat() to see each working file's
// mode as the file system has it right after creation.

#include "platform/OutputFile.h"
#include "platform/UniqueFd.h"
#include "platform/WorkingFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
std::vector<mode_t> workingFileModesAtCreation;
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
    int mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, int);
        va_end(args);
    }
    const int fd = static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
    struct stat st {};
    if (fd >= 0 && (flags & O_CREAT) != 0 && std::strncmp(path, ".crunchfile.", 12) == 0 &&
        ::fstat(fd, &st) == 0)
        workingFileModesAtCreation.push_back(st.st_mode & 07777);
    return fd;
}

namespace {

using shrinkle::platform::OutputFile;
using shrinkle::test::TempFolder;
using shrinkle::test::writeFile;

struct ModeCase {
    const char* name;
    int oldMode; ///< -1: no old file
    mode_t umask;
    mode_t finalMode;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkingFileMode : public testing::TestWithParam<ModeCase> {};

TEST_P(WorkingFileMode, IsNeverMoreOpenThanTheFinalFile) {
    const ModeCase& c = GetParam();
    TempFolder dir;
    if (c.oldMode >= 0) {
        writeFile(dir / "out", "old");
        ::chmod((dir / "out").c_str(), static_cast<mode_t>(c.oldMode));
    }
    workingFileModesAtCreation.clear();
    const mode_t savedMask = ::umask(c.umask);
    {
        OutputFile output = OutputFile::create(dir / "out");
        output.write("new", 3);
        output.close();
        output.commit();
    }
    ::umask(savedMask);

    ASSERT_EQ(workingFileModesAtCreation.size(), 1u) << "one working file, created through openat()";
    const mode_t created = workingFileModesAtCreation.front();
    EXPECT_EQ(created & ~c.finalMode & 077, 0u)
        << std::oct << "group or others could open it: created " << created << ", final " << c.finalMode;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.finalMode) << std::oct << st.st_mode;
    EXPECT_EQ(dir.names(), std::set<std::string>{"out"});
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkingFileMode,
                         testing::Values(ModeCase{"PrivateFileUnderAnOpenUmask", 0600, 022, 0600},
                                         ModeCase{"FileNoOneElseMayRead", 0640, 0, 0640},
                                         ModeCase{"SharedFileUnderATightUmask", 0664, 077, 0664},
                                         ModeCase{"NewFileUnderNoUmask", -1, 0, 0666},
                                         ModeCase{"NewFileUnderATightUmask", -1, 027, 0640}),
                         [](const auto& info) { return std::string(info.param.name); });

/// Records working files as a site run's worker does.
class Recorded final : public shrinkle::platform::WorkingFileSet {
public:
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }
    void add(int folder, const std::string& name) override { files_.emplace(folder, name); }
    void remove(int folder, const std::string& name) noexcept override { files_.erase({folder, name}); }

private:
    std::mutex mutex_;
    std::set<std::pair<int, std::string>> files_;
};

// A site run gives a page its final owner and mode once its bytes are written: until then a page of
// another group is private to the run's user, whose group may be another.
TEST(WorkingFileModeAtFinish, PageOfAnotherGroupIsPrivateUntilFinished) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another group needs root";
    TempFolder dir;
    writeFile(dir / "page.html", "old");
    ASSERT_EQ(::chown((dir / "page.html").c_str(), 0, 65534), 0);
    ASSERT_EQ(::chmod((dir / "page.html").c_str(), 0640), 0);
    const shrinkle::platform::UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Recorded set;
    workingFileModesAtCreation.clear();
    {
        auto working = shrinkle::platform::WorkingFile::create(
            folder.get(), "page.html", shrinkle::platform::FinalMode::AtFinish, set, 022);
        ASSERT_EQ(::write(working.fd(), "new", 3), 3);
        struct stat writing {};
        ASSERT_EQ(::fstat(working.fd(), &writing), 0);
        EXPECT_EQ(writing.st_mode & 077, 0u)
            << std::oct << "open to others while written: " << writing.st_mode;
        working.finish(false);
        working.replaceTarget();
    }
    ASSERT_EQ(workingFileModesAtCreation.size(), 1u);
    EXPECT_EQ(workingFileModesAtCreation.front() & 077, 0u) << std::oct << workingFileModesAtCreation.front();
    struct stat st {};
    ASSERT_EQ(::stat((dir / "page.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << std::oct << st.st_mode;
    EXPECT_EQ(st.st_gid, 65534u);
}

} // namespace

// The working file is never more open than the file it replaces, not even between its creation and
// the moment it gets its final mode: another user who opens it then keeps reading through that
// descriptor whatever mode it gets later. This program wraps openat() to see each working file's
// mode as the file system has it right after creation.

#include "platform/OutputFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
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

} // namespace

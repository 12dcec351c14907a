// FileCopy keeps holes as holes, and still copies right where the file system answers SEEK_DATA and
// SEEK_HOLE oddly or not at all, where copy_file_range is refused, and where the file shrinks or
// grows while it is copied. This program's own lseek, copy_file_range and read stand in front of the
// C library's, and play such a file system for the source's descriptor only.

#include "site/FileCopy.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

/// How lseek answers SEEK_DATA and SEEK_HOLE for the source.
enum class Seek {
    Real,
    Unsupported, // EINVAL, as on a kernel or file system that does not know them
    NoData,      // SEEK_DATA says ENXIO everywhere: a file of holes, whatever it holds
    HoleAtData,  // SEEK_HOLE answers the offset it was given
    Behind,      // SEEK_DATA answers an offset before the one it was given
};

struct Faults {
    int source = -1;
    Seek seek = Seek::Real;
    int copyRangeErrno = 0; // copy_file_range fails with this, when not 0
    // Called before each SEEK_DATA or SEEK_HOLE, and before each copy_file_range or read (a build
    // without copy_file_range reads and writes), with the source's offset (so a test can change the
    // file at a given moment).
    std::function<void(int whence, off_t offset)> beforeSeek;
    std::function<void(off_t offset)> beforeCopy;
};
Faults faults;

off_t realLseek(int fd, off_t offset, int whence) {
    static const auto real = reinterpret_cast<off_t (*)(int, off_t, int)>(::dlsym(RTLD_NEXT, "lseek"));
    return real(fd, offset, whence);
}

} // namespace

extern "C" off_t lseek(int fd, off_t offset, int whence) noexcept {
    if (fd != faults.source || (whence != SEEK_DATA && whence != SEEK_HOLE))
        return realLseek(fd, offset, whence);
    if (faults.beforeSeek)
        faults.beforeSeek(whence, offset);
    switch (faults.seek) {
    case Seek::Real:
        break;
    case Seek::Unsupported:
        errno = EINVAL;
        return -1;
    case Seek::NoData:
        if (whence == SEEK_DATA) {
            errno = ENXIO;
            return -1;
        }
        break;
    case Seek::HoleAtData:
        if (whence == SEEK_HOLE)
            return offset;
        break;
    case Seek::Behind:
        if (whence == SEEK_DATA && offset > 0)
            return offset - 1;
        break;
    }
    return realLseek(fd, offset, whence);
}

extern "C" ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, std::size_t length,
                                   unsigned int flags) noexcept {
    static const auto real =
        reinterpret_cast<ssize_t (*)(int, off64_t*, int, off64_t*, std::size_t, unsigned)>(
            ::dlsym(RTLD_NEXT, "copy_file_range"));
    if (in == faults.source) {
        if (faults.beforeCopy)
            faults.beforeCopy(realLseek(in, 0, SEEK_CUR));
        if (faults.copyRangeErrno != 0) {
            errno = faults.copyRangeErrno;
            return -1;
        }
    }
    return real(in, inOffset, out, outOffset, length, flags);
}

extern "C" ssize_t read(int fd, void* buffer, std::size_t length) {
    static const auto real =
        reinterpret_cast<ssize_t (*)(int, void*, std::size_t)>(::dlsym(RTLD_NEXT, "read"));
    if (fd == faults.source && faults.beforeCopy)
        faults.beforeCopy(realLseek(fd, 0, SEEK_CUR));
    return real(fd, buffer, length);
}

namespace {

using shrinkle::site::FileCopy;
using shrinkle::test::readFile;
using shrinkle::test::TempFolder;

constexpr long long mib = 1024 * 1024;

/// A file's stretches of data (offset, length) and its size; the rest is holes.
struct Layout {
    std::vector<std::pair<long long, long long>> data;
    long long size;
};

const Layout holesAndDataAtTheEnd{{{0, 4096}, {3 * mib + 123, 5000}, {4 * mib - 777, 777}}, 4 * mib};
const Layout trailingHole{{{2 * mib, 8192}}, 4 * mib + 1000};
const Layout allHole{{}, 4 * mib};
const Layout dense{{{0, 300 * 1024 + 5}}, 300 * 1024 + 5};

void writeAt(int fd, long long offset, long long length, std::mt19937& random) {
    std::string bytes(static_cast<std::size_t>(length), '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() | 1); // never 0, so a stretch cannot pass for a hole
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
}

void makeFile(const std::string& path, const Layout& layout) {
    std::mt19937 random(7);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, layout.size), 0);
    for (const auto& [offset, length] : layout.data)
        writeAt(fd, offset, length, random);
    ::close(fd);
}

long long blocksOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_blocks) : -1;
}

/// The folder's file system keeps holes (not every one does): only then can a copy keep them.
bool keepsHoles(const TempFolder& dir) {
    const std::string probe = dir / "probe";
    makeFile(probe, allHole);
    const bool kept = blocksOf(probe) < 1024;
    ::unlink(probe.c_str());
    return kept;
}

/// Copies `source` to `target` with FileCopy, the faults applying to the source; returns its result.
long long copyFile(const std::string& source, const std::string& target) {
    FileCopy copier;
    auto input = shrinkle::platform::InputFile::open(source);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(out, 0);
    auto output = shrinkle::platform::OutputFile::borrow(out, target);
    faults.source = input.descriptor();
    long long copied = -1;
    try {
        copied = copier.copy(input, output, out, target);
    } catch (...) {
        faults = Faults{};
        ::close(out);
        throw;
    }
    faults = Faults{};
    ::close(out);
    return copied;
}

/// Whether two files' bytes are the same; if not, says where they first differ.
testing::AssertionResult sameBytes(const std::string& copy, const std::string& expected) {
    if (copy == expected)
        return testing::AssertionSuccess();
    const auto differ = std::mismatch(copy.begin(), copy.end(), expected.begin(), expected.end());
    return testing::AssertionFailure() << "copy of " << copy.size() << " bytes, expected " << expected.size()
                                       << "; first difference at " << (differ.first - copy.begin());
}

struct Case {
    const char* name;
    const Layout* layout;
    Seek seek;
    int copyRangeErrno;
    bool holesKept; // the copy takes no more blocks than the source, give or take a few
};

const Case cases[] = {
    {"HolesAndDataAtTheEnd", &holesAndDataAtTheEnd, Seek::Real, 0, true},
    {"TrailingHole", &trailingHole, Seek::Real, 0, true},
    {"AllHole", &allHole, Seek::Real, 0, true},
    {"Dense", &dense, Seek::Real, 0, false},
    // Read and write instead of copy_file_range keep the holes too.
    {"HolesAcrossFileSystems", &holesAndDataAtTheEnd, Seek::Real, EXDEV, true},
    {"TrailingHoleAcrossFileSystems", &trailingHole, Seek::Real, EXDEV, true},
    {"HolesWithoutCopyRange", &holesAndDataAtTheEnd, Seek::Real, ENOSYS, true},
    {"HolesWhereCopyRangeIsRefused", &holesAndDataAtTheEnd, Seek::Real, EOPNOTSUPP, true},
    {"HolesWhereCopyRangeIsInvalid", &trailingHole, Seek::Real, EINVAL, true},
    {"DenseAcrossFileSystems", &dense, Seek::Real, EXDEV, false},
    // File systems that cannot tell holes: the bytes must still be right.
    {"NoSeekData", &holesAndDataAtTheEnd, Seek::Unsupported, 0, false},
    {"NoSeekDataTrailingHole", &trailingHole, Seek::Unsupported, 0, false},
    {"NoSeekDataNorCopyRange", &trailingHole, Seek::Unsupported, EXDEV, false},
    {"NoDataSaidOfAFileWithData", &holesAndDataAtTheEnd, Seek::NoData, 0, false},
    {"NoDataSaidOfAFileOfHoles", &allHole, Seek::NoData, 0, true},
    {"HoleSaidToBeWhereDataIs", &holesAndDataAtTheEnd, Seek::HoleAtData, 0, false},
    {"DataSaidToBeBehind", &trailingHole, Seek::Behind, 0, false},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class FileCopyCase : public testing::TestWithParam<Case> {};

TEST_P(FileCopyCase, CopiesEveryByte) {
    const Case& c = GetParam();
    TempFolder dir;
    const std::string source = dir / "source";
    const std::string target = dir / "copy";
    makeFile(source, *c.layout);
    const std::string before = readFile(source);
    faults.seek = c.seek;
    faults.copyRangeErrno = c.copyRangeErrno;
    EXPECT_EQ(copyFile(source, target), c.layout->size);
    EXPECT_TRUE(sameBytes(readFile(target), before));
    if (c.holesKept && keepsHoles(dir)) {
        EXPECT_LE(blocksOf(target), blocksOf(source) + 128)
            << "source " << blocksOf(source) << " blocks, copy " << blocksOf(target);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FileCopyCase, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// A file that changes while it is copied gives a copy that is no longer than it was when opened,
// and holds bytes it really held.

TEST(FileCopyChanging, ShrinkingInsideAStretchOfDataEndsTheCopyThere) {
    TempFolder dir;
    const std::string source = dir / "source";
    makeFile(source, holesAndDataAtTheEnd);
    const long long cut = 3 * mib + 2000;
    bool cutDone = false;
    faults.beforeCopy = [&](off_t offset) {
        if (offset >= mib && !cutDone) {
            cutDone = ::truncate(source.c_str(), cut) == 0;
        }
    };
    EXPECT_EQ(copyFile(source, dir / "copy"), cut);
    ASSERT_TRUE(cutDone);
    EXPECT_TRUE(sameBytes(readFile(dir / "copy"), readFile(source)));
}

TEST(FileCopyChanging, ShrinkingInsideAHoleEndsTheCopyWhereTheFileEnds) {
    TempFolder dir;
    const std::string source = dir / "source";
    makeFile(source, holesAndDataAtTheEnd);
    const long long cut = 2 * mib;
    bool cutDone = false;
    faults.beforeSeek = [&](int whence, off_t offset) {
        if (whence == SEEK_DATA && offset > 0 && !cutDone)
            cutDone = ::truncate(source.c_str(), cut) == 0;
    };
    EXPECT_EQ(copyFile(source, dir / "copy"), cut);
    ASSERT_TRUE(cutDone);
    EXPECT_TRUE(sameBytes(readFile(dir / "copy"), readFile(source)));
}

TEST(FileCopyChanging, ShrinkingBelowWhatIsCopiedKeepsWhatWasRead) {
    TempFolder dir;
    const std::string source = dir / "source";
    makeFile(source, holesAndDataAtTheEnd);
    const std::string before = readFile(source);
    bool cutDone = false;
    faults.beforeSeek = [&](int whence, off_t offset) {
        if (whence == SEEK_DATA && offset > 0 && !cutDone)
            cutDone = ::truncate(source.c_str(), 100) == 0;
    };
    const long long copied = copyFile(source, dir / "copy");
    ASSERT_TRUE(cutDone);
    // The first stretch was copied before the file shrank; nothing after it.
    EXPECT_EQ(copied, 4096);
    EXPECT_TRUE(sameBytes(readFile(dir / "copy"), before.substr(0, 4096)));
}

TEST(FileCopyChanging, GrowingAddsNothingPastTheSizeWhenOpened) {
    TempFolder dir;
    const std::string source = dir / "source";
    makeFile(source, trailingHole);
    const std::string before = readFile(source);
    bool grown = false;
    faults.beforeCopy = [&](off_t) {
        if (grown)
            return;
        std::mt19937 random(3);
        const int fd = ::open(source.c_str(), O_WRONLY);
        writeAt(fd, trailingHole.size + mib, 4096, random);
        ::close(fd);
        grown = true;
    };
    EXPECT_EQ(copyFile(source, dir / "copy"), trailingHole.size);
    ASSERT_TRUE(grown);
    EXPECT_TRUE(sameBytes(readFile(dir / "copy"), before));
}

TEST(FileCopyChanging, GrowingAtTheEndOfADenseFileAddsNothing) {
    TempFolder dir;
    const std::string source = dir / "source";
    makeFile(source, dense);
    const std::string before = readFile(source);
    bool grown = false;
    faults.beforeCopy = [&](off_t) {
        if (grown)
            return;
        std::mt19937 random(5);
        const int fd = ::open(source.c_str(), O_WRONLY);
        writeAt(fd, dense.size, 70000, random);
        ::close(fd);
        grown = true;
    };
    EXPECT_EQ(copyFile(source, dir / "copy"), dense.size);
    ASSERT_TRUE(grown);
    EXPECT_TRUE(sameBytes(readFile(dir / "copy"), before));
}

} // namespace

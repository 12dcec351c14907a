// Opening a file to read: what is refused at once (a folder; with openRegular anything but a
// regular file, without waiting for a pipe's writer; a link where links are not followed), with
// the error number and the name the messages use; and readAll's limit, on a file whose size is
// known and on a pipe whose size is not.

#include "platform/InputFile.h"
#include "platform/FileError.h"
#include "platform/UniqueFd.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using shrinkle::platform::FileError;
using shrinkle::platform::InputFile;
using shrinkle::platform::UniqueFd;
using shrinkle::test::TempFolder;
using shrinkle::test::writeFile;
namespace errnum = shrinkle::platform::errnum;
namespace cause = shrinkle::platform::cause;

// Which call opens the case: open by path, openRegular by path, or openRegularAt with the name
// relative to a folder descriptor and false as its third argument.
enum class Open { Any, Regular, RegularNoLink };

struct OpenCase {
    const char* name;
    Open how;
    const char* path; ///< below the folder
    int number;       ///< 0: opened
    // The errno, or a constant from cause such as NotRegular, that the refusal carries; 0 when
    // opened.
    int cause;
};

// Gives gtest the case's name for its messages in place of a dump of the struct's bytes.
void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

/// page.html, a folder, a pipe with no writer, a link to the page and one to nothing.
void makeFiles(const TempFolder& dir) {
    writeFile(dir / "page.html", "<p>x</p>");
    std::filesystem::create_directory(dir.path() / "folder");
    ::mkfifo((dir / "pipe").c_str(), 0644);
    // The target is relative, so the link resolves to the page beside it.
    std::filesystem::create_symlink("page.html", dir.path() / "link.html");
}

class InputOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(InputOpen, RefusesAtOnceWhatCannotBeReadAsAPage) {
    const OpenCase& c = GetParam();
    TempFolder dir;
    makeFiles(dir);
    // Only the RegularNoLink cases use it, passing c.path relative to it rather than the joined
    // path.
    const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string path = dir / c.path;
    try {
        InputFile input = c.how == Open::Any ? InputFile::open(path)
                          : c.how == Open::Regular
                              ? InputFile::openRegular(path)
                              : InputFile::openRegularAt(folder.get(), c.path, false, "as named");
        // A case meant to be refused that opened anyway stops here.
        ASSERT_EQ(c.number, 0) << "opened";
        EXPECT_EQ(input.readAll(100), "<p>x</p>");
        // 8 is the length of "<p>x</p>".
        EXPECT_EQ(input.regularFileSize(), 8);
    } catch (const FileError& error) {
        EXPECT_EQ(error.number(), c.number);
        EXPECT_EQ(error.cause(), c.cause);
        // openRegularAt reports the name it was given; the other calls report the full path they
        // opened.
        EXPECT_EQ(error.file(), c.how == Open::RegularNoLink ? "as named" : path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputOpen,
    testing::Values(
        OpenCase{"Page", Open::Any, "page.html", 0, 0},
        OpenCase{"Folder", Open::Any, "folder", errnum::PathFileAccess, EISDIR},
        OpenCase{"Missing", Open::Any, "none.html", errnum::FileNotFound, ENOENT},
        OpenCase{"MissingFolder", Open::Any, "none/page.html", errnum::PathNotFound, ENOENT},
        OpenCase{"RegularPage", Open::Regular, "page.html", 0, 0},
        OpenCase{"RegularThroughALink", Open::Regular, "link.html", 0, 0},
        OpenCase{"PipeNotWaitedFor", Open::Regular, "pipe", errnum::PathFileAccess, cause::NotRegular},
        OpenCase{"FolderNotRegular", Open::Regular, "folder", errnum::PathFileAccess, EISDIR},
        OpenCase{"InFolderPage", Open::RegularNoLink, "page.html", 0, 0},
        OpenCase{"InFolderLinkNotFollowed", Open::RegularNoLink, "link.html", errnum::PathFileAccess, ELOOP},
        OpenCase{"InFolderPipe", Open::RegularNoLink, "pipe", errnum::PathFileAccess, cause::NotRegular}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputFile, ReadAllStopsAtItsLimitWhetherTheSizeIsKnownOrNot) {
    TempFolder dir;
    const std::string bytes(1000, 'x');
    writeFile(dir / "page.html", bytes);
    // The limit is the largest size accepted: exactly 1000 bytes pass at 1000, and the same file
    // is refused at 999.
    EXPECT_EQ(InputFile::open(dir / "page.html").readAll(1000), bytes);
    try {
        InputFile::open(dir / "page.html").readAll(999);
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const FileError& error) {
        EXPECT_EQ(error.number(), errnum::OutOfMemory);
        EXPECT_EQ(error.file(), dir / "page.html");
    }

    // A pipe says no size: the limit holds as the bytes come.
    for (const std::size_t limit : {std::size_t{1000}, std::size_t{999}}) {
        // The 1000 bytes fit in the pipe's buffer, so the write completes before anything reads,
        // and closing the write end lets readAll see the end after them.
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), 1000);
        ::close(ends[1]);
        InputFile input = InputFile::borrow(ends[0], "standard input");
        // -1 stands for a size that cannot be known in advance.
        EXPECT_EQ(input.regularFileSize(), -1);
        try {
            EXPECT_EQ(input.readAll(limit), bytes);
            EXPECT_EQ(limit, 1000u) << "over the limit, and read";
        } catch (const FileError& error) {
            EXPECT_EQ(limit, 999u);
            EXPECT_EQ(error.number(), errnum::OutOfMemory);
            EXPECT_EQ(error.file(), "standard input");
        }
        input.close();
        // F_GETFD fails only on a closed descriptor, so success shows close left the borrowed end
        // open; the test closes it itself.
        EXPECT_NE(::fcntl(ends[0], F_GETFD), -1) << "a borrowed descriptor stays open";
        ::close(ends[0]);
    }
}

struct BeneathCase {
    const char* name;
    const char* path; ///< below root/
    int cause;        ///< 0: opened; -2: refused as leaving the root (EXDEV or ELOOP, as the call tells)
};

void PrintTo(const BeneathCase& c, std::ostream* os) {
    *os << c.name;
}

// errno values are positive, so -2 cannot match a real cause.
constexpr int leavesRoot = -2;

class InputBeneath : public testing::TestWithParam<BeneathCase> {};

TEST_P(InputBeneath, OpensOnlyRegularFilesBelowTheRoot) {
    const BeneathCase& c = GetParam();
    TempFolder dir;
    // outside.css lies beside root; out.css and up are links that resolve above root, and pipe.css
    // has no writer.
    std::filesystem::create_directories(dir.path() / "root/sub/folder");
    writeFile(dir / "root/page.css", "p{}");
    writeFile(dir / "root/sub/page.css", "p{}");
    writeFile(dir / "outside.css", "p{}");
    std::filesystem::create_symlink("../outside.css", dir.path() / "root/out.css");
    std::filesystem::create_symlink("..", dir.path() / "root/up");
    ::mkfifo((dir / "root/pipe.css").c_str(), 0644);
    const UniqueFd root(::open((dir / "root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    try {
        InputFile input = InputFile::openRegularBeneath(root.get(), c.path, "as named");
        ASSERT_EQ(c.cause, 0) << "opened";
        EXPECT_EQ(input.readAll(100), "p{}");
    } catch (const FileError& error) {
        ASSERT_NE(c.cause, 0) << "refused, cause " << error.cause();
        // Which of the two a refusal carries depends on the call that refused it, so either one is
        // accepted.
        if (c.cause == leavesRoot)
            EXPECT_TRUE(error.cause() == EXDEV || error.cause() == ELOOP) << error.cause();
        else
            EXPECT_EQ(error.cause(), c.cause);
        EXPECT_EQ(error.file(), "as named");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InputBeneath,
                         testing::Values(BeneathCase{"Beside", "page.css", 0},
                                         BeneathCase{"Below", "sub/page.css", 0},
                                         BeneathCase{"Missing", "none.css", ENOENT},
                                         BeneathCase{"UpAndOut", "../outside.css", leavesRoot},
                                         BeneathCase{"UpAndBackIn", "sub/../page.css", leavesRoot},
                                         BeneathCase{"Absolute", "/etc/passwd", leavesRoot},
                                         BeneathCase{"LinkOut", "out.css", leavesRoot},
                                         BeneathCase{"FolderLinkOut", "up/outside.css", leavesRoot},
                                         BeneathCase{"PipeNotWaitedFor", "pipe.css", cause::NotRegular},
                                         BeneathCase{"Folder", "sub/folder", cause::NotRegular}),
                         [](const auto& info) { return std::string(info.param.name); });

// After 2 bytes are read in sequence, readAt(5) returns "5678", readAt(8) gets only bytes 8 and 9,
// and readAt(10) gets none; readAll then resumes at byte 2, showing readAt did not move the
// position.
TEST(InputFile, ReadAtLeavesTheSequentialReadWhereItWas) {
    TempFolder dir;
    writeFile(dir / "page.html", "0123456789");
    InputFile input = InputFile::open(dir / "page.html");
    char piece[4] = {};
    ASSERT_EQ(input.read(piece, 2), 2u);
    EXPECT_EQ(input.readAt(5, piece, 4), 4u);
    EXPECT_EQ(std::string(piece, 4), "5678");
    EXPECT_EQ(input.readAt(8, piece, 4), 2u) << "to the end";
    EXPECT_EQ(input.readAt(10, piece, 4), 0u) << "at the end";
    EXPECT_EQ(input.readAll(100), "23456789");
}

} // namespace

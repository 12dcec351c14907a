// The error numbers the window shows and the command line turns into words: a missing file and a
// missing folder told apart by looking at the folder, a file its owner made read-only named so.

#include "platform/FileError.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

namespace errnum = shrinkle::platform::errnum;

TEST(FileError, NumbersForAPathTellAMissingFolderFromAMissingFile) {
    shrinkle::test::TempFolder dir;
    std::filesystem::create_directory(dir.path() / "folder");
    struct Case {
        int err;
        std::string path;
        int number;
    };
    const Case cases[] = {
        {ENOENT, dir / "none.html", errnum::FileNotFound},
        {ENOENT, dir / "folder/none.html", errnum::FileNotFound},
        {ENOENT, dir / "none/page.html", errnum::PathNotFound},
        {ENOENT, "none.html", errnum::FileNotFound}, // a bare name is in the working folder, which is there
        {ENOTDIR, dir / "page.html/x", errnum::PathNotFound},
        // A quota, and a write past the process's file-size limit, fail as a full disk does.
        {EDQUOT, dir / "page.html", errnum::DiskFull},
        {EFBIG, dir / "page.html", errnum::DiskFull},
        {EROFS, dir / "page.html", errnum::PermissionDenied},
        // Kept apart from every number above, and traceable to its errno.
        {ELOOP, dir / "page.html", errnum::UnmappedBase + ELOOP},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shrinkle::platform::errorNumberForPath(c.err, c.path), c.number)
            << c.path << ", errno " << c.err;
}

TEST(FileError, WriteRefusedToAnExistingFileIsAReadOnlyFile) {
    shrinkle::test::TempFolder dir;
    for (const auto& [err, cause] :
         {std::pair{EACCES, shrinkle::platform::cause::ReadOnly}, std::pair{EROFS, EROFS}}) {
        try {
            shrinkle::platform::throwForWriteAccess(err, dir / "page.html");
        } catch (const shrinkle::platform::FileError& error) {
            EXPECT_EQ(error.number(), errnum::PermissionDenied);
            EXPECT_EQ(error.cause(), cause);
        }
    }
}

} // namespace

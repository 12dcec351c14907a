// The folder cursor opens every level without following a link, and keeps only a few folders open
// however deep the path.

#include "site/FolderCursor.h"
#include "platform/FileError.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using shrinkle::platform::FileError;
using shrinkle::site::FolderCursor;
using shrinkle::test::TempFolder;

std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

/// Whether `folder` is the folder at `path`.
bool isFolder(int folder, const std::string& path) {
    struct stat a {};
    struct stat b {};
    return ::fstat(folder, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino;
}

TEST(FolderCursor, AFolderSwappedForALinkIsRefused) {
    TempFolder dir;
    std::filesystem::create_directories(dir.path() / "site/a/b");
    std::filesystem::create_directories(dir.path() / "outside/b");
    FolderCursor cursor(4);
    const std::string base = dir / "site/";
    EXPECT_TRUE(isFolder(cursor.open(base, "a/b")->get(), dir / "site/a/b"));

    std::filesystem::rename(dir.path() / "site/a", dir.path() / "site/a.old");
    std::filesystem::create_directory_symlink("../outside", dir.path() / "site/a");
    // Held open from the last path, the folder is the one that was there; opened again, a link fails.
    FolderCursor fresh(4);
    try {
        fresh.open(base, "a/b");
        FAIL() << "went through the link";
    } catch (const FileError& error) {
        EXPECT_EQ(error.number(), shrinkle::platform::errnum::PathFileAccess);
    }
    EXPECT_TRUE(isFolder(fresh.open(base, "a.old/b")->get(), dir / "site/a.old/b"));
}

TEST(FolderCursor, KeepsAFewFoldersOpenHoweverDeep) {
    TempFolder dir;
    std::string deep;
    for (int level = 0; level < 40; ++level)
        deep += (deep.empty() ? "d" : "/d") + std::to_string(level);
    std::filesystem::create_directories(dir.path() / deep);
    const std::size_t before = openDescriptors();
    FolderCursor cursor(3);
    const std::string base = dir / "";
    EXPECT_TRUE(isFolder(cursor.open(base, deep)->get(), dir / deep));
    EXPECT_LE(openDescriptors(), before + 3);
    // Up one level and into a sibling path: opened again from what the cursor still holds.
    const std::string up = deep.substr(0, deep.rfind('/'));
    EXPECT_TRUE(isFolder(cursor.open(base, up)->get(), dir / up));
    EXPECT_TRUE(isFolder(cursor.open(base, "d0")->get(), dir / "d0"));
    EXPECT_LE(openDescriptors(), before + 3);
}

} // namespace

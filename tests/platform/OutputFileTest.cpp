// Where one file's crunched bytes go: a working file beside the target, renamed over it only once
// it is whole, through any links the target's path holds; a device written directly; anything
// else refused before a byte is written, with the error number the window shows.

#include "platform/OutputFile.h"
#include "platform/FileError.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using shrinkle::platform::FileError;
using shrinkle::platform::OutputFile;
using shrinkle::test::readFile;
using shrinkle::test::TempFolder;
using shrinkle::test::writeFile;
namespace errnum = shrinkle::platform::errnum;

// One row of the parameterized test below: a setup step, a target path under the temporary folder,
// and the expected outcome. In a refused row `written` is null and is never read, because create()
// throws before readFile() is reached.
struct TargetCase {
    const char* name;
    std::function<void(const TempFolder&)> make; ///< what stands there before
    const char* target;                          ///< as named, below the folder
    int refused;                                 ///< 0: written
    const char* written;                         ///< the file that then holds the bytes
    // Compared with dir.names() after either outcome; that set holds only the folder's top-level
    // entries, so the link row lists "site" rather than the file deep inside it.
    std::set<std::string> names;                 ///< in the folder afterwards
};

// GoogleTest finds this by argument lookup, so failure messages and row listings show the row's
// name instead of a byte dump.
void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(OutputTarget, IsReplacedWholeOrRefusedBeforeAnyByte) {
    const TargetCase& c = GetParam();
    TempFolder dir;
    c.make(dir);
    const std::string target = dir / c.target;
    try {
        OutputFile output = OutputFile::create(target);
        ASSERT_EQ(c.refused, 0) << "not refused";
        output.write("new", 3);
        output.close();
        // close() alone must not put the bytes at the target; in the link row this reads the file
        // at the end of the chain.
        EXPECT_NE(readFile(dir / c.written), "new") << "in place before commit()";
        output.commit();
        EXPECT_EQ(readFile(dir / c.written), "new");
    } catch (const FileError& error) {
        // Only refused rows land here, and their refused value is the exact number, e.g.
        // errnum::PathNotFound for "no/page.html".
        EXPECT_EQ(error.number(), c.refused);
        EXPECT_EQ(error.file(), target) << "named as the caller named it";
    }
    // Runs after both branches, so a working file left beside the target after a commit or after a
    // refusal fails the row.
    EXPECT_EQ(dir.names(), c.names) << "no working file left";
}

// Writes "old" so the check before commit() can tell the old bytes from the new ones.
void page(const TempFolder& d) {
    writeFile(d / "page.html", "old");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputTarget,
    testing::Values(
        TargetCase{"RegularFile", page, "page.html", 0, "page.html", {"page.html"}},
        TargetCase{"Nothing", [](const TempFolder&) {}, "page.html", 0, "page.html", {"page.html"}},
        TargetCase{"LinkToAFileInAnotherFolder",
                   [](const TempFolder& d) {
                       std::filesystem::create_directories(d.path() / "site/pages");
                       writeFile(d / "site/pages/real.html", "old");
                       std::filesystem::create_directory(d.path() / "links");
                       // Relative link targets resolve from the link's own folder: page.html leads
                       // to links/page.html, which leads up one level to site/pages/real.html,
                       // where this row expects the bytes.
                       std::filesystem::create_symlink("../site/pages/real.html",
                                                       d.path() / "links/page.html");
                       std::filesystem::create_symlink("links/page.html", d.path() / "page.html");
                   },
                   "page.html",
                   0,
                   "site/pages/real.html",
                   {"links", "page.html", "site"}},
        TargetCase{"Folder",
                   [](const TempFolder& d) { std::filesystem::create_directory(d.path() / "page.html"); },
                   "page.html",
                   errnum::PathFileAccess,
                   nullptr,
                   {"page.html"}},
        TargetCase{
            "MissingFolder", [](const TempFolder&) {}, "no/page.html", errnum::PathNotFound, nullptr, {}},
        TargetCase{"LinkLoop",
                   [](const TempFolder& d) {
                       // a and b name each other, so resolving "a" never ends; the expected number
                       // is the system's ELOOP offset by errnum::UnmappedBase.
                       std::filesystem::create_symlink("b", d.path() / "a");
                       std::filesystem::create_symlink("a", d.path() / "b");
                   },
                   "a",
                   errnum::UnmappedBase + ELOOP,
                   nullptr,
                   {"a", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A crunch that fails half way drops its output: the old file stays and the working file goes.
TEST(OutputFile, DroppedBeforeCommitLeavesTheOldFileAndNothingElse) {
    TempFolder dir;
    writeFile(dir / "page.html", "old");
    {
        // The scope ends without commit(), so the destructor alone must take the working file
        // away.
        OutputFile output = OutputFile::create(dir / "page.html");
        output.write("half", 4);
        EXPECT_EQ(dir.names().size(), 2u) << "the working file beside the target";
    }
    EXPECT_EQ(readFile(dir / "page.html"), "old");
    EXPECT_EQ(dir.names(), std::set<std::string>{"page.html"});
}

TEST(OutputFile, ADeviceIsWrittenDirectly) {
    // Here the bytes go straight to the device; commit() must not rename anything over it, and the
    // stat() below confirms /dev/null is still a character device.
    OutputFile output = OutputFile::create("/dev/null");
    output.write("new", 3);
    output.close();
    output.commit();
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "still the device";
}

} // namespace

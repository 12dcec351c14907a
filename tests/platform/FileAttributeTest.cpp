// The up-to-date record lives in an extended attribute: a value reads back as written, and one
// that is missing or longer than the record ever is reads as nothing, never as a part of itself.

#include "platform/FileAttribute.h"
#include "platform/UniqueFd.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>

namespace {

using shrinkle::platform::readAttribute;
using shrinkle::platform::writeAttribute;

TEST(FileAttribute, ReadsBackWhatWasWrittenAndNothingElse) {
    shrinkle::test::TempFolder dir;
    shrinkle::test::writeFile(dir / "page.html", "<p>x</p>");
    const shrinkle::platform::UniqueFd fd(::open((dir / "page.html").c_str(), O_RDWR | O_CLOEXEC));
    std::string value = "left from before";
    EXPECT_FALSE(readAttribute(fd.get(), "user.shrinkle.test", value)) << "none written yet";
    if (!writeAttribute(fd.get(), "user.shrinkle.test", "first"))
        GTEST_SKIP() << "this file system keeps no extended attributes";

    for (const std::string& written : {std::string("a longer second value"), std::string("short"),
                                       std::string("with\0nul", 8), std::string(256, 'r')}) {
        ASSERT_TRUE(writeAttribute(fd.get(), "user.shrinkle.test", written));
        ASSERT_TRUE(readAttribute(fd.get(), "user.shrinkle.test", value));
        EXPECT_EQ(value, written) << "no tail of an earlier, longer value";
    }
    ASSERT_TRUE(writeAttribute(fd.get(), "user.shrinkle.test", std::string(257, 'r')));
    EXPECT_FALSE(readAttribute(fd.get(), "user.shrinkle.test", value)) << "longer than any record: not ours";
    EXPECT_FALSE(readAttribute(fd.get(), "user.shrinkle.other", value));
}

} // namespace

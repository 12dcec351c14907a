// The settings file without Qt: any text a user types as the comment reads back as it was, each
// value on its own line, entries of others kept as they were written, and a file too large to
// read back neither read nor written.

#include "platform/IniFile.h"
#include "platform/FileError.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using shrinkle::platform::FileError;
using shrinkle::platform::IniFile;
using shrinkle::test::readFile;
using shrinkle::test::TempFolder;
using shrinkle::test::writeFile;

TEST(IniFile, EveryValueReadsBackAsItWasSet) {
    // The literals are split where an escape would otherwise swallow the next character: "\x01"
    // then "1f" is byte 1 followed by '1' and 'f', not a longer hex escape, and the s suffix makes
    // the last one a std::string so its embedded NUL and the digit after it stay in the value.
    const std::vector<std::string> values = {
        "",
        "plain",
        "  outer spaces  ",
        "\ttab first and last\t",
        "a;b,c=d",
        "@at",
        "@@two",
        "@Invalid()",
        "back\\slash and trailing\\",
        "\"quoted\"",
        "HTML compressed with Shrinkle\n\rAre you planning to steal my code?",
        "line\r\nbreaks\n",
        "\x01"
        "1f then a hex digit",
        "nul\0"
        "7 then an octal digit"s,
        "\x1f\x7f controls",
        "caf\xC3\xA9 \xE2\x82\xAC",
        "[Section]",
        "key=value",
    };
    TempFolder dir;
    IniFile saved;
    // Each value goes under its own key, so a value that spilled into the next line would show up
    // as a mismatch on a neighbouring key.
    for (std::size_t i = 0; i < values.size(); ++i)
        saved.setValue("UserSettings", "Value" + std::to_string(i), values[i]);
    // Set after every other value, so it is the last entry written.
    saved.setValue("UserSettings", "After", "last");
    saved.save(dir / "Shrinkle.conf");

    // A fresh object built from the file, so each comparison sees only what save put on disk, not
    // the state still held in saved.
    const IniFile loaded = IniFile::load(dir / "Shrinkle.conf");
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(loaded.value("UserSettings", "Value" + std::to_string(i)), values[i]) << "value " << i;
    // A line break written raw would have cut a value in two and shifted what follows.
    EXPECT_EQ(loaded.value("UserSettings", "After"), "last");
    // An absent entry is nullopt, not an empty string, since Value0 holds a real empty value.
    EXPECT_EQ(loaded.value("Other", "Value0"), std::nullopt);
}

// The expected output shows how a rewrite treats what it did not set: the leading comment line is
// dropped, the quoted Extra keeps its quotes, the @ByteArray text is copied unchanged, an added
// key goes at the end of its section, and a blank line is put before the next section.
TEST(IniFile, EntriesOfOthersAreKeptAsTheyWereWritten) {
    TempFolder dir;
    writeFile(dir / "Shrinkle.conf", "; a comment\n"
                                     "[General]\n"
                                     "geometry=@ByteArray(\\x1\\xd9\\xd0\\xcb)\n"
                                     "\n"
                                     "[UserSettings]\n"
                                     "CRRemove=0\n"
                                     "Extra=\"a, b\"\n"
                                     "Comments=old\n"
                                     "[Other]\n"
                                     "list=1, 2, 3\n");
    IniFile file = IniFile::load(dir / "Shrinkle.conf");
    // The surrounding quotes are removed on read, even though the rewrite keeps them in the file.
    EXPECT_EQ(file.value("UserSettings", "Extra"), "a, b");
    file.setValue("UserSettings", "Comments", "new");
    file.setValue("UserSettings", "TabRemove", "2");
    file.save(dir / "Shrinkle.conf");
    EXPECT_EQ(readFile(dir / "Shrinkle.conf"), "[General]\n"
                                               "geometry=@ByteArray(\\x1\\xd9\\xd0\\xcb)\n"
                                               "\n"
                                               "[UserSettings]\n"
                                               "CRRemove=0\n"
                                               "Extra=\"a, b\"\n"
                                               "Comments=new\n"
                                               "TabRemove=2\n"
                                               "\n"
                                               "[Other]\n"
                                               "list=1, 2, 3\n");
}

TEST(IniFile, AFileTooLargeToReadBackIsNeitherReadNorWritten) {
    TempFolder dir;
    // The folder is missing too, and still no error is thrown.
    EXPECT_EQ(IniFile::load(dir / "none/Shrinkle.conf").value("UserSettings", "Comments"), std::nullopt)
        << "a missing file reads as an empty one";

    // The content is maxSize bytes plus the 15 of "[UserSettings]\n", the 9 of "Comments=" and the
    // final newline, so 25 bytes over the limit.
    writeFile(dir / "large.conf", "[UserSettings]\nComments=" + std::string(IniFile::maxSize, 'x') + "\n");
    try {
        IniFile::load(dir / "large.conf");
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const FileError& error) {
        EXPECT_EQ(error.number(), shrinkle::platform::errnum::OutOfMemory);
    }

    IniFile file;
    file.setValue("UserSettings", "Comments", "kept");
    // The folders on the way are created by save.
    file.save(dir / "made/on/the/way/Shrinkle.conf");
    // A value of maxSize bytes alone makes the saved text exceed the limit once its key and
    // section are added.
    file.setValue("UserSettings", "Comments", std::string(IniFile::maxSize, 'x'));
    try {
        file.save(dir / "made/on/the/way/Shrinkle.conf");
        ADD_FAILURE() << "a file that could not be read back was written";
    } catch (const FileError& error) {
        EXPECT_EQ(error.number(), shrinkle::platform::errnum::OutOfMemory);
    }
    // The refused save left the earlier file in place.
    EXPECT_EQ(IniFile::load(dir / "made/on/the/way/Shrinkle.conf").value("UserSettings", "Comments"), "kept");
}

} // namespace

// The settings store on real files in a temporary folder, checked against QSettings itself.

#include "app/SettingsStore.h"
#include "support/TempFolder.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <cstdlib>

using shrinkle::app::Settings;
using shrinkle::app::SettingsStore;
using shrinkle::app::stockComment;
using shrinkle::test::TempFolder;
using shrinkle::test::writeFile;

namespace {

TEST(SettingsStore, FirstRunReadsTheDefaults) {
    TempFolder dir;
    const Settings settings = SettingsStore(dir / "Shrinkle/Shrinkle.conf").load();
    EXPECT_EQ(settings.lineBreakOption, 1);
    EXPECT_EQ(settings.tabOption, 1);
    EXPECT_EQ(settings.comment, stockComment);
    EXPECT_EQ(stockComment, "HTML compressed with Shrinkle\n\rAre you planning to steal my code?");
}

struct RoundTrip {
    const char* name;
    Settings settings;
};

class SettingsRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Whatever is saved reads back the same through the store and through QSettings, and what QSettings
// writes reads back the same through the store.
TEST_P(SettingsRoundTrip, SurvivesTheStoreAndQSettings) {
    const Settings& saved = GetParam().settings;
    TempFolder dir;
    const std::string ours = dir / "ours/Shrinkle.conf";
    const std::string theirs = dir / "theirs.conf";

    ASSERT_TRUE(SettingsStore(ours).save(saved));
    const Settings loaded = SettingsStore(ours).load();
    EXPECT_EQ(loaded.lineBreakOption, saved.lineBreakOption);
    EXPECT_EQ(loaded.tabOption, saved.tabOption);
    EXPECT_EQ(loaded.comment, saved.comment);

    const QSettings qtReads(QString::fromStdString(ours), QSettings::IniFormat);
    EXPECT_EQ(qtReads.value("UserSettings/CRRemove").toString(), QString::number(saved.lineBreakOption));
    EXPECT_EQ(qtReads.value("UserSettings/TabRemove").toString(), QString::number(saved.tabOption));
    EXPECT_EQ(qtReads.value("UserSettings/Comments").toString().toStdString(), saved.comment);

    {
        QSettings qtWrites(QString::fromStdString(theirs), QSettings::IniFormat);
        qtWrites.setValue("UserSettings/CRRemove", QString::number(saved.lineBreakOption));
        qtWrites.setValue("UserSettings/TabRemove", QString::number(saved.tabOption));
        qtWrites.setValue("UserSettings/Comments", QString::fromStdString(saved.comment));
    }
    const Settings fromQt = SettingsStore(theirs).load();
    EXPECT_EQ(fromQt.lineBreakOption, saved.lineBreakOption);
    EXPECT_EQ(fromQt.tabOption, saved.tabOption);
    EXPECT_EQ(fromQt.comment, saved.comment);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRoundTrip,
    testing::Values(RoundTrip{"Defaults", Settings{}}, RoundTrip{"GrayedAndUnchecked", Settings{2, 0, "x"}},
                    RoundTrip{"EmptyComment", Settings{1, 2, ""}},
                    RoundTrip{"LineBreaksQuotesAndMarkers",
                              Settings{0, 1, "a\nb\rc\r\n\"q\" = [UserSettings] ; x, y"}},
                    RoundTrip{"OuterBlanksAndBackslashes", Settings{1, 1, "  lead \\ trail\\  \t"}},
                    RoundTrip{"NonAscii", Settings{1, 1, "Grüße, 日本語 — ©"}},
                    RoundTrip{"AtSignAndControls", Settings{1, 1,
                                                            "@ByteArray(no)\x01"
                                                            "a\x1f"
                                                            "F\x7f"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsStore, StateThatIsNotZeroToTwoReadsAsChecked) {
    TempFolder dir;
    for (const char* stored : {"3", "-1", "x", "1.5", "", "2x", "99999999999"}) {
        writeFile(dir / "s.conf", std::string("[UserSettings]\nCRRemove=") + stored + "\nTabRemove=0\n");
        const Settings settings = SettingsStore(dir / "s.conf").load();
        EXPECT_EQ(settings.lineBreakOption, 1) << "stored \"" << stored << "\"";
        EXPECT_EQ(settings.tabOption, 0);
    }
}

TEST(SettingsStore, SaveKeepsOtherEntriesAndReplacesOurs) {
    TempFolder dir;
    writeFile(dir / "s.conf", "[Other]\nkey=kept\n\n[UserSettings]\nCRRemove=0\nComments=old\n");
    ASSERT_TRUE(SettingsStore(dir / "s.conf").save(Settings{2, 0, "new"}));
    const QSettings qt(QString::fromStdString(dir / "s.conf"), QSettings::IniFormat);
    EXPECT_EQ(qt.value("Other/key").toString(), "kept");
    EXPECT_EQ(qt.value("UserSettings/CRRemove").toString(), "2");
    EXPECT_EQ(qt.value("UserSettings/Comments").toString(), "new");
}

TEST(SettingsStore, SaveThatCannotWriteSaysSo) {
    TempFolder dir;
    writeFile(dir / "file", "not a folder");
    EXPECT_FALSE(SettingsStore(dir / "file/Shrinkle.conf").save(Settings{}));
    EXPECT_EQ(dir.names(), std::set<std::string>{"file"});
}

TEST(SettingsStore, UserStoreFollowsXdgConfigHome) {
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(SettingsStore::userStorePath(), "/tmp/cfg/Shrinkle/Shrinkle.conf");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(SettingsStore::userStorePath(), "/home/someone/.config/Shrinkle/Shrinkle.conf");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsStore::userStorePath(), "/home/someone/.config/Shrinkle/Shrinkle.conf");
}

} // namespace

/*
 * Checks how a version record becomes version text and that every window title is built from the
 * expected project title.
 */
#include "app/Version.h"
#include "support/ExpectedTitle.h"

#include <gtest/gtest.h>

using namespace shrinkle;

TEST(Version, TextUsesMajorMinorAndRevisionWithoutPadding) {
    struct Case {
        platform::VersionRecord record;
        const char* text;
    };
    // The record's third field never shows: {2, 0, 7, 31} gives v2.0.31, with no padding on 10.
    for (const Case& c :
         {Case{{1, 4, 0, 4}, "v1.4.4"}, Case{{1, 10, 0, 0}, "v1.10.0"}, Case{{2, 0, 7, 31}, "v2.0.31"}})
        EXPECT_EQ(app::versionText(c.record), c.text);
}

TEST(Version, TitlesComeFromTheProjectVersion) {
    const std::string title = test::expectedTitle;
    // myVersion is the title from the 'v' of its first " v" to the end.
    EXPECT_EQ(app::myVersion(), title.substr(title.find(" v") + 1));
    EXPECT_EQ(app::plainTitle(), title);
    EXPECT_EQ(app::statusTitle(""), title + " ");
    EXPECT_EQ(app::statusTitle("-=[ Saving settings..."), title + " -=[ Saving settings...");
}

// What the walk plans with -t: where each file goes below DIR (with and without --parents), which
// targets have more than one source, and which names --exclude leaves out.

#include "site/SitePlan.h"
#include "Reporter.h"
#include "site/WalkRules.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using shrinkle::cli::Reporter;
using shrinkle::site::Plan;
using shrinkle::site::SiteRequest;
using shrinkle::site::WalkRules;
using shrinkle::test::TempFolder;

/// A site of index pages at three levels and a style sheet, the working folder while it lives, so
/// that INPUTs are named as a user in it would name them.
class Site {
public:
    Site() : previous_(std::filesystem::current_path()) {
        for (const char* page : {"pub/index.html", "pub/a/index.html", "pub/a/deep/index.html",
                                 "pub/b/index.html", "pub/a/style.css"}) {
            std::filesystem::create_directories((dir_.path() / page).parent_path());
            std::ofstream(dir_.path() / page) << "<p>x</p>";
        }
        std::filesystem::current_path(dir_.path());
    }
    ~Site() { std::filesystem::current_path(previous_); }

    std::string absolute(const std::string& path) const { return dir_ / path; }

private:
    TempFolder dir_;
    std::filesystem::path previous_;
};

struct Planned {
    Plan plan;
    std::map<std::string, std::string> targets; // source -> path below DIR
};

Planned planOf(std::vector<std::string> inputs, bool parents) {
    SiteRequest request;
    request.targetDirectory = "out";
    request.inputs = std::move(inputs);
    request.copyOthers = true;
    request.parents = parents;
    Reporter reporter("site-plan-test");
    Planned planned{shrinkle::site::planSite(request, reporter), {}};
    std::string source;
    std::string target;
    for (std::size_t page = 0; page < planned.plan.size(); ++page) {
        planned.plan.source(page, source);
        planned.plan.targetPath(page, target);
        planned.targets[source] = target;
    }
    return planned;
}

TEST(SitePlan, ParentsKeepTheFoldersEachInputIsNamedWith) {
    Site site;
    const Planned planned = planOf({"./pub//a/", "pub/b/index.html", site.absolute("pub/index.html")}, true);
    EXPECT_EQ(planned.plan.usageError, "");
    const std::map<std::string, std::string> expected = {
        {"./pub//a/deep/index.html", "pub/a/deep/index.html"},
        {"./pub//a/index.html", "pub/a/index.html"},
        {"./pub//a/style.css", "pub/a/style.css"},
        {"pub/b/index.html", "pub/b/index.html"},
        {site.absolute("pub/index.html"), site.absolute("pub/index.html").substr(1)},
    };
    EXPECT_EQ(planned.targets, expected);
    // Every folder a file goes to is made, parents first.
    for (const auto& [source, target] : expected) {
        const std::string folder = target.substr(0, target.rfind('/'));
        EXPECT_NE(std::find(planned.plan.folders.begin(), planned.plan.folders.end(), folder),
                  planned.plan.folders.end())
            << folder;
    }
    std::string folder;
    planned.plan.targetFolder(0, folder);
    EXPECT_EQ(folder, "pub/a/deep");
}

TEST(SitePlan, WithoutParentsAFolderGivesItsContentsAndAFileItsName) {
    Site site;
    const Planned planned = planOf({"pub/a", "pub/b/index.html"}, false);
    EXPECT_EQ(planned.plan.collisions, 1u); // pub/a/index.html and pub/b/index.html both go to index.html
    EXPECT_EQ(planned.targets.at("pub/a/deep/index.html"), "deep/index.html");
    EXPECT_EQ(planned.targets.at("pub/a/style.css"), "style.css");
}

TEST(SitePlan, CollisionsCountTargetsNotSources) {
    Site site;
    struct Case {
        std::vector<std::string> inputs;
        std::size_t collisions;
    };
    const Case cases[] = {
        {{"pub/a", "pub/b", "pub/index.html"}, 1},       // three sources, one target
        {{"pub/a/index.html", "./pub/a/index.html"}, 0}, // one page named twice
        {{"pub/a", "pub/a/deep", "pub/b"}, 1},           // index.html thrice
        {{"pub/a/deep/index.html", "pub/b/index.html", "pub/a/style.css"}, 1},
        {{"pub/a", "pub/b", "pub/a/deep", "pub/index.html"}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(planOf(c.inputs, false).plan.collisions, c.collisions) << c.inputs.front();
    for (const Case& c : cases)
        EXPECT_EQ(planOf(c.inputs, true).plan.collisions, 0u) << "--parents " << c.inputs.front();
}

TEST(SitePlan, ParentsRefuseAnInputThatClimbsOut) {
    Site site;
    for (const char* input : {"../pub", "pub/../pub/a", ".."}) {
        const Planned planned = planOf({"pub/b", input}, true);
        EXPECT_NE(planned.plan.usageError.find("cannot climb out"), std::string::npos) << input;
        EXPECT_EQ(planned.plan.size(), 0u) << input;
    }
}

TEST(WalkRules, ExcludePatternsMatchPathsNamesAndFolders) {
    struct Case {
        const char* pattern;
        const char* folder; // below the walked folder
        const char* name;
        unsigned char type;
        bool excluded;
    };
    const Case cases[] = {
        {"*.psd", "img/raw", "big.psd", DT_REG, true},      // a bare name, at any depth
        {"img/*.psd", "img", "big.psd", DT_REG, true},      // a path
        {"img/*.psd", "img/raw", "big.psd", DT_REG, false}, // * stops at a slash
        {"/drafts", "", "drafts", DT_DIR, true},            // anchored: the top only
        {"/drafts", "blog", "drafts", DT_DIR, false},
        {"drafts", "blog", "drafts", DT_DIR, true},
        {"raw/", "img", "raw", DT_DIR, true}, // folders only
        {"raw/", "img", "raw", DT_REG, false},
        {"*", "", ".hidden", DT_REG, true},        // * takes a leading dot too
        {"Big.psd", "", "big.psd", DT_REG, false}, // letter case counts
    };
    for (const Case& c : cases) {
        SiteRequest request;
        request.excludes = {c.pattern};
        WalkRules rules(request);
        EXPECT_EQ(rules.excluded(AT_FDCWD, c.folder, c.name, c.type), c.excluded)
            << c.pattern << " on " << c.folder << "/" << c.name;
    }
    EXPECT_TRUE(WalkRules::isVersionControl(".git"));
    EXPECT_FALSE(WalkRules::isVersionControl(".github"));
}

} // namespace

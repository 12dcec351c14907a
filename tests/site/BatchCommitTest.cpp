// The batched commit: each written page is put in place once its batch is full or the last worker
// has finished, by the worker that fills a batch or by a thread of its own; until then its target
// is the old file. A page that cannot be put in place is reported with its own failure, and the
// rest of its batch still goes in.

#include "PlannedSite.h"

#include "site/BatchCommit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using shrinkle::cli::Reporter;
using shrinkle::site::BatchCommit;
using shrinkle::site::CompressedCopy;
using shrinkle::site::WrittenPage;
using shrinkle::test::PlannedSite;
using shrinkle::test::readFile;

const std::vector<std::string> names = {"a.html", "b.html", "c.html", "d.html", "e.html"};

/// The five pages with old targets in place, planned.
struct FivePages {
    FivePages() {
        site.plan();
        for (const std::string& name : names)
            shrinkle::test::writeFile(site.target(name), "old");
    }
    static std::vector<shrinkle::test::SourceFile> sources() {
        std::vector<shrinkle::test::SourceFile> files;
        for (const std::string& name : names)
            files.push_back({name, "<p>" + name + "</p>"});
        return files;
    }
    bool isNew(const std::string& name) const { return readFile(site.target(name)) != "old"; }

    PlannedSite site{sources()};
};

struct Case {
    const char* name;
    std::size_t pagesPerBatch;
    bool ownThread;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class BatchCommitRun : public testing::TestWithParam<Case> {};

TEST_P(BatchCommitRun, PutsEveryPageInPlaceOnceItsBatchIsDone) {
    const Case& c = GetParam();
    FivePages five;
    int done = 0;
    BatchCommit batches(
        five.site.reporter(), c.pagesPerBatch,
        [](const WrittenPage& page) { ADD_FAILURE() << page.target << " not in place"; },
        [](const WrittenPage& page, const CompressedCopy&) {
            ADD_FAILURE() << page.target << ": a copy not in place";
        },
        [&done] { ++done; });
    batches.countWorkers(1);
    ASSERT_TRUE(!c.ownThread || batches.startThread());
    shrinkle::site::PageWriter& writer = five.site.newWriter();
    for (std::size_t i = 0; i < names.size(); ++i) {
        batches.add(*writer.write(five.site.page(names[i])));
        // Without a thread the worker that fills a batch commits it then and there; the pages of a
        // batch not yet full wait with their targets as they were.
        if (c.ownThread)
            continue;
        for (std::size_t j = 0; j <= i; ++j)
            EXPECT_EQ(five.isNew(names[j]), j < (i + 1) / c.pagesPerBatch * c.pagesPerBatch)
                << names[j] << " after " << i + 1 << " pages";
    }
    batches.countWorkers(-1);
    if (c.ownThread)
        batches.join();
    else
        batches.commitUntilDone();
    EXPECT_EQ(done, 1);
    for (const std::string& name : names)
        EXPECT_EQ(readFile(five.site.target(name)), five.site.recipe().header + "<p>" + name + "</p>")
            << name;
    EXPECT_FALSE(shrinkle::test::anyWorkingFile(five.site.targets()));
    EXPECT_EQ(five.site.reporter().failures(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchCommitRun,
                         testing::Values(Case{"OneBatch", 100, false}, Case{"BatchesOfTwo", 2, false},
                                         Case{"BatchesOfTwoOnAThread", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run records each file's outcome with the failure that the thread putting it in place reported
// last: it must be that file's own, whichever of the renaming threads met it.
TEST(BatchCommit, APageNotPutInPlaceIsReportedWithItsOwnFailureAndTheOthersGoIn) {
    FivePages five;
    Reporter& reporter = five.site.reporter();
    reporter.keepFailures();
    std::vector<WrittenPage> pages;
    shrinkle::site::PageWriter& writer = five.site.newWriter();
    for (const std::string& name : names)
        pages.push_back(*writer.write(five.site.page(name)));
    // Between the write and the rename a folder takes the place of two targets.
    for (const char* name : {"b.html", "e.html"}) {
        std::filesystem::remove(five.site.target(name));
        std::filesystem::create_directories(five.site.target(name) + "/kept");
    }

    std::mutex mutex;
    // Target -> the place of its failure; the texts are read once the renaming threads are done, as
    // another may be keeping one meanwhile.
    std::map<std::string, std::size_t> failedAt;
    BatchCommit batches(
        reporter, names.size(),
        [&](const WrittenPage& page) {
            const std::size_t failure = reporter.takeLastFailure();
            std::lock_guard lock(mutex);
            failedAt[page.target] = failure;
        },
        [](const WrittenPage& page, const CompressedCopy&) {
            ADD_FAILURE() << page.target << ": a copy not in place";
        },
        [] {});
    batches.countWorkers(1);
    const std::vector<std::string> said = shrinkle::test::saidBy([&] {
        for (WrittenPage& page : pages)
            batches.add(std::move(page));
        pages.clear();
        batches.countWorkers(-1);
        batches.commitUntilDone();
    });

    std::map<std::string, std::string> failed; // target -> its failure as kept
    for (const auto& [target, failure] : failedAt)
        failed[target] =
            failure < reporter.keptFailures().size() ? reporter.keptFailures()[failure] : "none";
    std::map<std::string, std::string> expected;
    for (const char* name : {"b.html", "e.html"})
        expected[five.site.target(name)] = five.site.target(name) + ": Is a directory";
    EXPECT_EQ(failed, expected);
    EXPECT_EQ(said.size(), 2u);
    EXPECT_EQ(reporter.failures(), 2);
    for (const char* name : {"a.html", "c.html", "d.html"})
        EXPECT_TRUE(five.isNew(name)) << name;
    for (const char* name : {"b.html", "e.html"})
        EXPECT_TRUE(std::filesystem::is_directory(five.site.target(name) + "/kept")) << name;
    EXPECT_FALSE(shrinkle::test::anyWorkingFile(five.site.targets()));
}

} // namespace

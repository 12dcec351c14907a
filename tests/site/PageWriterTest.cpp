// One worker's writer: a page crunched, or another file copied, into a working file beside its
// target, which stays as it was until the batch renames the working file over it; a failure
// reported with the file it is about and nothing left behind; each note said about the file it is
// about; a target up to date left as it is.

#include "PlannedSite.h"

#include "crunch/StyleFacts.h"
#include "pageloop/SheetCache.h"
#include "platform/WorkingFile.h"
#include "site/BatchCommit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;
using shrinkle::site::BatchCommit;
using shrinkle::site::WrittenPage;
using shrinkle::test::PlannedSite;
using shrinkle::test::readFile;
using shrinkle::test::saidBy;
using shrinkle::test::SourceFile;

// Expected at the head of each crunched page, after its UTF-8 mark if it has one; at 18 characters
// plus two CRLFs it is 22 bytes, and it counts in every written size checked below.
const std::string header = "<!-- made here -->\r\n\r\n";
const std::string utf8Mark = "\xEF\xBB\xBF";
// A UTF-16 little-endian page behind its mark; the s suffix keeps the embedded zero bytes, at
// which a plain C string would end.
const std::string utf16Page = "\xFF\xFE<\0p\0>\0a\0"s;

/// Commits the pages as one batch, as the run's last batch is committed.
void commit(PlannedSite& site, std::vector<WrittenPage>& pages) {
    // A batch of 100 holds more pages than any test here writes, so nothing is put in place while
    // pages are added and all of them go in at commitUntilDone; either failure callback fails the
    // test.
    BatchCommit batch(
        site.reporter(), 100,
        [](const WrittenPage& page) { ADD_FAILURE() << page.target << " not in place"; },
        [](const WrittenPage& page, const shrinkle::site::CompressedCopy&) {
            ADD_FAILURE() << page.target << ": a copy not in place";
        },
        [] {});
    // The worker count goes to one before the adds and back to zero after them, so commitUntilDone
    // finds the last worker finished and commits the batch though it is not full.
    batch.countWorkers(1);
    for (WrittenPage& page : pages)
        batch.add(std::move(page));
    batch.countWorkers(-1);
    batch.commitUntilDone();
    // The pages were moved from, so they are dropped rather than left for the caller to use.
    pages.clear();
}

TEST(PageWriter, TargetsStayAsTheyWereUntilTheBatchPutsTheNewOnesInPlace) {
    struct Case {
        const char* name;
        std::string source;
        bool copy;
        std::string target; // once in place
    };
    // Two pages are crunched (the line breaks between tags go, and the header comes after any
    // UTF-8 mark), the UTF-16 page is written as it was with no header, and the PNG is copied byte
    // for byte. For page.html, 20 source bytes become the 22-byte header plus the 16 of
    // <p>a</p><p>b</p>, 38 bytes.
    const Case cases[] = {
        {"page.html", "<p>a</p>\r\n<p>b</p>\r\n", false, header + "<p>a</p><p>b</p>"},
        {"marked.html", utf8Mark + "<p>c</p>\r\n", false, utf8Mark + header + "<p>c</p>"},
        {"wide.html", utf16Page, false, utf16Page},
        {"logo.png", "\x89PNG\r\n\x1a\n\t\0\0"s, true, "\x89PNG\r\n\x1a\n\t\0\0"s},
    };
    std::vector<SourceFile> sources;
    for (const Case& c : cases)
        sources.push_back({c.name, c.source});
    PlannedSite site(sources);
    site.plan();
    // Names in the target folder before any write, to compare with what the folder holds later.
    std::set<std::string> old;
    for (const Case& c : cases) {
        shrinkle::test::writeFile(site.target(c.name), "old");
        old.insert(c.name);
    }

    shrinkle::site::PageWriter& writer = site.newWriter();
    std::vector<WrittenPage> pages;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<WrittenPage> written = writer.write(site.page(c.name));
        ASSERT_TRUE(written);
        EXPECT_FALSE(writer.upToDate());
        EXPECT_EQ(written->target, site.target(c.name));
        EXPECT_EQ(written->page, site.page(c.name));
        EXPECT_EQ(written->copy, c.copy);
        EXPECT_EQ(written->bytes, static_cast<long long>(c.source.size()));
        EXPECT_EQ(written->bytesWritten, static_cast<long long>(c.target.size()));
        // Written but not committed: the target still holds what it held.
        EXPECT_EQ(readFile(site.target(c.name)), "old");
        pages.push_back(std::move(*written));
    }
    // While the pages wait, the target folder holds each old target and one working file per page,
    // eight names in all.
    EXPECT_EQ(site.targets().size(), old.size() + pages.size()) << "a working file beside each target";

    commit(site, pages);
    for (const Case& c : cases)
        EXPECT_EQ(readFile(site.target(c.name)), c.target) << c.name;
    // Each rename uses up its working file, so only the four target names remain.
    EXPECT_EQ(site.targets(), old) << "no working file left";
    EXPECT_EQ(site.reporter().failures(), 0);
}

TEST(PageWriter, ANewCopyTakesItsSourcesModeAndAReplacedOneKeepsTheOldFiles) {
    PlannedSite site({SourceFile{"run.sh", "#!/bin/sh\n"}, SourceFile{"tool.sh", "#!/bin/sh\n"}});
    ::chmod(site.source("run.sh").c_str(), 0750);
    ::chmod(site.source("tool.sh").c_str(), 0750);
    site.plan();
    shrinkle::test::writeFile(site.target("tool.sh"), "old");
    ::chmod(site.target("tool.sh").c_str(), 0604);
    shrinkle::site::PageWriter& writer = site.newWriter();
    std::vector<WrittenPage> pages;
    for (const char* name : {"run.sh", "tool.sh"})
        pages.push_back(*writer.write(site.page(name)));
    commit(site, pages);
    struct stat st {};
    ASSERT_EQ(::stat(site.target("run.sh").c_str(), &st), 0);
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type.
    EXPECT_EQ(st.st_mode & 07777, 0750u) << std::oct << st.st_mode;
    ASSERT_EQ(::stat(site.target("tool.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u) << std::oct << st.st_mode;
}

// What was learned of one page (its UTF-16 mark, its undeclared encoding) is said about that page
// alone: a copy goes through no pump, and once got the note of the page written before it.
TEST(PageWriter, EachNoteIsSaidAboutTheFileItIsAbout) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* note; // nullptr: none
    };
    // Each file without a note follows one that gets a note, so a note carried on to the next file
    // would show; b.png starts like a UTF-16 mark and d.bin is not valid UTF-8, yet neither gets
    // one.
    const Case cases[] = {
        {"a.html", utf16Page, shrinkle::pageloop::headerLeftOutNote},
        {"b.png", "\xFF\xFE\x89\x01"s, nullptr},
        {"c.html", "<p>caf\xC3\xA9</p>", shrinkle::pageloop::encodingGuessedNote},
        {"d.bin", "\xC3\xA9\xFF", nullptr},
        {"e.html", utf16Page, shrinkle::pageloop::headerLeftOutNote},
        {"f.html", "<p>plain</p>", nullptr},
    };
    std::vector<SourceFile> sources;
    for (const Case& c : cases)
        sources.push_back({c.name, c.bytes});
    PlannedSite site(sources);
    site.plan();
    shrinkle::site::PageWriter& writer = site.newWriter();
    // The same writer first writes every file and then only checks each one; the notes must be the
    // same both times.
    for (const bool dryRun : {false, true}) {
        for (const Case& c : cases) {
            const std::vector<std::string> said = saidBy([&] {
                if (dryRun)
                    writer.check(site.page(c.name), false);
                else
                    EXPECT_TRUE(writer.write(site.page(c.name)));
            });
            std::vector<std::string> expected;
            // A dry run says what the run would.
            if (c.note)
                expected.push_back("shrinkle-crunch: " + site.source(c.name) + ": " + c.note);
            EXPECT_EQ(said, expected) << c.name << (dryRun ? ", checked" : ", written");
        }
    }
    EXPECT_EQ(site.reporter().failures(), 0);
}

TEST(PageWriter, AFailureIsReportedWithItsFileAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        std::function<void(const PlannedSite&)> after; ///< what changes between the walk and the write
        bool aboutSource;                              ///< else about the target
        std::string reason;
        std::set<std::string> left; ///< in the target folder
    };
    // Each case changes one file after planning; the reported file is the source or the target as
    // aboutSource says, and {target} in a reason stands for the target's path.
    const Case cases[] = {
        {"source gone",
         [](const PlannedSite& s) { ::unlink(s.source("a.html").c_str()); },
         true,
         "No such file or directory",
         {"a.html"}},
        {"source now a pipe",
         [](const PlannedSite& s) {
             ::unlink(s.source("a.html").c_str());
             ::mkfifo(s.source("a.html").c_str(), 0644);
         },
         true,
         "Not a regular file",
         {"a.html"}},
        {"target now a folder",
         [](const PlannedSite& s) {
             ::unlink(s.target("a.html").c_str());
             ::mkdir(s.target("a.html").c_str(), 0755);
         },
         false,
         "Is a directory",
         {"a.html"}},
        {"target now a link",
         [](const PlannedSite& s) {
             ::unlink(s.target("a.html").c_str());
             ::symlink("elsewhere.html", s.target("a.html").c_str());
             // The link's destination exists with old content, so the test can check that the
             // failed write left it alone.
             shrinkle::test::writeFile(s.target("elsewhere.html"), "old");
         },
         false,
         "Not a regular file",
         {"a.html", "elsewhere.html"}},
        {"target the source itself",
         [](const PlannedSite& s) {
             ::unlink(s.target("a.html").c_str());
             ::link(s.source("a.html").c_str(), s.target("a.html").c_str());
         },
         true,
         "not written: {target} is this file itself",
         {"a.html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh site for each case, so that one case's change does not reach the next.
        PlannedSite site({SourceFile{"a.html", "<p>a</p>\n"}});
        site.plan();
        shrinkle::test::writeFile(site.target("a.html"), "old");
        c.after(site);
        // A pipe is not read here: that would wait for a writer.
        const auto sourceNow = [&] {
            return std::filesystem::is_regular_file(site.source("a.html")) ? readFile(site.source("a.html"))
                                                                           : "";
        };
        const std::string sourceBefore = sourceNow();
        shrinkle::site::PageWriter& writer = site.newWriter();
        bool written = true;
        const std::vector<std::string> said =
            saidBy([&] { written = writer.write(site.page("a.html")).has_value(); });
        EXPECT_FALSE(written);
        EXPECT_FALSE(writer.upToDate());
        std::string reason = c.reason;
        // 8 is the length of {target}.
        if (const auto at = reason.find("{target}"); at != std::string::npos)
            reason.replace(at, 8, site.target("a.html"));
        const std::string file = c.aboutSource ? site.source("a.html") : site.target("a.html");
        // Exactly one line is said, and it names the file the failure is about.
        EXPECT_EQ(said, std::vector<std::string>{"shrinkle-crunch: " + file + ": " + reason});
        EXPECT_EQ(site.reporter().failures(), 1);
        EXPECT_EQ(site.targets(), c.left) << "no working file left";
        // Neither the failed write nor the hard-linked target may change the source.
        EXPECT_EQ(sourceNow(), sourceBefore);
        if (c.left.contains("elsewhere.html")) {
            EXPECT_EQ(readFile(site.target("elsewhere.html")), "old");
        }
    }
}

TEST(PageWriter, ATargetUpToDateIsLeftAsItIsUntilItsSourceChangesOrEveryTargetIsAskedFor) {
    PlannedSite site({SourceFile{"a.html", "<p>a</p>\n"}, SourceFile{"b.png", "\x89PNG"}});
    site.plan();
    std::vector<WrittenPage> pages;
    shrinkle::site::PageWriter* writer = &site.newWriter();
    for (const char* name : {"a.html", "b.png"})
        pages.push_back(*writer->write(site.page(name)));
    commit(site, pages);
    // Each pair is the source's size and then the target's: a.html's 9 bytes became the header
    // plus <p>a</p>, 22 + 8 = 30, and b.png was copied at 4.
    const std::pair<long long, long long> sizes[] = {{9, static_cast<long long>(header.size()) + 8}, {4, 4}};

    // A re-run, through a writer of its own, as a worker of the next run.
    writer = &site.newWriter();
    // One writer checks and then writes each file; i walks sizes alongside the names.
    for (int i = 0; const char* name : {"a.html", "b.png"}) {
        SCOPED_TRACE(name);
        // check answers false for a target that is up to date, write then returns nothing, and the
        // writer keeps saying it was up to date.
        EXPECT_FALSE(writer->check(site.page(name), false));
        EXPECT_TRUE(writer->upToDate());
        EXPECT_FALSE(writer->write(site.page(name)));
        EXPECT_TRUE(writer->upToDate());
        EXPECT_EQ(writer->upToDateBytes(), sizes[i++]);
    }
    // Nothing was written, so no working file sits beside the targets.
    EXPECT_EQ(site.targets(), (std::set<std::string>{"a.html", "b.png"}));

    // Only the changed source is written again; b.png stays up to date.
    site.put("a.html", "<p>bb</p>\n");
    writer = &site.newWriter();
    EXPECT_TRUE(writer->write(site.page("a.html"))) << "its source changed";
    EXPECT_FALSE(writer->upToDate());
    EXPECT_FALSE(writer->write(site.page("b.png")));
    EXPECT_TRUE(writer->upToDate());

    // rewriteAll makes even an up-to-date target be written.
    site.request().rewriteAll = true;
    writer = &site.newWriter();
    EXPECT_TRUE(writer->write(site.page("b.png"))) << "every target rewritten";
    EXPECT_FALSE(writer->upToDate());
    EXPECT_EQ(site.reporter().failures(), 0);
}

/// Under which of the names the crunched page's style sheets say whitespace shows; "unknown" when
/// the filter was told nothing.
std::string styleShown(const shrinkle::site::PageWriter& writer) {
    // A null result means the filter was told nothing of the page's sheets.
    const shrinkle::crunch::StyleFacts* facts = writer.lastStyle();
    if (!facts)
        return "unknown";
    std::string shown;
    for (const char* name : {"site", "other"})
        if (facts->showsWhitespace.matches("div", name, ""))
            shown += name;
    // Empty when the sheets were read but neither name shows whitespace, as for a page without a
    // sheet.
    return shown;
}

std::string sheetLink(const std::string& href) {
    return "<link rel=stylesheet href=\"" + href + "\"><p>x</p>\n";
}

// Only css/site.css holds a rule, for the class site; the pages reach it root-relative, one folder
// up, from outside the input folder, from another host, or not at all.
const std::vector<SourceFile> styledSite = {
    {"css/site.css", ".site { white-space: pre }\n"},
    {"index.html", sheetLink("/css/site.css")},
    {"doc/a.html", sheetLink("../css/site.css")},
    {"doc/b.html", sheetLink("../../outside.css")},
    {"doc/c.html", sheetLink("https://example.org/site.css")},
    {"doc/d.html", "<p>no sheet</p>\n"},
};

TEST(PageWriter, TheSmallModeTellsTheFilterWhatEachPagesSheetsBelowItsInputFolderSay) {
    using shrinkle::crunch::FilterMode;
    struct Case {
        const char* name;
        FilterMode mode;
        bool parents;
        const char* page;
        const char* shown; ///< see styleShown
    };
    // The Safe mode and a copied sheet give unknown, as do a link leaving the input folder and a
    // link to another host. With --parents a root-relative link gives unknown, while a link one
    // folder up still reaches the sheet.
    const Case cases[] = {
        {"root-relative", FilterMode::Small, false, "index.html", "site"},
        {"up a folder", FilterMode::Small, false, "doc/a.html", "site"},
        {"out of the INPUT folder", FilterMode::Small, false, "doc/b.html", "unknown"},
        {"another place", FilterMode::Small, false, "doc/c.html", "unknown"},
        {"no sheet", FilterMode::Small, false, "doc/d.html", ""},
        {"a sheet, copied", FilterMode::Small, false, "css/site.css", "unknown"},
        {"root-relative with --parents", FilterMode::Small, true, "index.html", "unknown"},
        {"up a folder with --parents", FilterMode::Small, true, "doc/a.html", "site"},
        {"the safe mode", FilterMode::Safe, false, "doc/a.html", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlannedSite site(styledSite);
        // A real sheet with the same rule sits just outside the input folder, so unknown for
        // doc/b.html comes from where the sheet is, not from its absence.
        site.put("../outside.css", ".site { white-space: pre }\n");
        site.recipe().options.mode = c.mode;
        site.request().parents = c.parents;
        site.plan();
        shrinkle::site::PageWriter& writer = site.newWriter();
        ASSERT_TRUE(writer.write(site.page(c.page)));
        EXPECT_EQ(styleShown(writer), c.shown);
        EXPECT_EQ(site.reporter().failures(), 0);
    }
}

TEST(PageWriter, TheWorkersOfARunReadASheetOnce) {
    PlannedSite site(styledSite);
    site.recipe().options.mode = shrinkle::crunch::FilterMode::Small;
    site.plan();
    // One cache shared by both workers stands for one run.
    shrinkle::pageloop::SheetCache run;
    const auto worker = site.writerWith(&run);
    const auto otherWorker = site.writerWith(&run);
    ASSERT_TRUE(worker->write(site.page("index.html")));
    EXPECT_EQ(styleShown(*worker), "site");
    // Changed in place while the run goes on: the run keeps what it read.
    std::ofstream(site.source("css/site.css"), std::ios::binary | std::ios::trunc)
        << ".other { white-space: pre }";
    // Another worker, and the first one again, still see the rule as it was first read.
    ASSERT_TRUE(otherWorker->write(site.page("doc/a.html")));
    EXPECT_EQ(styleShown(*otherWorker), "site");
    ASSERT_TRUE(worker->write(site.page("doc/a.html")));
    EXPECT_EQ(styleShown(*worker), "site");

    // A writer without the cache, as in the next run, reads the sheet as it now is and finds
    // .other.
    const auto nextRun = site.writerWith(nullptr);
    ASSERT_TRUE(nextRun->write(site.page("doc/a.html")));
    EXPECT_EQ(styleShown(*nextRun), "other");
}

} // namespace

// The record that lets a re-run leave a target as it is: it holds only while the source, the
// target and what shapes the bytes are what they were when the target was written.

#include "site/UpToDate.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using shrinkle::crunch::FilterMode;
using shrinkle::pageloop::PageRecipe;
using shrinkle::site::TargetKind;
using shrinkle::site::UpToDate;
using shrinkle::test::TempFolder;

// A temporary folder and a descriptor opened on it, so that every helper below reaches files
// through the *at calls relative to that folder. The descriptor is opened in the member
// initializer, which runs after dir is built because dir is declared first; swapping the two
// members would open a path that does not yet exist.
struct Files {
    TempFolder dir;
    int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ~Files() { ::close(folder); }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name) << bytes;
    }
    /// Sets the file's modification time `secondsAgo` seconds back.
    void age(const std::string& name, long secondsAgo) const {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // UTIME_OMIT leaves the access time alone; the modification time goes back secondsAgo
        // whole seconds and gets a fixed non-zero nanosecond part, so every aged file carries the
        // same nanoseconds.
        const timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec - secondsAgo, 123456789}};
        // A failing ASSERT here leaves only age(), not the test, so the EXPECTs that follow still
        // run against whatever time the file has.
        ASSERT_EQ(::utimensat(folder, name.c_str(), times, 0), 0);
    }
    struct stat status(const std::string& name) const {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW reports a link at the name as the link itself, which the link case
        // relies on; on failure the zeroed stat is returned after the EXPECT records it.
        EXPECT_EQ(::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0) << name;
        return st;
    }
    /// Writes `target` as a run would from `source`: its bytes, then the stamp.
    void written(const UpToDate& record, const std::string& source, const std::string& target,
                 TargetKind kind) const {
        // The bytes go in first, so the size handed to stamp() is the written target's final size.
        write(target, "<p>crunched</p>");
        const int fd = ::openat(folder, target.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The stamp is written through the open target and takes the source's status as it is at
        // this moment; a later change to the source is what a holds() call must notice.
        record.stamp(fd, status(source), status(target).st_size, kind, 0, 0);
        ::close(fd);
    }
    bool holds(const UpToDate& record, const std::string& source, const std::string& target,
               TargetKind kind) const {
        // bytes starts at -1 so the check below can tell that holds() sets it to the target's size
        // only when the record holds and leaves it alone otherwise.
        long long bytes = -1;
        const bool held = record.holds(folder, target, status(target), status(source), kind, 0, bytes);
        EXPECT_EQ(bytes, held ? status(target).st_size : -1);
        return held;
    }
};

// Builds a recipe that differs only in the tab option and the header comment, the two things the
// cases vary.
PageRecipe recipe(bool tabs, const std::string& header) {
    PageRecipe r;
    r.options.tabsToSpaces = tabs;
    r.header = header;
    return r;
}

// Each case stamps the same target from the same source, changes one thing, then asks a fresh
// record whether the target can be left as it is.
TEST(UpToDate, HoldsUntilSourceTargetOrShapeChanges) {
    struct Case {
        const char* name;
        std::function<void(Files&)> change;
        PageRecipe rerun; // the run that asks
        TargetKind kind;  // what the file is asked about as
        bool holds;
    };
    const Case cases[] = {
        {"nothing changed", [](Files&) {}, recipe(true, ""), TargetKind::Page, true},
        {"the source written, same size",
         [](Files& f) { f.write("a.html", "<p> b </p>"), f.age("a.html", 60); }, recipe(true, ""),
         TargetKind::Page, false},
        {"the source touched", [](Files& f) { f.age("a.html", 90); }, recipe(true, ""), TargetKind::Page,
         false},
        {"the target appended to",
         [](Files& f) {
             // Appending one byte grows the target; setting its time back to the source's below
             // means only the size differs from the stamp.
             std::ofstream(f.dir / "out.html", std::ios::app) << "x";
             const timespec back[2] = {{0, UTIME_OMIT}, f.status("a.html").st_mtim};
             ::utimensat(f.folder, "out.html", back, 0);
         },
         recipe(true, ""), TargetKind::Page, false},
        {"the target's time changed", [](Files& f) { f.age("out.html", 5); }, recipe(true, ""),
         TargetKind::Page, false},
        {"another option", [](Files&) {}, recipe(false, ""), TargetKind::Page, false},
        {"another comment", [](Files&) {}, recipe(true, "<!-- x -->\n\n"), TargetKind::Page, false},
        {"a small rule left out", [](Files&) {},
         [] {
             // The lambda is called at once, so the case gets a recipe built in place with one
             // small rule switched off.
             PageRecipe r = recipe(true, "");
             r.options.smallRulesOff = shrinkle::crunch::SmallQuotes;
             return r;
         }(),
         TargetKind::Page, false},
        {"a page asked about as a copy", [](Files&) {}, recipe(true, ""), TargetKind::Copy, false},
    };
    // Each case gets a new folder, so no change carries into the next case.
    for (const Case& c : cases) {
        Files f;
        f.write("a.html", "<p> a </p>");
        // Aged 120 seconds, the source is well past the fresh-source window that
        // AFreshSourceGetsNoRecord exercises, so a record can be made.
        f.age("a.html", 120);
        const UpToDate first(recipe(true, ""));
        f.written(first, "a.html", "out.html", TargetKind::Page);
        // Every change is measured against this baseline: a target dated exactly as its source,
        // with the size that was stamped.
        const timespec same[2] = {{0, UTIME_OMIT}, f.status("a.html").st_mtim};
        ASSERT_EQ(::utimensat(f.folder, "out.html", same, 0), 0); // as stamp() left it
        c.change(f);
        // The record asking is built from the case's recipe, not from first, so the option, header
        // and rule cases differ only in what shapes the bytes.
        EXPECT_EQ(f.holds(UpToDate(c.rerun), "a.html", "out.html", c.kind), c.holds) << c.name;
    }
}

// A copy is stamped under one recipe and asked about under another that has tabs off and a
// different header; it still holds because a copy's bytes do not depend on the page options.
TEST(UpToDate, ACopyIgnoresThePageOptions) {
    Files f;
    f.write("s.css", "a{}");
    f.age("s.css", 120);
    f.written(UpToDate(recipe(true, "")), "s.css", "out.css", TargetKind::Copy);
    EXPECT_TRUE(f.holds(UpToDate(recipe(false, "<!-- y -->\n\n")), "s.css", "out.css", TargetKind::Copy));
}

// A style sheet's bytes depend on whether the run makes sheets small (the small mode) or copies them.
TEST(UpToDate, ASheetHoldsForTheModesThatWriteItAlike) {
    // Builds a record whose recipe differs from the default only in the filter mode.
    const auto inMode = [](FilterMode mode) {
        PageRecipe r = recipe(true, "");
        r.options.mode = mode;
        return UpToDate(r);
    };
    Files f;
    f.write("s.css", "a { }");
    f.age("s.css", 120);
    // The same sheet is written as two targets, one stamped in the small mode and one in the safe
    // mode.
    f.written(inMode(FilterMode::Small), "s.css", "small.css", TargetKind::Sheet);
    f.written(inMode(FilterMode::Safe), "s.css", "safe.css", TargetKind::Sheet);
    // Each target's time is set to the source's, the baseline holds() compares against.
    for (const std::string copy : {"small.css", "safe.css"}) {
        const timespec same[2] = {{0, UTIME_OMIT}, f.status("s.css").st_mtim};
        ASSERT_EQ(::utimensat(f.folder, copy.c_str(), same, 0), 0);
    }
    EXPECT_TRUE(f.holds(inMode(FilterMode::Small), "s.css", "small.css", TargetKind::Sheet));
    // A target stamped in the small mode fails under the safe mode, and the reverse below, because
    // the two modes write a sheet differently.
    EXPECT_FALSE(f.holds(inMode(FilterMode::Safe), "s.css", "small.css", TargetKind::Sheet));
    EXPECT_FALSE(f.holds(inMode(FilterMode::Small), "s.css", "safe.css", TargetKind::Sheet));
    // The exact mode accepts the safe-mode target, both as a sheet and as a copy, so these modes
    // write a sheet alike.
    EXPECT_TRUE(f.holds(inMode(FilterMode::Exact), "s.css", "safe.css", TargetKind::Sheet));
    EXPECT_TRUE(f.holds(inMode(FilterMode::Exact), "s.css", "safe.css", TargetKind::Copy));
    // A script likewise, apart from a sheet: the small mode makes one small and not the other
    // where a rule is left out.
    EXPECT_FALSE(f.holds(inMode(FilterMode::Small), "s.css", "small.css", TargetKind::Script));
    // A script target is stamped in the small mode and dated like its source, as the sheets were.
    f.written(inMode(FilterMode::Small), "s.css", "small.js", TargetKind::Script);
    const timespec same[2] = {{0, UTIME_OMIT}, f.status("s.css").st_mtim};
    ASSERT_EQ(::utimensat(f.folder, "small.js", same, 0), 0);
    EXPECT_TRUE(f.holds(inMode(FilterMode::Small), "s.css", "small.js", TargetKind::Script));
    // For a script the small and safe modes also differ, yet the safe-mode sheet below holds when
    // asked about as a script.
    EXPECT_FALSE(f.holds(inMode(FilterMode::Safe), "s.css", "small.js", TargetKind::Script));
    EXPECT_TRUE(f.holds(inMode(FilterMode::Safe), "s.css", "safe.css", TargetKind::Script));
}

// A target stamped from a source written just now carries the source's time but is still not taken
// as up to date.
TEST(UpToDate, AFreshSourceGetsNoRecord) {
    Files f;
    f.write("a.html", "<p> a </p>"); // modified now: a second change this second could keep its time
    const UpToDate record(recipe(true, ""));
    f.written(record, "a.html", "out.html", TargetKind::Page);
    EXPECT_EQ(f.status("out.html").st_mtim.tv_nsec, f.status("a.html").st_mtim.tv_nsec); // the time, still
    EXPECT_FALSE(f.holds(record, "a.html", "out.html", TargetKind::Page));
}

TEST(UpToDate, ALinkOrAFolderAtTheTargetIsNeverUpToDate) {
    Files f;
    f.write("a.html", "<p> a </p>");
    f.age("a.html", 120);
    const UpToDate record(recipe(true, ""));
    f.written(record, "a.html", "real.html", TargetKind::Page);
    // The link and the folder sit beside the real target; the real one holds, while either of the
    // others fails even though the link points at a target that holds.
    ASSERT_EQ(::symlinkat("real.html", f.folder, "link.html"), 0);
    ASSERT_EQ(::mkdirat(f.folder, "dir.html", 0755), 0);
    EXPECT_TRUE(f.holds(record, "a.html", "real.html", TargetKind::Page));
    EXPECT_FALSE(f.holds(record, "a.html", "link.html", TargetKind::Page));
    EXPECT_FALSE(f.holds(record, "a.html", "dir.html", TargetKind::Page));
}

// A page made from what its style sheets said holds only while each of them is as it was.
TEST(UpToDate, APageWithSheetsHoldsWhileTheyStayAsTheyWere) {
    Files f;
    f.write("a.html", "<p> a </p>");
    f.age("a.html", 120);
    ::mkdirat(f.folder, "css", 0755);
    // One sheet lies in a subfolder and one beside the page, so the record must hold names with
    // and without a folder part.
    f.write("css/s.css", ".a{white-space:pre}");
    // An empty sheet is enough; writing p{} to it later changes its size.
    f.write("t.css", "");
    const UpToDate record(recipe(true, ""));
    // Restamps the page with a mark built from the named sheets; when sheetsMark() gives no value
    // the stamp receives a lone line break instead.
    const auto stampWith = [&](const std::vector<std::string>& sheets) {
        f.write("out.html", "<p>crunched</p>");
        const int fd = ::openat(f.folder, "out.html", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        record.stamp(fd, f.status("a.html"), f.status("out.html").st_size, TargetKind::Page, 0, 0,
                     UpToDate::sheetsMark(f.folder, sheets).value_or("\n"));
        ::close(fd);
    };
    // root is the folder the sheet names are looked up from; -1 is not a valid descriptor, so no
    // sheet can be checked.
    const auto holds = [&](int root) {
        long long bytes = -1;
        return record.holds(f.folder, "out.html", f.status("out.html"), f.status("a.html"), TargetKind::Page, 0,
                            bytes, root);
    };
    stampWith({"css/s.css", "t.css"});
    EXPECT_TRUE(holds(f.folder));
    EXPECT_FALSE(holds(-1)) << "the sheets cannot be looked at";
    f.write("t.css", "p{}");
    // Rewriting t.css with other bytes breaks the record until the page is stamped again.
    EXPECT_FALSE(holds(f.folder)) << "a sheet changed";
    stampWith({"css/s.css", "t.css"});
    EXPECT_TRUE(holds(f.folder));
    // Removing a sheet breaks the record just as changing one does.
    ASSERT_EQ(::unlinkat(f.folder, "t.css", 0), 0);
    EXPECT_FALSE(holds(f.folder)) << "a sheet is gone";
    // A sheet name containing a line break cannot be stored, so the lone line break is stamped and
    // the record never holds.
    stampWith({"a\nb.css"});
    EXPECT_FALSE(holds(f.folder)) << "a name that the record cannot hold";
    // With no sheets the record holds on the page and source alone.
    stampWith({});
    EXPECT_TRUE(holds(f.folder)) << "no sheets";
}

} // namespace

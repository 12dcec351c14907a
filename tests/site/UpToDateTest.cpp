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

namespace {

using shrinkle::pageloop::PageRecipe;
using shrinkle::site::UpToDate;
using shrinkle::test::TempFolder;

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
        const timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec - secondsAgo, 123456789}};
        ASSERT_EQ(::utimensat(folder, name.c_str(), times, 0), 0);
    }
    struct stat status(const std::string& name) const {
        struct stat st {};
        EXPECT_EQ(::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0) << name;
        return st;
    }
    /// Writes `target` as a run would from `source`: its bytes, then the stamp.
    void written(const UpToDate& record, const std::string& source, const std::string& target,
                 bool copy) const {
        write(target, "<p>crunched</p>");
        const int fd = ::openat(folder, target.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        record.stamp(fd, status(source), status(target).st_size, copy, 0, 0);
        ::close(fd);
    }
    bool holds(const UpToDate& record, const std::string& source, const std::string& target,
               bool copy) const {
        long long bytes = -1;
        const bool held = record.holds(folder, target, status(target), status(source), copy, 0, bytes);
        EXPECT_EQ(bytes, held ? status(target).st_size : -1);
        return held;
    }
};

PageRecipe recipe(bool tabs, const std::string& header) {
    PageRecipe r;
    r.options.tabsToSpaces = tabs;
    r.header = header;
    return r;
}

TEST(UpToDate, HoldsUntilSourceTargetOrShapeChanges) {
    struct Case {
        const char* name;
        std::function<void(Files&)> change;
        PageRecipe rerun; // the run that asks
        bool copy;        // the file is asked about as a copy
        bool holds;
    };
    const Case cases[] = {
        {"nothing changed", [](Files&) {}, recipe(true, ""), false, true},
        {"the source written, same size",
         [](Files& f) { f.write("a.html", "<p> b </p>"), f.age("a.html", 60); }, recipe(true, ""), false,
         false},
        {"the source touched", [](Files& f) { f.age("a.html", 90); }, recipe(true, ""), false, false},
        {"the target appended to",
         [](Files& f) {
             std::ofstream(f.dir / "out.html", std::ios::app) << "x";
             const timespec back[2] = {{0, UTIME_OMIT}, f.status("a.html").st_mtim};
             ::utimensat(f.folder, "out.html", back, 0);
         },
         recipe(true, ""), false, false},
        {"the target's time changed", [](Files& f) { f.age("out.html", 5); }, recipe(true, ""), false, false},
        {"another option", [](Files&) {}, recipe(false, ""), false, false},
        {"another comment", [](Files&) {}, recipe(true, "<!-- x -->\n\n"), false, false},
        {"a page asked about as a copy", [](Files&) {}, recipe(true, ""), true, false},
    };
    for (const Case& c : cases) {
        Files f;
        f.write("a.html", "<p> a </p>");
        f.age("a.html", 120);
        const UpToDate first(recipe(true, ""));
        f.written(first, "a.html", "out.html", false);
        const timespec same[2] = {{0, UTIME_OMIT}, f.status("a.html").st_mtim};
        ASSERT_EQ(::utimensat(f.folder, "out.html", same, 0), 0); // as stamp() left it
        c.change(f);
        EXPECT_EQ(f.holds(UpToDate(c.rerun), "a.html", "out.html", c.copy), c.holds) << c.name;
    }
}

TEST(UpToDate, ACopyIgnoresThePageOptions) {
    Files f;
    f.write("s.css", "a{}");
    f.age("s.css", 120);
    f.written(UpToDate(recipe(true, "")), "s.css", "out.css", true);
    EXPECT_TRUE(f.holds(UpToDate(recipe(false, "<!-- y -->\n\n")), "s.css", "out.css", true));
}

TEST(UpToDate, AFreshSourceGetsNoRecord) {
    Files f;
    f.write("a.html", "<p> a </p>"); // modified now: a second change this second could keep its time
    const UpToDate record(recipe(true, ""));
    f.written(record, "a.html", "out.html", false);
    EXPECT_EQ(f.status("out.html").st_mtim.tv_nsec, f.status("a.html").st_mtim.tv_nsec); // the time, still
    EXPECT_FALSE(f.holds(record, "a.html", "out.html", false));
}

TEST(UpToDate, ALinkOrAFolderAtTheTargetIsNeverUpToDate) {
    Files f;
    f.write("a.html", "<p> a </p>");
    f.age("a.html", 120);
    const UpToDate record(recipe(true, ""));
    f.written(record, "a.html", "real.html", false);
    ASSERT_EQ(::symlinkat("real.html", f.folder, "link.html"), 0);
    ASSERT_EQ(::mkdirat(f.folder, "dir.html", 0755), 0);
    EXPECT_TRUE(f.holds(record, "a.html", "real.html", false));
    EXPECT_FALSE(f.holds(record, "a.html", "link.html", false));
    EXPECT_FALSE(f.holds(record, "a.html", "dir.html", false));
}

} // namespace

#pragma once

// A folder of sources planned with -t into a target folder, as a site run plans it, on real files in
// a temporary folder; what the reporter says is read back line by line.

#include "Reporter.h"
#include "crunch/CrunchHeader.h"
#include "site/PageWriter.h"
#include "site/SitePlan.h"
#include "site/TargetFolders.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace shrinkle::test {

struct SourceFile {
    std::string name;
    std::string bytes;
};

/// The lines `step` writes on standard error, where the reporter says everything.
template <class Step> std::vector<std::string> saidBy(Step&& step) {
    testing::internal::CaptureStderr();
    step();
    std::istringstream text(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

class PlannedSite {
public:
    /// The files go to src/; each page gets a comment and loses its line breaks.
    explicit PlannedSite(const std::vector<SourceFile>& files) {
        std::filesystem::create_directory(dir_.path() / "src");
        for (const SourceFile& file : files)
            put(file.name, file.bytes);
        request_.targetDirectory = dir_ / "out";
        request_.inputs = {dir_ / "src"};
        request_.copyOthers = true;
        request_.encodingNotes = true;
        recipe_.header = crunch::crunchHeader("made here");
        recipe_.options.removeLineBreaks = true;
    }

    /// Writes a source dated a minute back (its folders made as needed): one changed within the last
    /// two seconds gets no record that would let a re-run leave its target alone.
    void put(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(source(name)).parent_path());
        writeFile(source(name), bytes);
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 60, 0}};
        ::utimensat(AT_FDCWD, source(name).c_str(), times, 0);
    }

    /// Plans the run and makes the target folders, as the run does before its workers start.
    void plan() {
        plan_ = site::planSite(request_, reporter_);
        site::makeTargetFolders(plan_, request_.targetDirectory, false, reporter_);
        ASSERT_EQ(reporter_.failures(), 0);
    }

    /// A fresh worker's writer, as a run (or a re-run) starts it.
    site::PageWriter& newWriter() {
        supplied_ = site::suppliedCopies(plan_);
        writer_ =
            std::make_unique<site::PageWriter>(plan_, recipe_, request_, 022, files_, reporter_, supplied_);
        return *writer_;
    }

    /// Another worker's writer, reading style sheets through `sheets` (null: a cache of its own).
    std::unique_ptr<site::PageWriter> writerWith(pageloop::SheetCache* sheets) {
        supplied_ = site::suppliedCopies(plan_);
        return std::make_unique<site::PageWriter>(plan_, recipe_, request_, 022, files_, reporter_, supplied_,
                                                  nullptr, sheets);
    }

    /// The file's place in the plan.
    std::uint32_t page(const std::string& name) const {
        std::string path;
        for (std::uint32_t i = 0; i < plan_.size(); ++i) {
            plan_.source(i, path);
            if (path == source(name))
                return i;
        }
        ADD_FAILURE() << name << " is not in the plan";
        return 0;
    }

    std::string source(const std::string& name) const { return dir_ / ("src/" + name); }
    std::string target(const std::string& name) const { return dir_ / ("out/" + name); }
    /// What stands in the target folder: the targets and any working file left behind.
    std::set<std::string> targets() const { return namesIn(dir_.path() / "out"); }

    site::SiteRequest& request() { return request_; }
    const pageloop::PageRecipe& recipe() const { return recipe_; }
    pageloop::PageRecipe& recipe() { return recipe_; }
    cli::Reporter& reporter() { return reporter_; }

private:
    TempFolder dir_;
    site::SiteRequest request_;
    pageloop::PageRecipe recipe_;
    cli::Reporter reporter_{"shrinkle-crunch"};
    site::Plan plan_;
    site::WorkerFiles files_;
    std::unordered_set<std::string> supplied_;
    std::unique_ptr<site::PageWriter> writer_;
};

/// Whether any name is a working file's.
inline bool anyWorkingFile(const std::set<std::string>& names) {
    for (const std::string& name : names)
        if (name.starts_with(platform::workingFilePrefix))
            return true;
    return false;
}

} // namespace shrinkle::test

#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace shrinkle::site {

/// The file a run's report goes to, as the walk needs it: the report is never taken as a page or a
/// file to copy, and no file of the run is written in its place.
class ReportPlace {
public:
    /// `path` as given; empty when the run writes no report to a file.
    explicit ReportPlace(const std::string& path);

    /// Whether `path` names the report: the same path once made absolute and normal, or the file
    /// the report was when the run started (through a link too).
    bool is(const std::string& path) const;
    /// Whether `name` in the open folder `folder` is the file the report was when the run started.
    bool isAt(int folder, const char* name) const;
    /// Whether `st` is the file the report was when the run started.
    bool is(const struct stat& st) const;

private:
    std::string normal_; ///< absolute and normal; empty for no report
    std::string name_;   ///< its last name: a path with another one is never the report
    bool exists_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace shrinkle::site

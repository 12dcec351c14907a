#pragma once

#include <string>
#include <vector>

namespace shrinkle::site {

class Reporter;

/// One page to crunch.
struct Page {
    std::string source; ///< opened for reading and named in messages about reading
    std::string target; ///< where the crunched page goes, named in messages about writing
};

/// What a site run asks for.
struct SiteRequest {
    bool inPlace = false;
    std::string targetDirectory;       ///< with inPlace false
    std::vector<std::string> inputs;   ///< files and folders, as given
    std::vector<std::string> patterns; ///< page name patterns; empty for the default ones
};

/// The walk's result: every page once, in the order of the INPUTs and, below a folder, by name.
struct Plan {
    std::vector<Page> pages;
    /// Target folders that must exist, relative to the target folder, parents before children.
    std::vector<std::string> folders;
    /// Set when the request cannot work as asked (the target folder is one of the INPUT folders).
    std::string usageError;
};

/// The page patterns of the window's open dialog, matched against file names with letter case
/// ignored.
const std::vector<std::string>& defaultPatterns();

/// Walks the INPUTs. A folder is walked recursively, taking the files whose names match the
/// patterns; an INPUT file is always a page. The walk never enters the target folder, never
/// follows a symbolic link to a folder and skips hidden files and folders (names beginning with a
/// dot). A link to a file is a page with -t (its contents are read through it) and skipped with -i
/// (crunching it would change a file that may lie outside the folder). A page reached twice is
/// planned once; two different pages for the same target are a failure of the second. INPUTs and
/// folders that cannot be read are reported and left out.
Plan planSite(const SiteRequest& request, Reporter& reporter);

/// `folder` + "/" + `name`, without doubling a slash the folder already ends with.
std::string joinPath(const std::string& folder, const std::string& name);

} // namespace shrinkle::site

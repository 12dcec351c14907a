/*
 * Decides, per directory entry, whether it is a page and whether --exclude leaves it out. A page
 * is any name matching one of the page patterns, case ignored. An exclusion is tested on the path
 * under the walked folder and, unless anchored, on the bare name. `excluded` reuses `path_` and
 * `pattern_` between calls, so one WalkRules must not be used from two walks at once.
 */
#include "site/WalkRules.h"

#include "site/SitePlan.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace shrinkle::site {

namespace {

/// Whether `name` in the open folder `at` is a folder (not a link to one).
bool isFolder(int at, const char* name, unsigned char type) {
    // A dirent type other than DT_UNKNOWN settles it; a symbolic link reports DT_LNK and so is not
    // a folder.
    if (type != DT_UNKNOWN)
        return type == DT_DIR;
    struct stat st {};
    // A failed fstatat, such as for an entry removed since it was read, counts as not a folder.
    return ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// With no page patterns in the request, the default patterns apply.
WalkRules::WalkRules(const SiteRequest& request)
    : patterns_(request.patterns.empty() ? defaultPatterns() : request.patterns),
      excludes_(request.excludes) {}

bool WalkRules::isPage(const std::string& name) const {
    return std::any_of(patterns_.begin(), patterns_.end(), [&](const std::string& pattern) {
        return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
    });
}

bool WalkRules::isVersionControl(std::string_view name) {
    return name == ".git" || name == ".hg" || name == ".svn" || name == ".bzr";
}

bool WalkRules::excluded(int at, const std::string& relative, std::string_view name, unsigned char type) {
    if (excludes_.empty())
        return false;
    // `path_` becomes "relative/name", or just the name at the top level.
    path_.assign(relative);
    if (!path_.empty())
        path_ += '/';
    path_.append(name);
    // `bare` is the tail of `path_`, so it ends where `path_` ends and its data() can be passed to
    // fnmatch as a C string.
    const std::string_view bare = std::string_view(path_).substr(path_.size() - name.size());
    // Three states: -1 not yet looked up, then 0 or 1, so the folder lookup runs at most once per
    // name.
    int folder = -1; // not asked yet
    for (const std::string& given : excludes_) {
        std::string_view pattern = given;
        // A leading slash ties the pattern to the walked folder, as in rsync: the path only.
        const bool anchored = pattern.size() > 1 && pattern.front() == '/';
        if (anchored)
            pattern.remove_prefix(1);
        const bool foldersOnly = pattern.size() > 1 && pattern.back() == '/';
        if (foldersOnly) {
            if (folder < 0)
                folder = isFolder(at, bare.data(), type);
            if (!folder)
                continue;
            pattern.remove_suffix(1);
        }
        pattern_.assign(pattern);
        if (::fnmatch(pattern_.c_str(), path_.c_str(), FNM_PATHNAME) == 0 ||
            (!anchored && ::fnmatch(pattern_.c_str(), bare.data(), FNM_PATHNAME) == 0))
            return true;
    }
    return false;
}

} // namespace shrinkle::site

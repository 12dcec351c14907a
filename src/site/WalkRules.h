#pragma once

#include "site/SiteRequest.h"

#include <string>
#include <string_view>
#include <vector>

namespace shrinkle::site {

/// Which names a walk takes, as the request sets them: the page patterns and --exclude. The walk of
/// the INPUTs and the clean-up of the target folder (--delete) both go by them.
class WalkRules {
public:
    explicit WalkRules(const SiteRequest& request);

    /// Whether the file name matches a page pattern, letter case ignored.
    bool isPage(const std::string& name) const;

    /// A repository's history (and a `.git` file pointing at one) is never deployed: an exposed
    /// `.git` gives away the whole source.
    static bool isVersionControl(std::string_view name);

    /// Whether --exclude leaves out `name` in the folder `relative`: a pattern matches the path
    /// below the walked folder (`*` stops at a slash, as in rsync and .gitignore) or the bare name;
    /// one starting with a slash matches the path only, one ending in a slash folders only. `type` (a
    /// dirent type) may be DT_UNKNOWN: then `at`, the open folder, is asked.
    bool excluded(int at, const std::string& relative, std::string_view name, unsigned char type);

private:
    const std::vector<std::string>& patterns_;
    const std::vector<std::string>& excludes_;
    std::string path_; // kept so that their room is reused
    std::string pattern_;
};

} // namespace shrinkle::site

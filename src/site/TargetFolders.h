#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace shrinkle::site {

class Plan;
class SiteReport;

/// The target folder and the folders below it that pages go to, as a run found them (relative
/// paths, "" for the target folder itself).
struct TargetFolders {
    /// Folders below which nothing can be written, each reported once: the reporter's number of the
    /// failure that says why (a folder below one that failed has that one's).
    std::unordered_map<std::string, std::size_t> bad;
    /// Folders that do not exist yet: only a dry run leaves them so.
    std::unordered_set<std::string> absent;
    /// Folders this run made: they hold no target and no copy from an earlier run.
    std::unordered_set<std::string> made;
};

/// Makes the target folder `target` and the folders below it that pages go to, each in the one
/// above without following a link; a folder that cannot be had is reported. The working files a
/// killed run left in a folder that was there already are removed. With `dryRun`, makes and removes
/// nothing but reports what the run would.
TargetFolders makeTargetFolders(const Plan& plan, const std::string& target, bool dryRun,
                                SiteReport& reporter);

} // namespace shrinkle::site

#pragma once

#include <string>
#include <unordered_set>

namespace shrinkle::site {

class Plan;
class Reporter;

/// The target folders (as relative paths, "" for the target folder itself) this run made, and those
/// below which nothing can be written.
struct TargetFolders {
    std::unordered_set<std::string> fresh;
    std::unordered_set<std::string> bad;
};

/// Makes the target folder `target` and the folders below it that pages go to; a folder that
/// cannot be had is reported. Only the target folder as named may be a link.
TargetFolders makeTargetFolders(const Plan& plan, const std::string& target, Reporter& reporter);

} // namespace shrinkle::site

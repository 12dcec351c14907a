#pragma once

#include <string>
#include <unordered_set>

namespace shrinkle::site {

class Plan;
class Reporter;

/// Makes the target folder `target` and the folders below it that pages go to, each in the one
/// above without following a link; a folder that cannot be had is reported. Returns the folders
/// below which nothing can be written (as relative paths, "" for the target folder itself).
std::unordered_set<std::string> makeTargetFolders(const Plan& plan, const std::string& target,
                                                  Reporter& reporter);

} // namespace shrinkle::site

#pragma once

#include "site/FileCrunch.h"
#include "site/SitePlan.h"

namespace shrinkle::site {

struct RunOptions {
    bool inPlace = false;
    std::string targetDirectory; ///< with inPlace false
    int jobs = 1;
    bool showProgress = false; ///< keep a progress line on standard error (a terminal)
};

/// Crunches every page of `plan` on `options.jobs` workers. Each page goes to a working file
/// beside its target; a batch of them is made durable together (one syncfs per file system), then
/// each is renamed into place and the folders are synced, so every target is always its old or its
/// new self. A page that fails is reported by name and the others are still done. SIGINT, SIGTERM,
/// SIGHUP and SIGQUIT (unless ignored when the run starts) remove every working file and end the
/// process by that signal. Throws FileError or std::bad_alloc only before any page is written.
void runSite(const Plan& plan, const PageRecipe& recipe, const RunOptions& options, Reporter& reporter);

} // namespace shrinkle::site

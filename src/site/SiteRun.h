#pragma once

#include "pageloop/PageRecipe.h"
#include "site/RunRecord.h"
#include "site/SitePlan.h"

namespace shrinkle::site {

/// Crunches every page of `plan` on `request.jobs` workers. Each page goes to a working file
/// beside its target; a batch of them is made durable together (one syncfs per file system), then
/// each is renamed into place and the folders are synced, so every target is always its old or its
/// new self. A page that fails is reported by name and the others are still done. SIGINT, SIGTERM,
/// SIGHUP and SIGQUIT (unless ignored when the run starts) remove every working file and end the
/// process by that signal. Throws FileError or std::bad_alloc only before any page is written.
/// With `request.dryRun`, makes every check the run would make, reports the same failures, lists
/// on standard output each file that would be written, and writes and removes nothing.
/// With `record`, what became of each file of the plan is kept there (see RunRecord).
void runSite(const Plan& plan, const pageloop::PageRecipe& recipe, const SiteRequest& request,
             SiteReport& reporter, RunRecord* record = nullptr);

} // namespace shrinkle::site

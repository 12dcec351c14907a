#pragma once

#include "site/RunRecord.h"
#include "site/SitePlan.h"
#include "site/SiteRequest.h"

#include <cstddef>
#include <cstdio>
#include <functional>

namespace shrinkle::site {

class SiteReport;

/// --delete: removes from the target folder each file, link and folder that no INPUT provides, as
/// `rsync --delete` does after a transfer. What the walk would leave out is kept: version-control
/// folders (a deploy folder may be a checkout), what --exclude matches (by the path below the
/// target folder), the program's working files and the run's report; with --pages-only, every file that is
/// not a page. Folders are opened one in the other without following a link, so nothing outside the target
/// folder is reached; a link is removed, never followed. After a run with any failure nothing is removed: a
/// file that could not be read would look like one no INPUT provides. With `listing` (a dry run), writes
/// "deleting PATH" there for each and removes nothing. `tick` is called for each entry looked at (to answer
/// an interrupt). With `record`, each is kept in its list of deletions. Returns how many files and folders
/// went (or would go).
std::size_t deleteUnprovided(const Plan& plan, const SiteRequest& request, SiteReport& reporter,
                             std::FILE* listing, const std::function<void()>& tick, RunRecord* record);

} // namespace shrinkle::site

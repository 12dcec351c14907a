#pragma once

#include "site/Precompress.h"

#include <string>
#include <vector>

namespace shrinkle::site {

/// What a site run asks for: where its pages come from, where they go, and how it runs.
struct SiteRequest {
    bool inPlace = false;
    std::string targetDirectory;       ///< with inPlace false
    std::vector<std::string> inputs;   ///< files and folders, as given
    std::vector<std::string> patterns; ///< page name patterns; empty for the default ones
    std::vector<std::string> excludes; ///< --exclude: left out when matching the path or the name
    bool copyOthers = false;           ///< with -t: copy the files that are not pages as they are
    bool parents = false;              ///< with -t: keep the folders each INPUT is named with below DIR
    bool rewriteAll = false;           ///< with -t: write every target, up to date or not
    bool deleteUnprovided = false;     ///< with -t: remove from DIR what no INPUT provides
    int jobs = 1;                      ///< pages crunched at a time
    bool showProgress = false;         ///< keep a progress line on standard error (a terminal)
    bool showTotals = false;           ///< end with a totals line on standard error
    bool dryRun = false;               ///< check and list what would be written; write and remove nothing
    bool encodingNotes = false;        ///< name each page whose encoding a browser would guess
    std::vector<Precompression> precompress; ///< copies beside each page and text file, in these encodings
    std::string report; ///< the file the run's report goes to, if any: never a page or a copy
};

} // namespace shrinkle::site

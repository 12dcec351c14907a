#pragma once

#include "pageloop/RunReport.h"
#include "site/Precompress.h"

#include <cstddef>

namespace shrinkle::site {

/// What a site run has done, for its progress and totals lines.
struct Tally {
    std::size_t done = 0;         ///< files finished: written, copied or failed
    std::size_t pages = 0;        ///< the pages written
    std::size_t copies = 0;       ///< the other files copied
    std::size_t failedPages = 0;  ///< pages not written, whenever that was found
    std::size_t failedCopies = 0; ///< other files not copied
    std::size_t upToDate = 0;     ///< files left as they were, being up to date
    std::size_t deleted = 0;      ///< files and folders removed from the target folder (--delete)
    std::size_t totalFiles = 0;   ///< every file of the run
    bool copying = false;         ///< whether the run copies other files (then the line counts files)
    long long bytesIn = 0;        ///< of the pages written, as read
    long long bytesOut = 0;       ///< of the pages written, crunched
    long long copiedBytes = 0;
    long long totalBytes = -1;                     ///< of every file as found by the walk; -1 when not known
    std::size_t compressed[encodingCount] = {};    ///< pre-compressed copies written, by Encoding
    long long compressedSaved[encodingCount] = {}; ///< what they save on the files they were made of
    double seconds = 0;
};

/// Where a site run tells what went wrong and how far it has got: the page loop's report, and the
/// run's progress and totals, which the command line shows as lines on a terminal.
class SiteReport : public pageloop::RunReport {
public:
    /// How far the run has got, in place of what was shown before.
    virtual void progress(const Tally& tally) = 0;
    /// Takes the progress away.
    virtual void clearProgress() = 0;
    /// What the run has done, once it is done.
    virtual void totals(const Tally& tally) = 0;

protected:
    ~SiteReport() = default;
};

} // namespace shrinkle::site

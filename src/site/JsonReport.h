#pragma once

#include "pageloop/FileCrunch.h"
#include "site/RunRecord.h"
#include "site/SitePlan.h"

#include <string>
#include <string_view>
#include <vector>

namespace shrinkle::site {

class SiteReport;

/// Appends `text` to `json` as a JSON string, quotes included. Valid UTF-8 passes as it is but for
/// `"`, `\` and the controls below U+0020, which are escaped. A name is bytes and need not be UTF-8:
/// each byte that is not part of a valid UTF-8 sequence is written as the lone surrogate \udcXX
/// (U+DC80 + the byte - 0x80), as Python's surrogateescape reads it, so nothing is lost:
/// os.fsencode() of the string gives back the bytes.
void appendJsonString(std::string& json, std::string_view text);

/// The run as its report describes it, besides its files.
struct ReportSummary {
    bool inPlace = false;
    bool dryRun = false;
    double seconds = 0; ///< from the start of the walk to the report
    int exitStatus = 0;
};

/// Writes the report of a run to `file`: each file of `plan` in the plan's order, with what became
/// of it in `record`, and each file the walk could not plan where the walk met it; the failures
/// about no one file (of `failures`, the reporter's kept ones, those no file names); the totals.
/// A path gets a working file beside it, made durable and renamed into place, so that a killed run
/// leaves the old report or none; a descriptor, a device or a pipe is written directly. The text is
/// written in pieces, so that it costs little memory however large the site. A failure is reported
/// about `file` and returns false.
bool writeReport(const pageloop::Endpoint& file, const Plan& plan, const RunRecord& record,
                 const std::vector<std::string>& failures, const ReportSummary& summary,
                 SiteReport& reporter);

} // namespace shrinkle::site

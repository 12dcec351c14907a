/*
 * Builds the run's JSON report and writes it through an OutputFile in pieces. ReportWriter keeps
 * the unwritten text in `json_` and hands it on once it reaches 64 KiB. Calls must go in the order
 * start, then file once per line, then finish, because start opens the object and the files array
 * that finish closes. The totals are counted as each line is added, and `named_` records which
 * failures some line already gave, so finish lists only the others. writeReport goes through the
 * record in plan order and slips each unplanned entry in at its `before` index.
 */
#include "site/JsonReport.h"

#include "platform/OutputFile.h"
#include "site/SiteReport.h"

#include <cstdio>
#include <limits>

namespace shrinkle::site {

namespace {

constexpr char hex[] = "0123456789abcdef";

/// The length of the valid UTF-8 sequence (RFC 3629: no overlong form, no surrogate, nothing above
/// U+10FFFF) that `text` starts with, or 0 when it starts with none.
std::size_t utf8Sequence(std::string_view text) {
    // Past the end this gives 0, so a sequence cut short fails the range and tail tests and yields
    // 0 instead of reading beyond `text`.
    const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const auto tail = [&](std::size_t i) { return at(i) >= 0x80 && at(i) <= 0xbf; };
    const unsigned lead = at(0);
    // The leads 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xc2 && lead <= 0xdf)
        return tail(1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        // After 0xe0 the second byte must be at least 0xa0, which rules out overlong forms; after
        // 0xed it must be at most 0x9f, which rules out the surrogates U+D800 to U+DFFF.
        const unsigned low = lead == 0xe0 ? 0xa0 : 0x80;
        const unsigned high = lead == 0xed ? 0x9f : 0xbf;
        return at(1) >= low && at(1) <= high && tail(2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        // After 0xf0 the second byte must be at least 0x90, which rules out overlong forms; after
        // 0xf4 it must be at most 0x8f, which rules out anything above U+10FFFF. Leads above 0xf4
        // reach the final return and give 0.
        const unsigned low = lead == 0xf0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xf4 ? 0x8f : 0xbf;
        return at(1) >= low && at(1) <= high && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

/// A size, or null when not known.
void appendSize(std::string& json, long long bytes) {
    // Any negative value counts as unknown; writeReport passes -1 for files it could not plan.
    json += bytes < 0 ? "null" : std::to_string(bytes);
}

// None falls through to "failed" along with Failed, but writeReport skips outcomes whose action is
// None before they get here.
const char* actionName(RunRecord::Action action) {
    switch (action) {
    case RunRecord::Action::Crunched:
        return "crunched";
    case RunRecord::Action::Copied:
        return "copied";
    case RunRecord::Action::Skipped:
        return "skipped";
    case RunRecord::Action::Failed:
    case RunRecord::Action::None:
        break;
    }
    return "failed";
}

/// The report's text, handed to `out` a piece at a time.
class ReportWriter {
public:
    // `named_` has one false flag per failure. `failures` is held by reference, so that vector
    // must outlive the writer.
    ReportWriter(platform::OutputFile& out, const std::vector<std::string>& failures)
        : out_(out), failures_(failures), named_(failures.size(), false) {}

    void start(const ReportSummary& summary) {
        json_ += "{\n \"report\": \"shrinkle-crunch\", \"version\": 1, \"mode\": ";
        json_ += summary.inPlace ? "\"in-place\"" : "\"target-directory\"";
        json_ += summary.dryRun ? ", \"dry_run\": true,\n" : ", \"dry_run\": false,\n";
        json_ += " \"files\": [";
    }

    /// One file's line; `failure` is the reporter's number (noFailure for none).
    void file(std::string_view source, std::string_view target, bool copy, RunRecord::Action action,
              long long sourceBytes, long long targetBytes, std::size_t failure,
              const RunRecord::CopySizes& compressed = RunRecord::noCopies) {
        // `first_` keeps the comma off the first line, so the array stays valid JSON.
        json_ += first_ ? "\n" : ",\n";
        first_ = false;
        json_ += "  {\"source\": ";
        appendJsonString(json_, source);
        json_ += ", \"target\": ";
        appendJsonString(json_, target);
        json_ += copy ? ", \"kind\": \"other\"" : ", \"kind\": \"page\"";
        json_ += ", \"action\": \"";
        json_ += actionName(action);
        json_ += "\", \"source_size\": ";
        appendSize(json_, sourceBytes);
        json_ += ", \"target_size\": ";
        appendSize(json_, targetBytes);
        json_ += ", \"message\": ";
        // An index past the end (noFailure) gives null. A failure named by two lines just sets its
        // flag again.
        if (failure < failures_.size()) {
            appendJsonString(json_, failures_[failure]);
            named_[failure] = true;
        } else {
            json_ += "null";
        }
        // The compressed sizes go after "message" inside the same object, just before its closing
        // brace.
        appendCompressed(json_, compressed, targetBytes);
        json_ += '}';
        count(copy, action, sourceBytes, targetBytes);
        // The text is flushed only between whole lines, so a piece can run past 64 KiB by up to
        // one line.
        if (json_.size() >= piece)
            flush();
    }

    /// The end: what --delete removed, the failures no file named, the totals.
    void finish(const ReportSummary& summary, const std::vector<std::string>& deleted) {
        json_ += "\n ],\n \"deleted\": [";
        for (std::size_t i = 0; i < deleted.size(); ++i) {
            json_ += i == 0 ? "\n  " : ",\n  ";
            appendJsonString(json_, deleted[i]);
            if (json_.size() >= piece)
                flush();
        }
        // An empty list comes out as "[]" on one line; otherwise the closing bracket goes on its
        // own line.
        json_ += deleted.empty() ? "],\n" : "\n ],\n";
        json_ += " \"failures\": [";
        bool first = true;
        // Only the failures that no file's line carried are listed here, so each failure appears
        // once in the report.
        for (std::size_t i = 0; i < failures_.size(); ++i) {
            if (named_[i])
                continue;
            json_ += first ? "\n  " : ",\n  ";
            first = false;
            appendJsonString(json_, failures_[i]);
        }
        json_ += first ? "],\n" : "\n ],\n";
        char seconds[32];
        // For example, 1.5 seconds is written as "1.500".
        std::snprintf(seconds, sizeof seconds, "%.3f", summary.seconds);
        // A dry run reads no page whole: its sizes are not known.
        const auto bytes = [&](long long sum) { return summary.dryRun ? "null" : std::to_string(sum); };
        json_ += " \"totals\": {\"pages\": " + std::to_string(pages_) +
                 ", \"copies\": " + std::to_string(copies_) +
                 ", \"failed_pages\": " + std::to_string(failedPages_) +
                 ", \"failed_copies\": " + std::to_string(failedCopies_) +
                 ", \"up_to_date\": " + std::to_string(upToDate_) +
                 ", \"deleted\": " + std::to_string(deleted.size()) + ", \"bytes_in\": " + bytes(bytesIn_) +
                 ", \"bytes_out\": " + bytes(bytesOut_) + ", \"copied_bytes\": " + bytes(copiedBytes_);
        json_ += ", \"precompressed\": {";
        bool firstEncoding = true;
        // Encodings with no copied files are left out, so a run without any gives "precompressed":
        // {}.
        for (std::size_t e = 0; e < encodingCount; ++e) {
            if (compressedFiles_[e] == 0)
                continue;
            json_ += firstEncoding ? "\"" : ", \"";
            firstEncoding = false;
            json_ += encodingName(static_cast<Encoding>(e));
            json_ += "\": {\"files\": " + std::to_string(compressedFiles_[e]) +
                     ", \"bytes\": " + std::to_string(compressedBytes_[e]) +
                     ", \"saved\": " + std::to_string(compressedSaved_[e]) + "}";
        }
        json_ += std::string("}, \"seconds\": ") + seconds +
                 ", \"exit_status\": " + std::to_string(summary.exitStatus) + "}\n}\n";
        // This last flush writes whatever is left, whatever its size.
        flush();
    }

private:
    static constexpr std::size_t piece = 64 * 1024;

    /// A file's pre-compressed copies, `"precompressed": {"gzip": 1234, "br": 1100}`, when it has any,
    /// counted for the totals with what each saves on the file's `targetBytes`.
    void appendCompressed(std::string& json, const RunRecord::CopySizes& compressed, long long targetBytes) {
        bool first = true;
        for (std::size_t e = 0; e < encodingCount; ++e) {
            // A negative size means the file has no copy in that encoding.
            if (compressed[e] < 0)
                continue;
            json += first ? ", \"precompressed\": {\"" : ", \"";
            first = false;
            json += encodingName(static_cast<Encoding>(e));
            json += "\": " + std::to_string(compressed[e]);
            ++compressedFiles_[e];
            compressedBytes_[e] += compressed[e];
            // For example, a 1000-byte target with a 400-byte gzip copy saves 600. A copy larger
            // than its target makes the saving negative.
            compressedSaved_[e] += targetBytes - compressed[e];
        }
        if (!first)
            json += '}';
    }

    void count(bool copy, RunRecord::Action action, long long sourceBytes, long long targetBytes) {
        // Failed and skipped files add no bytes; a skipped file counts as up to date.
        if (action == RunRecord::Action::Failed) {
            ++(copy ? failedCopies_ : failedPages_);
        } else if (action == RunRecord::Action::Skipped) {
            ++upToDate_;
        } else if (copy) {
            ++copies_;
            // An unknown (negative) size adds nothing to the byte totals.
            copiedBytes_ += targetBytes > 0 ? targetBytes : 0;
        } else {
            ++pages_;
            bytesIn_ += sourceBytes > 0 ? sourceBytes : 0;
            bytesOut_ += targetBytes > 0 ? targetBytes : 0;
        }
    }

    void flush() {
        out_.write(json_.data(), json_.size());
        json_.clear();
    }

    platform::OutputFile& out_;
    const std::vector<std::string>& failures_;
    std::vector<bool> named_; // the failures a file's line gives
    std::string json_;
    bool first_ = true;
    std::size_t pages_ = 0;
    std::size_t copies_ = 0;
    std::size_t failedPages_ = 0;
    std::size_t failedCopies_ = 0;
    std::size_t upToDate_ = 0;
    long long bytesIn_ = 0;
    long long bytesOut_ = 0;
    long long copiedBytes_ = 0;
    std::size_t compressedFiles_[encodingCount] = {};
    long long compressedBytes_[encodingCount] = {};
    long long compressedSaved_[encodingCount] = {};
};

} // namespace

void appendJsonString(std::string& json, std::string_view text) {
    json += '"';
    for (std::size_t i = 0; i < text.size();) {
        // A byte of 0x80 or above either passes inside a whole valid sequence or is escaped on its
        // own.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            if (const std::size_t length = utf8Sequence(text.substr(i))) {
                json.append(text.substr(i, length));
                i += length;
            } else {
                json += {'\\', 'u', 'd', 'c', hex[byte >> 4], hex[byte & 15]};
                ++i;
            }
            continue;
        }
        switch (byte) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\r':
            json += "\\r";
            break;
        case '\t':
            json += "\\t";
            break;
        default:
            if (byte < 0x20)
                json += {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 15]};
            else
                json += static_cast<char>(byte);
        }
        ++i;
    }
    json += '"';
}

bool writeReport(const pageloop::Endpoint& file, const Plan& plan, const RunRecord& record,
                 const std::vector<std::string>& failures, const ReportSummary& summary,
                 SiteReport& reporter) {
    return reporter.attempt(file.name, [&] {
        // A closed descriptor fails here with EBADF, before any OutputFile is made on its number.
        if (file.descriptor >= 0)
            requireOpen(file);
        platform::OutputFile out = file.descriptor >= 0
                                       ? platform::OutputFile::borrow(file.descriptor, file.name)
                                       : platform::OutputFile::create(file.name);
        ReportWriter writer(out, failures);
        writer.start(summary);
        // `source` and `target` are reused buffers, filled by the plan for each page.
        std::string source;
        std::string target;
        // The iterator only moves forward across calls. Each unplanned entry is written at the
        // first page index that is at least its `before`, in the order the list holds the entries.
        auto unplanned = plan.unplanned.begin();
        const auto unplannedBefore = [&](std::size_t page) {
            for (; unplanned != plan.unplanned.end() && unplanned->before <= page; ++unplanned)
                writer.file(unplanned->source, unplanned->target, unplanned->copy, RunRecord::Action::Failed,
                            -1, -1, unplanned->failure);
        };
        for (std::size_t page = 0; page < record.size(); ++page) {
            unplannedBefore(page);
            const RunRecord::Outcome& outcome = record[page];
            if (outcome.action == RunRecord::Action::None)
                continue;
            plan.source(page, source);
            plan.target(page, target);
            writer.file(source, target, plan.copied(page), outcome.action, outcome.sourceBytes,
                        outcome.targetBytes, outcome.failure, record.copies(page));
        }
        // Passing the largest index writes every unplanned entry that was met after the last
        // planned page.
        unplannedBefore(std::numeric_limits<std::size_t>::max());
        writer.finish(summary, record.deleted);
        // The file is closed before the commit, in the same order crunchFile uses.
        out.close();
        out.commit();
    });
}

} // namespace shrinkle::site

#pragma once

#include "platform/FileError.h"
#include "site/SiteReport.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace shrinkle::cli {

using site::Tally;

/// What went wrong, in the words `cp` and `rm` use ("No such file or directory", "Too many levels
/// of symbolic links", "Read-only file"), with a hint where one helps: `err` is an errno value or a
/// platform::cause.
std::string plainReason(int err);

/// "5,000 pages, 161.2 MB → 148.0 MB (−8.2%), 0.3 s", with the copies when there are any, the
/// files left up to date, those deleted, the pages and copies that failed, each counted where it belongs,
/// and the pre-compressed copies written in each encoding with the bytes they save
/// ("1,200 .gz −3.1 MB, 1,180 .br −3.5 MB").
/// With `ascii`, "->" and "-" stand for the arrow and the minus sign, for a log read under a locale that is
/// not UTF-8.
std::string totalsLine(const Tally& tally, bool ascii = false);

/// The live line, at most `width` - 1 columns, so that a terminal never wraps it: what is left out
/// first is the rate, then the bytes. The time left is estimated by bytes when the total is known.
std::string progressLine(const Tally& tally, std::size_t width);

/// The width of the terminal on standard error; 80 when it does not say.
std::size_t terminalWidth();

/// Says on standard error what went wrong with which file, "shrinkle-crunch: docs/a.html: File not
/// found", from any thread, and keeps a live progress line on a terminal out of the way.
class Reporter final : public site::SiteReport {
public:
    explicit Reporter(std::string programName) : programName_(std::move(programName)) {}

    void fail(const std::string& file, const std::string& reason) override;
    void fail(const std::string& file, const platform::FileError& error) override;
    void failErrno(const std::string& file, int err, std::string_view consequence = {}) override;
    /// "shrinkle-crunch: `text`".
    void failRun(const std::string& text) override;
    void failNumber(const std::string& file, int number) override;
    void note(const std::string& file, const std::string& text) override;
    int failures() const override { return failures_; }
    /// The place in keptFailures() of the last failure that the calling thread reported since it
    /// last asked, or noFailure.
    std::size_t takeLastFailure() override;

    /// The progress line, as wide as the terminal allows (see progressLine()).
    void progress(const Tally& tally) override;
    void clearProgress() override { progress(std::string()); }
    /// The totals line (see totalsLine()).
    void totals(const Tally& tally) override { inform(totalsLine(tally, asciiTotals_)); }
    /// Totals with "->" and "-" for the arrow and the minus sign, for a log read under a locale
    /// that is not UTF-8.
    void setAsciiTotals(bool ascii) { asciiTotals_ = ascii; }

    /// One line that is not a failure, in place of the progress line.
    void inform(const std::string& line);
    /// Replaces the progress line (no line end); an empty line removes it.
    void progress(const std::string& line);

    /// From now on keeps the text of each failure as printed after the program's name, for the
    /// run's report.
    void keepFailures() { keeping_ = true; }
    /// The failures kept, in the order they were reported; read once no other thread reports.
    const std::vector<std::string>& keptFailures() const { return kept_; }

private:
    /// Prints one line, `shown` being its escaped text.
    void print(const std::string& shown);
    /// Counts a failure and prints its line.
    void say(const std::string& shown);

    std::string programName_;
    std::mutex mutex_;
    bool lineShown_ = false;
    std::atomic<int> failures_ = 0;
    bool keeping_ = false;
    bool asciiTotals_ = false;
    std::vector<std::string> kept_;
};

} // namespace shrinkle::cli

#pragma once

#include "platform/FileError.h"
#include "site/Precompress.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace shrinkle::site {

/// What went wrong, in the words `cp` and `rm` use ("No such file or directory", "Too many levels
/// of symbolic links", "Read-only file"), with a hint where one helps: `err` is an errno value or a
/// platform::cause.
std::string plainReason(int err);

/// `text` as one line a terminal shows as it is: each ASCII control written as \n, \r, \t or
/// \xHH, a C1 control as its two bytes (\xc2\x9b), and the line and paragraph separators and the
/// bidirectional overrides and isolates as \u2028 and so on. A line break in a file name would split
/// its message in two; the others could hide or disguise it.
std::string visible(std::string_view text);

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
class Reporter {
public:
    explicit Reporter(std::string programName) : programName_(std::move(programName)) {}

    /// One failure about `file` (the path as the user gave it or as the walk built it).
    void fail(const std::string& file, const std::string& reason);
    /// A failed file operation, told by its cause where it has one.
    void fail(const std::string& file, const platform::FileError& error);
    /// The failure of a system call on `file` that set errno `err`.
    void failErrno(const std::string& file, int err);
    /// A failure of the run as a whole, "shrinkle-crunch: `text`".
    void failRun(const std::string& text);
    /// The failure of error number `number` with no cause of its own (memory running out).
    void failNumber(const std::string& file, int number);
    /// Something about `file` worth knowing that is no failure: the run's outcome stays the same.
    void note(const std::string& file, const std::string& text);

    /// One line that is not a failure, in place of the progress line.
    void inform(const std::string& line);

    /// Runs `step` and reports what it throws: a file error about the file it names (`file` when
    /// it names none), running out of memory about `file`. Returns whether the step went through.
    template <class Step> bool attempt(const std::string& file, Step&& step) {
        try {
            std::forward<Step>(step)();
            return true;
        } catch (const platform::FileError& error) {
            fail(error.file().empty() ? file : error.file(), error);
        } catch (const std::bad_alloc&) {
            failNumber(file, platform::errnum::OutOfMemory);
        }
        return false;
    }

    /// Replaces the progress line (no line end); an empty line removes it.
    void progress(const std::string& line);

    int failures() const { return failures_; }

    /// From now on keeps the text of each failure as printed after the program's name, for the
    /// run's report.
    void keepFailures() { keeping_ = true; }
    /// The failures kept, in the order they were reported; read once no other thread reports.
    const std::vector<std::string>& keptFailures() const { return kept_; }
    /// No failure kept: see takeLastFailure().
    static constexpr std::size_t noFailure = static_cast<std::size_t>(-1);
    /// The place in keptFailures() of the last failure that the calling thread reported since it
    /// last asked, or noFailure. Asking forgets it, so that a file never takes an earlier one's.
    static std::size_t takeLastFailure();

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
    std::vector<std::string> kept_;
};

} // namespace shrinkle::site

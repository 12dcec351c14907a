#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace shrinkle::site {

/// `text` as one line a terminal shows as it is: each ASCII control written as \n, \r, \t or
/// \xHH, a C1 control as its two bytes (\xc2\x9b), and the line and paragraph separators and the
/// bidirectional overrides and isolates as \u2028 and so on. A line break in a file name would split
/// its message in two; the others could hide or disguise it.
std::string visible(std::string_view text);

/// Says on standard error what went wrong with which file, "shrinkle-crunch: docs/a.html: File not
/// found", from any thread, and keeps a live progress line on a terminal out of the way.
class Reporter {
public:
    explicit Reporter(std::string programName) : programName_(std::move(programName)) {}

    /// One failure about `file` (the path as the user gave it or as the walk built it).
    void fail(const std::string& file, const std::string& reason);
    /// A failure of the run as a whole, "shrinkle-crunch: `text`".
    void failRun(const std::string& text);
    /// The failure of file error number `number`, with the message of the error table.
    void failNumber(const std::string& file, int number);

    /// Replaces the progress line (no line end); an empty line removes it.
    void progress(const std::string& line);

    int failures() const { return failures_; }

private:
    /// Counts a failure and prints its line, `shown` being its escaped text.
    void say(const std::string& shown);

    std::string programName_;
    std::mutex mutex_;
    bool lineShown_ = false;
    std::atomic<int> failures_ = 0;
};

} // namespace shrinkle::site

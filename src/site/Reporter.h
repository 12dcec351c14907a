#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace shrinkle::site {

/// Says on standard error what went wrong with which file, "shrinkle-crunch: docs/a.html: File not
/// found", from any thread, and keeps a live progress line on a terminal out of the way.
class Reporter {
public:
    explicit Reporter(std::string programName) : programName_(std::move(programName)) {}

    /// One failure about `file` (the path as the user gave it or as the walk built it).
    void fail(const std::string& file, const std::string& reason);
    /// The failure of file error number `number`, with the message of the error table.
    void failNumber(const std::string& file, int number);
    /// Something about `file` worth knowing that is no failure: the run's outcome stays the same.
    void note(const std::string& file, const std::string& text);

    /// Replaces the progress line (no line end); an empty line removes it.
    void progress(const std::string& line);

    int failures() const { return failures_; }

private:
    void print(const std::string& file, const std::string& text);

    std::string programName_;
    std::mutex mutex_;
    bool lineShown_ = false;
    std::atomic<int> failures_ = 0;
};

} // namespace shrinkle::site

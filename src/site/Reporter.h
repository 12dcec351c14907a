#pragma once

#include "platform/FileError.h"

#include <atomic>
#include <mutex>
#include <new>
#include <string>

namespace shrinkle::site {

/// What went wrong, in the words `cp` and `rm` use ("No such file or directory", "Too many levels
/// of symbolic links", "Read-only file"), with a hint where one helps: `err` is an errno value or a
/// platform::cause.
std::string plainReason(int err);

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
    /// The failure of error number `number` with no cause of its own (memory running out).
    void failNumber(const std::string& file, int number);
    /// Something about `file` worth knowing that is no failure: the run's outcome stays the same.
    void note(const std::string& file, const std::string& text);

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

private:
    void print(const std::string& file, const std::string& text);

    std::string programName_;
    std::mutex mutex_;
    bool lineShown_ = false;
    std::atomic<int> failures_ = 0;
};

} // namespace shrinkle::site

#pragma once

#include "platform/FileError.h"

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace shrinkle::pageloop {

/// `text` as one line a terminal shows as it is: each ASCII control written as \n, \r, \t or
/// \xHH, a C1 control as its two bytes (\xc2\x9b), and the line and paragraph separators and the
/// bidirectional overrides and isolates as \u2028 and so on. A line break in a file name would split
/// its message in two; the others could hide or disguise it.
std::string visible(std::string_view text);

/// Where the page loop tells, from any thread, what went wrong with which file and what is worth
/// knowing about one: the caller implements it (the command line says each on standard error), as
/// a walker hands its errors to the program that walks.
class RunReport {
public:
    /// No failure: see takeLastFailure().
    static constexpr std::size_t noFailure = static_cast<std::size_t>(-1);

    /// One failure about `file` (the path as the user gave it or as the walk built it).
    virtual void fail(const std::string& file, const std::string& reason) = 0;
    /// A failed file operation, told by its cause where it has one.
    virtual void fail(const std::string& file, const platform::FileError& error) = 0;
    /// The failure of a system call on `file` that set errno `err` (or a platform::cause), with
    /// `consequence` after the reason (": nothing is written below it").
    virtual void failErrno(const std::string& file, int err, std::string_view consequence = {}) = 0;
    /// A failure of the run as a whole.
    virtual void failRun(const std::string& text) = 0;
    /// The failure of error number `number` with no cause of its own (memory running out).
    virtual void failNumber(const std::string& file, int number) = 0;
    /// Something about `file` worth knowing that is no failure: the run's outcome stays the same.
    virtual void note(const std::string& file, const std::string& text) = 0;
    /// The failures reported so far.
    virtual int failures() const = 0;
    /// Which failure the calling thread reported last since it last asked (an index the
    /// implementation gives meaning to), or noFailure. Asking forgets it, so that a file never takes
    /// an earlier one's.
    virtual std::size_t takeLastFailure() = 0;

    /// Runs `step` and reports what it throws: a file error about the file it names (`file` when it
    /// names none), running out of memory about `file`. Returns whether the step went through.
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

protected:
    ~RunReport() = default;
};

} // namespace shrinkle::pageloop

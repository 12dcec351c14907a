#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace shrinkle::platform {

/// Error numbers with which file and runtime operations report a failure.
namespace errnum {
constexpr int OutOfMemory = 7;
constexpr int BadFilename = 52;
constexpr int FileNotFound = 53;
constexpr int FileAlreadyOpen = 55;
constexpr int DeviceIOError = 56;
constexpr int DiskFull = 61;
constexpr int TooManyFiles = 67;
constexpr int PermissionDenied = 70;
constexpr int PathFileAccess = 75;
constexpr int PathNotFound = 76;
/// errno values with no number of their own are reported as this base plus errno, so they stay
/// distinct from every number above and can still be traced back.
constexpr int UnmappedBase = 1000;
} // namespace errnum

/// Causes of a failure that have no errno of their own.
namespace cause {
constexpr int NotRegular = -1; ///< a pipe, a device or a socket where a regular file must be
constexpr int ReadOnly = -2;   ///< a file its owner made read-only
} // namespace cause

/// A failed file operation, carrying its error number; where known, its cause (the errno behind it
/// or one of `cause`), so that the command line can say exactly what happened while the window
/// keeps its table of numbers; and, once known, the file it is about (as messages name it).
class FileError : public std::runtime_error {
public:
    FileError(int number, std::string file) : FileError(number, 0, std::move(file)) {}
    explicit FileError(int number, int cause = 0, std::string file = {});
    int number() const { return number_; }
    int cause() const { return cause_; }
    /// Empty while no one has said which file it is about.
    const std::string& file() const { return file_; }

private:
    template <class Step> friend decltype(auto) aboutFile(const std::string& file, Step&& step);
    int number_;
    int cause_;
    std::string file_;
};

/// Runs `step`; a FileError it throws that names no file yet is about `file`.
template <class Step> decltype(auto) aboutFile(const std::string& file, Step&& step) {
    try {
        return std::forward<Step>(step)();
    } catch (FileError& error) {
        if (error.file_.empty())
            error.file_ = file;
        throw;
    }
}

/// Maps errno after opening or creating `path`. ENOENT means a missing folder (76) when the folder
/// that should hold `path` is itself missing, else a missing file (53).
int errorNumberForPath(int err, const std::string& path);

/// The system's words for errno `err` ("No such file or directory").
std::string errorText(int err);

/// Maps errno after reading, writing or closing an open file.
int errorNumberForIo(int err);

/// Throws FileError for errno `err` after an operation on `path`.
[[noreturn]] void throwForPath(int err, const std::string& path);
/// Throws FileError for errno `err` after I/O on an open file.
[[noreturn]] void throwForIo(int err);
/// Throws FileError after access(W_OK) refused the existing file `path` with errno `err`: EACCES
/// there means the file is read-only.
[[noreturn]] void throwForWriteAccess(int err, const std::string& path);

} // namespace shrinkle::platform

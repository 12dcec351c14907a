#pragma once

#include "platform/UniqueFd.h"

#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace shrinkle::platform {

/// A file opened for sequential reading. Failures throw FileError with the operation's error number,
/// about the file by its path or by the name it was borrowed under.
class InputFile {
public:
    /// Opens `path`; a folder is refused with 75 rather than failing later at the first read.
    static InputFile open(const std::string& path);
    /// Opens `path` only when it is a regular file, without ever waiting for a pipe's writer or a
    /// device: anything else is refused with 75.
    static InputFile openRegular(const std::string& path);
    /// As openRegular, for `leaf` in the open folder `folder`, called `name` in errors; a link is
    /// followed only when `followLink` (else it is refused with 75).
    static InputFile openRegularAt(int folder, const std::string& leaf, bool followLink,
                                   const std::string& name);
    /// As openRegular, for `path` below the open folder `root` ('/'-separated, without "." or ".."),
    /// called `name` in errors: a path that would leave `root`, through a link or otherwise, is
    /// refused (see openBeneath).
    static InputFile openRegularBeneath(int root, const std::string& path, const std::string& name);
    /// Reads from a descriptor the caller keeps open (standard input), called `name` in errors;
    /// close() leaves it open.
    static InputFile borrow(int fd, std::string name);

    InputFile(InputFile&&) noexcept = default;
    InputFile& operator=(InputFile&&) = delete;

    /// Reads up to `size` bytes; returns 0 only at the end of the file.
    std::size_t read(char* buffer, std::size_t size);
    /// Reads up to `size` bytes from `offset` on, leaving the position read() reads from where it
    /// is; returns 0 only at the end of the file.
    std::size_t readAt(long long offset, char* buffer, std::size_t size);
    /// Hands back bytes read already (from a pipe, read ahead whole): read() returns them first.
    void unread(std::string bytes) {
        pushedBack_ = std::move(bytes);
        pushedAt_ = 0;
    }
    /// Reads the rest of the file. More than `limit` bytes, or more than memory holds, throws
    /// FileError(7, out of memory) rather than letting the file take all memory there is.
    std::string readAll(std::size_t limit);
    void close();
    /// The size of a regular file when it was opened; -1 for anything else (a pipe, a device).
    long long regularFileSize() const { return regularFileSize_; }
    int descriptor() const { return fd_; }
    /// The file's status when it was opened; all zero for a borrowed descriptor.
    const struct stat& status() const { return status_; }

private:
    InputFile(UniqueFd owned, const struct stat& status, std::string name)
        : owned_(std::move(owned)), fd_(owned_.get()), status_(status),
          regularFileSize_(S_ISREG(status.st_mode) ? status.st_size : -1), name_(std::move(name)) {}
    InputFile(int borrowed, std::string name) : fd_(borrowed), regularFileSize_(-1), name_(std::move(name)) {}
    std::size_t readSome(char* buffer, std::size_t size);

    UniqueFd owned_; // empty for a borrowed descriptor
    int fd_;
    struct stat status_ {};
    long long regularFileSize_;
    std::string name_;
    std::string pushedBack_; // see unread()
    std::size_t pushedAt_ = 0;
};

} // namespace shrinkle::platform

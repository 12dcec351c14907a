#pragma once

#include "platform/UniqueFd.h"

#include <cstddef>
#include <string>

namespace shrinkle::platform {

/// A file opened for sequential reading. Failures throw FileError with the operation's error number.
class InputFile {
public:
    /// Opens `path`; a folder is refused with 75 rather than failing later at the first read.
    static InputFile open(const std::string& path);
    /// Opens `path` only when it is a regular file, without ever waiting for a pipe's writer or a
    /// device: anything else is refused with 75.
    static InputFile openRegular(const std::string& path);
    /// Reads from a descriptor the caller keeps open (standard input); close() leaves it open.
    static InputFile borrow(int fd);

    InputFile(InputFile&&) noexcept = default;
    InputFile& operator=(InputFile&&) = delete;

    /// Reads up to `size` bytes; returns 0 only at the end of the file.
    std::size_t read(char* buffer, std::size_t size);
    /// Reads the rest of the file. More than `limit` bytes, or more than memory holds, throws
    /// FileError(7, out of memory) rather than letting the file take all memory there is.
    std::string readAll(std::size_t limit);
    void close();
    /// The open descriptor, for system calls that take it (copy_file_range, fstat).
    int descriptor() const { return fd_; }
    /// The size of a regular file when it was opened; -1 for anything else (a pipe, a device).
    long long regularFileSize() const { return regularFileSize_; }

private:
    InputFile(UniqueFd owned, long long regularFileSize)
        : owned_(std::move(owned)), fd_(owned_.get()), regularFileSize_(regularFileSize) {}
    explicit InputFile(int borrowed) : fd_(borrowed), regularFileSize_(-1) {}
    UniqueFd owned_; // empty for a borrowed descriptor
    int fd_;
    long long regularFileSize_;
};

} // namespace shrinkle::platform

#pragma once

#include <cstddef>
#include <string>

namespace shrinkle::platform {

/// A file opened for sequential reading. Failures throw FileError with the operation's error number.
class InputFile {
public:
    /// Opens `path`; a folder is refused with 75 rather than failing later at the first read.
    static InputFile open(const std::string& path);
    /// Reads from a descriptor the caller keeps open (standard input); close() leaves it open.
    static InputFile borrow(int fd);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    ~InputFile();

    /// Reads up to `size` bytes; returns 0 only at the end of the file.
    std::size_t read(char* buffer, std::size_t size);
    void close();
    /// The size of a regular file when it was opened; -1 for anything else (a pipe, a device).
    long long regularFileSize() const { return regularFileSize_; }

private:
    InputFile(int fd, bool owned, long long regularFileSize)
        : fd_(fd), owned_(owned), regularFileSize_(regularFileSize) {}
    int fd_;
    bool owned_;
    long long regularFileSize_;
};

} // namespace shrinkle::platform

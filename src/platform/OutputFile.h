#pragma once

#include "platform/UniqueFd.h"
#include "platform/WorkingFile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>

namespace shrinkle::platform {

/// The process's umask, read without changing it where Linux's /proc tells it: umask() sets a mask
/// while reading the old one, and a file another thread created in that moment would get the wrong
/// mode. Elsewhere it is read that way, so call it before starting threads that create files.
mode_t currentUmask();

/// Where crunched bytes go. For a target that is a regular file or does not exist yet, the bytes go
/// to a working file beside it (see WorkingFile), and commit() renames it over the target: the
/// target is always either its old contents or the whole new file, never a mix. A target that
/// exists but is not a regular file (a device, a pipe) is written directly. A symbolic link is
/// followed, so the file it points to is replaced and the link stays.
/// Failures throw FileError with the operation's error number, about the target as named here.
class OutputFile {
public:
    static OutputFile create(const std::string& targetPath);
    /// Writes directly to a descriptor the caller keeps open (standard output), called `name` in
    /// errors.
    static OutputFile borrow(int fd, std::string name);

    OutputFile(OutputFile&& other) noexcept = default;
    OutputFile& operator=(OutputFile&&) = delete;
    /// Closes quietly and removes an uncommitted working file.
    ~OutputFile() = default;

    void write(const char* data, std::size_t size);
    /// Flushes the data to the device and closes the file.
    void close();
    /// After close(): puts the working file in the target's place.
    void commit();

private:
    OutputFile(UniqueFd owned, std::string name)
        : owned_(std::move(owned)), fd_(owned_.get()), name_(std::move(name)) {}
    OutputFile(int borrowed, std::string name) : fd_(borrowed), name_(std::move(name)) {}
    OutputFile(UniqueFd folder, WorkingFile working, std::string name)
        : folder_(std::move(folder)), working_(std::move(working)), fd_(working_->fd()),
          name_(std::move(name)) {}
    static OutputFile createFile(const std::string& targetPath);
    void writeAll(const char* data, std::size_t size);

    UniqueFd owned_;  // a device or pipe written directly; empty for a borrowed descriptor
    UniqueFd folder_; // the target's folder, while a working file is in it
    std::optional<WorkingFile> working_;
    int fd_;
    std::string name_;
};

} // namespace shrinkle::platform

/*
 * Opens files for reading in several ways and reads them, with every system step run through
 * aboutFile with the file's path or name. Each opener opens through openFile or openBeneath, takes
 * the file's status from the open descriptor, and builds an InputFile that keeps the status and
 * the size of a regular file. read() first hands out bytes given back through unread(), then reads
 * the descriptor; readAt() reads at an offset without moving the position; readAll() builds on
 * read() under a byte limit.
 */
#include "platform/InputFile.h"

#include "platform/FileError.h"
#include "platform/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace shrinkle::platform {

namespace {

/// Opens `path` in `folder` with `flags` and fills `st`; a folder is refused with 75.
UniqueFd openFile(int folder, const std::string& path, int flags, struct stat& st) {
    UniqueFd fd(::openat(folder, path.c_str(), flags | O_CLOEXEC));
    if (fd.get() < 0) {
        // With O_NOFOLLOW a link as the last name makes openat fail with ELOOP, which is reported
        // as a refused path rather than an I/O failure.
        if (errno == ELOOP && (flags & O_NOFOLLOW) != 0)
            throw FileError(errnum::PathFileAccess, ELOOP);
        // A path relative to the current folder is reported with throwForPath and the path; a leaf
        // in another open folder goes to throwForIo.
        if (folder == AT_FDCWD)
            throwForPath(errno, path);
        throwForIo(errno);
    }
    // The status comes from the descriptor, not the path, so it describes the very file that was
    // opened.
    if (::fstat(fd.get(), &st) != 0)
        throwForIo(errno);
    if (S_ISDIR(st.st_mode))
        throw FileError(errnum::PathFileAccess, EISDIR);
    return fd;
}

} // namespace

InputFile InputFile::open(const std::string& path) {
    struct stat st {};
    // `st` is filled inside the lambda, so it is only valid once aboutFile has returned.
    UniqueFd fd = aboutFile(path, [&] { return openFile(AT_FDCWD, path, O_RDONLY, st); });
    // The read-ahead hint goes to regular files only, and its result is ignored because it is only
    // advice.
    if (S_ISREG(st.st_mode))
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return InputFile(std::move(fd), st, path);
}

InputFile InputFile::openRegular(const std::string& path) {
    return openRegularAt(AT_FDCWD, path, true, path);
}

InputFile InputFile::openRegularAt(int folder, const std::string& leaf, bool followLink,
                                   const std::string& name) {
    struct stat st {};
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; a regular file ignores it.
    const int flags = O_RDONLY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
    UniqueFd fd = aboutFile(name, [&] { return openFile(folder, leaf, flags, st); });
    // O_NONBLOCK let a FIFO or device open without waiting; it is refused here, from its status,
    // before anything reads it.
    if (!S_ISREG(st.st_mode))
        throw FileError(errnum::PathFileAccess, cause::NotRegular, name);
    return InputFile(std::move(fd), st, name);
}

InputFile InputFile::openRegularBeneath(int root, const std::string& path, const std::string& name) {
    struct stat st {};
    UniqueFd fd = aboutFile(name, [&] {
        UniqueFd opened(openBeneath(root, path.c_str(), O_RDONLY | O_NONBLOCK));
        if (opened.get() < 0)
            throwForIo(errno);
        if (::fstat(opened.get(), &st) != 0)
            throwForIo(errno);
        return opened;
    });
    if (!S_ISREG(st.st_mode))
        throw FileError(errnum::PathFileAccess, cause::NotRegular, name);
    return InputFile(std::move(fd), st, name);
}

// `owned_` stays empty, so close() and the destructor leave the caller's descriptor open.
InputFile InputFile::borrow(int fd, std::string name) {
    return InputFile(fd, std::move(name));
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
    // Pushed-back bytes are never mixed with file bytes in one call: with 10 pushed back and size
    // 4, calls return 4, 4 and 2 before the descriptor is read.
    if (pushedAt_ < pushedBack_.size()) {
        const std::size_t n = std::min(size, pushedBack_.size() - pushedAt_);
        std::memcpy(buffer, pushedBack_.data() + pushedAt_, n);
        pushedAt_ += n;
        // Swapping with an empty string frees the buffer's memory once every pushed-back byte has
        // been handed out.
        if (pushedAt_ == pushedBack_.size())
            std::string().swap(pushedBack_);
        return n;
    }
    return aboutFile(name_, [&] { return readSome(buffer, size); });
}

std::size_t InputFile::readSome(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throwForIo(errno);
    }
}

std::size_t InputFile::readAt(long long offset, char* buffer, std::size_t size) {
    return aboutFile(name_, [&] {
        for (;;) {
            // pread reads past any pushed-back bytes and leaves the file position where read()
            // expects it.
            const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                throwForIo(errno);
        }
    });
}

std::string InputFile::readAll(std::size_t limit) {
    // Only a size known at open (above 0) refuses early; a size of 0 or -1 is still held to
    // `limit` by the loop below.
    if (regularFileSize_ > 0 && static_cast<unsigned long long>(regularFileSize_) > limit)
        throw FileError(errnum::OutOfMemory, name_);
    try {
        std::string text;
        if (regularFileSize_ > 0)
            text.reserve(static_cast<std::size_t>(regularFileSize_));
        char buffer[65536];
        while (const std::size_t n = read(buffer, sizeof buffer)) {
            // Written as `n > limit - size` so no sum can overflow; text never grows past limit,
            // so the subtraction cannot wrap: limit 100, text 96 and n 5 throws.
            if (n > limit - text.size())
                throw FileError(errnum::OutOfMemory, name_);
            text.append(buffer, n);
        }
        return text;
    } catch (const std::bad_alloc&) {
        throw FileError(errnum::OutOfMemory, name_);
    }
}

void InputFile::close() {
    // `fd_` is cleared before closing, so descriptor() no longer gives the old number even when
    // closing throws.
    fd_ = -1;
    aboutFile(name_, [&] { owned_.close(); });
}

} // namespace shrinkle::platform

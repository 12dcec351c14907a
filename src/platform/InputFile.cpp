#include "platform/InputFile.h"

#include "platform/FileError.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace shrinkle::platform {

namespace {

/// Opens `path` with `flags` and fills `st`; a folder is refused with 75.
UniqueFd openFile(const std::string& path, int flags, struct stat& st) {
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (fd.get() < 0)
        throwForPath(errno, path);
    if (::fstat(fd.get(), &st) != 0)
        throwForIo(errno);
    if (S_ISDIR(st.st_mode))
        throw FileError(errnum::PathFileAccess, EISDIR);
    return fd;
}

} // namespace

InputFile InputFile::open(const std::string& path) {
    struct stat st {};
    UniqueFd fd = openFile(path, O_RDONLY, st);
    if (!S_ISREG(st.st_mode))
        return InputFile(std::move(fd), -1);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return InputFile(std::move(fd), st.st_size);
}

InputFile InputFile::openRegular(const std::string& path) {
    struct stat st {};
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; a regular file ignores it.
    UniqueFd fd = openFile(path, O_RDONLY | O_NONBLOCK, st);
    if (!S_ISREG(st.st_mode))
        throw FileError(errnum::PathFileAccess, cause::NotRegular);
    return InputFile(std::move(fd), st.st_size);
}

InputFile InputFile::borrow(int fd) {
    return InputFile(fd);
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throwForIo(errno);
    }
}

std::string InputFile::readAll(std::size_t limit) {
    if (regularFileSize_ > 0 && static_cast<unsigned long long>(regularFileSize_) > limit)
        throw FileError(errnum::OutOfMemory);
    try {
        std::string text;
        if (regularFileSize_ > 0)
            text.reserve(static_cast<std::size_t>(regularFileSize_));
        char buffer[65536];
        while (const std::size_t n = read(buffer, sizeof buffer)) {
            if (n > limit - text.size())
                throw FileError(errnum::OutOfMemory);
            text.append(buffer, n);
        }
        return text;
    } catch (const std::bad_alloc&) {
        throw FileError(errnum::OutOfMemory);
    }
}

void InputFile::close() {
    fd_ = -1;
    owned_.close();
}

} // namespace shrinkle::platform

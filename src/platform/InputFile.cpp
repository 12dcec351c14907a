#include "platform/InputFile.h"

#include "platform/FileError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace shrinkle::platform {

InputFile InputFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwForPath(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throwForIo(err);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw FileError(errnum::PathFileAccess);
    }
    if (!S_ISREG(st.st_mode))
        return InputFile(fd, true, -1);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return InputFile(fd, true, st.st_size);
}

InputFile InputFile::borrow(int fd) {
    return InputFile(fd, false, -1);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), owned_(other.owned_), regularFileSize_(other.regularFileSize_) {}

InputFile::~InputFile() {
    if (fd_ >= 0 && owned_)
        ::close(fd_);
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

void InputFile::close() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && owned_ && ::close(fd) != 0 && errno != EINTR)
        throwForIo(errno);
}

} // namespace shrinkle::platform

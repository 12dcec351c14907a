#include "platform/UniqueFd.h"

#include "platform/FileError.h"

#include <cerrno>
#include <unistd.h>

namespace shrinkle::platform {

void UniqueFd::close() {
    const int fd = std::exchange(fd_, -1);
    // After EINTR the descriptor is gone all the same on Linux; closing it again could hit another.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        throwForIo(errno);
}

void UniqueFd::reset() noexcept {
    if (const int fd = std::exchange(fd_, -1); fd >= 0)
        ::close(fd);
}

} // namespace shrinkle::platform

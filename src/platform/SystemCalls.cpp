#include "platform/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#if SHRINKLE_LINUX_CALLS
#include <sched.h>
#endif

namespace shrinkle::platform {

int syncDurable(int fd) noexcept {
#if SHRINKLE_LINUX_CALLS
    return ::syncfs(fd) == 0 ? 0 : errno;
#else
    return ::fsync(fd) == 0 ? 0 : errno;
#endif
}

ssize_t copyInKernel([[maybe_unused]] int in, [[maybe_unused]] int out,
                     [[maybe_unused]] std::size_t length) noexcept {
#if SHRINKLE_LINUX_CALLS
    return ::copy_file_range(in, nullptr, out, nullptr, length, 0);
#else
    errno = ENOSYS;
    return -1;
#endif
}

off_t seekData([[maybe_unused]] int fd, [[maybe_unused]] off_t from) noexcept {
#ifdef SEEK_DATA
    return ::lseek(fd, from, SEEK_DATA);
#else
    errno = EINVAL;
    return -1;
#endif
}

off_t seekHole([[maybe_unused]] int fd, [[maybe_unused]] off_t from) noexcept {
#ifdef SEEK_HOLE
    return ::lseek(fd, from, SEEK_HOLE);
#else
    errno = EINVAL;
    return -1;
#endif
}

int processorCount() noexcept {
#if SHRINKLE_LINUX_CALLS
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

} // namespace shrinkle::platform

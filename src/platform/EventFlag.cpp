/*
 * Sets up the flag's descriptors: one eventfd that serves as both ends where the Linux calls are
 * built in, else a pipe whose read end goes to poll(). set() writes to the write end, and the
 * destructor closes each distinct descriptor once.
 */
#include "platform/EventFlag.h"

#include "platform/FileError.h"
#include "platform/SystemCalls.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#if SHRINKLE_LINUX_CALLS
#include <sys/eventfd.h>
#endif

namespace shrinkle::platform {

EventFlag::EventFlag() {
#if SHRINKLE_LINUX_CALLS
    // EFD_CLOEXEC marks the descriptor close-on-exec as it is made; the pipe gets the same mark
    // through fcntl afterwards.
    read_ = write_ = ::eventfd(0, EFD_CLOEXEC);
    if (read_ < 0)
        throwForIo(errno);
#else
    int ends[2];
    if (::pipe(ends) != 0)
        throwForIo(errno);
    read_ = ends[0];
    write_ = ends[1];
    ::fcntl(read_, F_SETFD, FD_CLOEXEC);
    ::fcntl(write_, F_SETFD, FD_CLOEXEC);
#endif
}

EventFlag::~EventFlag() {
    ::close(read_);
    if (write_ != read_)
        ::close(write_);
}

void EventFlag::set() noexcept {
    // An eventfd takes an 8-byte count; a pipe takes any bytes.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(write_, &one, sizeof one);
}

} // namespace shrinkle::platform

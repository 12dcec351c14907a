#include "site/DetachedSync.h"

#include "platform/SystemCalls.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace shrinkle::site {

namespace {

void syncHere(std::span<const int> descriptors, std::vector<int>& errors) {
    for (std::size_t i = 0; i < descriptors.size(); ++i)
        errors[i] = platform::syncDurable(descriptors[i]);
}

/// Reads up to `size` bytes, fewer only at the end of the pipe; returns how many.
std::size_t readAll(int fd, char* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, into + got, size - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    return got;
}

} // namespace

std::vector<int> detachedSync(std::span<const int> descriptors) {
    std::vector<int> errors(descriptors.size(), 0);
    if (descriptors.empty())
        return errors;
    // The child answers through a pipe, each sync's errno as it comes: its exit status could carry
    // one only, and SIGCHLD ignored by whoever started us would lose even that.
    int answers[2];
    if (::pipe(answers) != 0) {
        syncHere(descriptors, errors);
        return errors;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls here: the parent has other threads. The child keeps the
        // interrupts blocked, as the thread that made it has them, so Ctrl-C leaves its syncs be;
        // SIGPIPE too, so that it finishes them when no one reads the answers any more.
        ::close(answers[0]);
        for (const int fd : descriptors) {
            const int error = platform::syncDurable(fd);
            if (::write(answers[1], &error, sizeof error) != static_cast<ssize_t>(sizeof error))
                break;
        }
        ::_exit(0);
    }
    ::close(answers[1]);
    if (child < 0) {
        ::close(answers[0]);
        syncHere(descriptors, errors);
        return errors;
    }
    const std::size_t bytes = errors.size() * sizeof(int);
    const std::size_t answered =
        readAll(answers[0], reinterpret_cast<char*>(errors.data()), bytes) / sizeof(int);
    ::close(answers[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that ended before it answered them all (killed) leaves those unknown to be durable.
    for (std::size_t i = answered; i < errors.size(); ++i)
        errors[i] = EIO;
    return errors;
}

} // namespace shrinkle::site

#include "site/DetachedSync.h"

#include "platform/SystemCalls.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace shrinkle::site {

namespace {

/// Marks a sync the child has not answered.
constexpr int unanswered = -1;

} // namespace

std::vector<int> detachedSync(std::span<const int> descriptors) {
    std::vector<int> errors(descriptors.size(), unanswered);
    if (descriptors.empty())
        return errors;
    // vfork, not fork: the child borrows this memory and writes each sync's errno into `errors` as
    // it comes, so the address space is not copied, and the workers' next writes do not each fault
    // on a page made copy-on-write. Only this thread is held until the child ends; an interrupt ends
    // the process all the same (the held thread dies with it), and the child, which keeps its own
    // hold on the memory, finishes its syncs on its own. It keeps the interrupts blocked, as the
    // thread that made it has them, so Ctrl-C leaves its syncs be. Only async-signal-safe calls
    // here, and no return from this function in the child.
    const pid_t child = ::vfork();
    if (child == 0) {
        for (std::size_t i = 0; i < descriptors.size(); ++i)
            errors[i] = platform::syncDurable(descriptors[i]);
        ::_exit(0);
    }
    if (child > 0) {
        int status = 0;
        // With SIGCHLD ignored by whoever started us the child is reaped unasked: its answers are
        // in `errors` all the same.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // What no child answered (none could be made, or one was killed, or a vfork that copied the
    // memory as fork does) is synced here.
    for (std::size_t i = 0; i < descriptors.size(); ++i)
        if (errors[i] == unanswered)
            errors[i] = platform::syncDurable(descriptors[i]);
    return errors;
}

} // namespace shrinkle::site

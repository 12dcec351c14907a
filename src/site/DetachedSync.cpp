#include "site/DetachedSync.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace shrinkle::site {

namespace {

int syncHere(int folder) {
    return ::syncfs(folder) == 0 ? 0 : errno;
}

} // namespace

int detachedSync(int folder) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls here: the parent has other threads. The child keeps the
        // interrupts blocked, as the thread that made it has them, so Ctrl-C leaves its sync be.
        ::_exit(syncHere(folder));
    }
    if (child < 0)
        return syncHere(folder);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        // SIGCHLD ignored by whoever started us reaps the child unasked: its answer is lost, and a
        // sync here, after the child's, costs little.
        if (errno != EINTR)
            return syncHere(folder);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : EIO;
}

} // namespace shrinkle::site

#include "platform/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#if SHRINKLE_LINUX_CALLS
#include <linux/openat2.h>
#include <sched.h>
#include <sys/syscall.h>
#endif

namespace shrinkle::platform {

int syncDurable(int fd) noexcept {
#if SHRINKLE_LINUX_CALLS
    // syncfs flushes the whole file system that `fd` lives on, not just the file.
    return ::syncfs(fd) == 0 ? 0 : errno;
#else
    return ::fsync(fd) == 0 ? 0 : errno;
#endif
}

ssize_t copyInKernel([[maybe_unused]] int in, [[maybe_unused]] int out,
                     [[maybe_unused]] std::size_t length) noexcept {
#if SHRINKLE_LINUX_CALLS
    // Null offsets make the copy use and advance both descriptors' own file positions.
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

namespace {

/// Whether `path` names a "." or ".." anywhere: the caller resolves those, so that both ways of
/// opening refuse the same paths.
bool namesDots(const char* path) {
    // Each '/'-separated name is tested alone: "a/../b" is refused at its second name, while
    // "a/..b" passes.
    for (const char* name = path; *name != '\0';) {
        const char* end = std::strchr(name, '/');
        const std::size_t length = end ? static_cast<std::size_t>(end - name) : std::strlen(name);
        if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
            return true;
        if (!end)
            break;
        name = end + 1;
    }
    return false;
}

/// openBeneath's stand-in: each folder opened from the one above without following a link.
int walkBeneath(int root, const char* path, int flags) noexcept {
    // An empty path is missing; an absolute one would leave `root`, so it gets EXDEV like any path
    // that leaves it.
    if (*path == '\0' || *path == '/') {
        errno = *path == '/' ? EXDEV : ENOENT;
        return -1;
    }
    // `root` belongs to the caller and is never closed; only folders the walk opened are.
    int folder = root;
    for (;;) {
        const char* slash = std::strchr(path, '/');
        const std::size_t length = slash ? static_cast<std::size_t>(slash - path) : std::strlen(path);
        // An empty name, from "a//b" or a trailing slash, is reported as missing.
        if (length == 0) {
            if (folder != root)
                ::close(folder);
            errno = ENOENT;
            return -1;
        }
        const std::string name(path, length);
        // Every name but the last must be a folder; none, the last included, is followed when it
        // is a link.
        const int next = slash
                             ? ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                             : ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved before fstatat and close can change it.
        int err = errno;
        // With O_DIRECTORY a link says ENOTDIR: tell it as the link it is.
        struct stat st {};
        if (next < 0 && err == ENOTDIR && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            err = ELOOP;
        if (folder != root)
            ::close(folder);
        // The walk ends at the last name or the first failure, returning the new descriptor or -1.
        if (next < 0 || !slash) {
            errno = err;
            return next;
        }
        folder = next;
        path = slash + 1;
    }
}

} // namespace

int openBeneath(int root, const char* path, int flags) noexcept {
    // Checked before both ways of opening so they refuse the same paths.
    if (namesDots(path)) {
        errno = EXDEV;
        return -1;
    }
#if SHRINKLE_LINUX_CALLS
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // E2BIG, from a kernel that rejects this size of open_how, also falls back to the walk; any
    // other failure is returned as it is.
    const long fd = ::syscall(SYS_openat2, root, path, &how, sizeof how);
    // A kernel before 5.6 has no openat2; a container's filter may refuse it (EPERM).
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG))
        return static_cast<int>(fd);
#endif
    return walkBeneath(root, path, flags);
}

int processorCount() noexcept {
#if SHRINKLE_LINUX_CALLS
    cpu_set_t set;
    // The affinity mask counts only the processors this process may be scheduled on.
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    // sysconf can return -1, so the count is kept at least 1.
    return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

} // namespace shrinkle::platform

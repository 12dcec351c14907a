#pragma once

#include <cstddef>
#include <sys/types.h>

// The Linux calls the program uses where it can, each with the POSIX call that stands in for it
// elsewhere. SHRINKLE_POSIX_ONLY builds the POSIX ones on Linux too, so that they are tested here.
#if defined(__linux__) && !defined(SHRINKLE_POSIX_ONLY)
#define SHRINKLE_LINUX_CALLS 1
#else
#define SHRINKLE_LINUX_CALLS 0
#endif

namespace shrinkle::platform {

/// Whether one sync makes a whole file system durable (syncfs); without it each file and each
/// folder is synced on its own.
inline constexpr bool syncsFileSystems = SHRINKLE_LINUX_CALLS;

/// Makes durable what `fd` holds: with syncsFileSystems everything on its file system, else the
/// file or folder itself (fsync). Async-signal-safe. Returns 0 or the errno.
int syncDurable(int fd) noexcept;

/// Copies up to `length` bytes from `in` to `out` at their offsets inside the kernel
/// (copy_file_range), which lets a file system share blocks. Where there is no such call it fails
/// with ENOSYS, as an old kernel does, and the caller reads and writes.
ssize_t copyInKernel(int in, int out, std::size_t length) noexcept;

/// lseek to the first byte of data, or of a hole, at or after `from` (SEEK_DATA, SEEK_HOLE). Where
/// the system cannot tell it fails with EINVAL, as a file system that cannot tell does.
off_t seekData(int fd, off_t from) noexcept;
off_t seekHole(int fd, off_t from) noexcept;

/// Opens `path` (relative, '/'-separated, no "." or ".." names) below the open folder `root` with
/// `flags`, never leaving it (a "." or ".." name is refused with EXDEV): openat2 with RESOLVE_BENEATH, which follows a link only while it stays
/// below; where that call is missing or refused, a walk from folder to folder that follows no link
/// at all. Returns the descriptor, or -1 with errno (EXDEV for a path that would leave `root`,
/// ELOOP for a link the walk will not follow).
int openBeneath(int root, const char* path, int flags) noexcept;

/// The processors this process may run on (its affinity); elsewhere those online.
int processorCount() noexcept;

} // namespace shrinkle::platform

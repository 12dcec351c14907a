#include "platform/OutputFile.h"

#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/WorkingFileRegistry.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace shrinkle::platform {

namespace {

/// Follows a chain of symbolic links to the path that a write through `path` would reach.
std::string resolveLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n < 0)
            throwForPath(errno, path);
        if (n == static_cast<ssize_t>(sizeof target))
            throw FileError(errnum::BadFilename, ENAMETOOLONG);
        std::string next(target, static_cast<std::size_t>(n));
        path = next.starts_with('/') ? next : folderOf(path) + next;
    }
    throwForPath(ELOOP, path);
}

std::string randomSuffix() {
    static std::mt19937_64 generator{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, ' ');
    for (char& c : suffix)
        c = digits[generator() % (sizeof digits - 1)];
    return suffix;
}

} // namespace

mode_t currentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

OutputFile::OutputFile(UniqueFd owned, std::string workingPath, std::string targetPath)
    : owned_(std::move(owned)), fd_(owned_.get()), workingPath_(std::move(workingPath)),
      targetPath_(std::move(targetPath)) {}

OutputFile OutputFile::create(const std::string& targetPath) {
    if (targetPath.empty())
        throwForPath(ENOENT, targetPath);
    const std::string target = resolveLinks(targetPath);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT)
        throwForPath(errno, target);
    if (exists && S_ISDIR(existing.st_mode))
        throw FileError(errnum::PathFileAccess, EISDIR);
    if (exists && !S_ISREG(existing.st_mode)) {
        UniqueFd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (fd.get() < 0)
            throwForPath(errno, target);
        return OutputFile(std::move(fd), {}, target);
    }
    if (!target.empty() && target.back() == '/')
        throw FileError(errnum::PathFileAccess, ENOTDIR);
    // A file its owner made read-only is refused, as a copy onto it would be, though the rename
    // itself would be allowed.
    if (exists && ::access(target.c_str(), W_OK) != 0)
        throwForWriteAccess(errno, target);

    const std::string prefix = folderOf(target) + ".crunchfile.";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string working = prefix + randomSuffix();
        workingFiles::SignalBlock block;
        // Private at first: whoever opens a file keeps reading through that descriptor after its
        // mode is narrowed, so the new bytes must never sit in a file more open than the old one.
        UniqueFd fd(::open(working.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            throwForPath(errno, target);
        }
        workingFiles::add(working.c_str());
        const int raw = fd.get();
        OutputFile file(std::move(fd), std::move(working), target);
        if (exists) {
            // Replace the file as a copy onto it would: same owner where allowed, same permissions.
            // The owner goes first, as changing it may clear the set-id bits.
            if (::fchown(raw, existing.st_uid, existing.st_gid) != 0) {
                // Only the superuser may give a file away; an ordinary user's copy is theirs too.
            }
            ::fchmod(raw, existing.st_mode & 07777);
        } else {
            ::fchmod(raw, 0666 & ~currentUmask());
        }
        return file;
    }
    throwForPath(EEXIST, target);
}

OutputFile OutputFile::borrow(int fd) {
    return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : owned_(std::move(other.owned_)), fd_(std::exchange(other.fd_, -1)),
      workingPath_(std::move(other.workingPath_)), targetPath_(std::move(other.targetPath_)) {
    other.workingPath_.clear();
}

OutputFile::~OutputFile() {
    owned_.reset();
    discard();
}

void OutputFile::write(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwForIo(errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::close() {
    const int fd = std::exchange(fd_, -1);
    // The rename must not make the old contents disappear before the new ones are on the device.
    if (fd >= 0 && !workingPath_.empty() && ::fdatasync(fd) != 0) {
        const int err = errno;
        owned_.reset();
        throwForIo(err);
    }
    owned_.close();
}

void OutputFile::commit() {
    if (workingPath_.empty())
        return;
    workingFiles::SignalBlock block;
    if (::rename(workingPath_.c_str(), targetPath_.c_str()) != 0)
        throwForPath(errno, targetPath_);
    workingFiles::remove(workingPath_.c_str());
    workingPath_.clear();
}

void OutputFile::discard() noexcept {
    if (workingPath_.empty())
        return;
    workingFiles::SignalBlock block;
    ::unlink(workingPath_.c_str());
    workingFiles::remove(workingPath_.c_str());
    workingPath_.clear();
}

} // namespace shrinkle::platform

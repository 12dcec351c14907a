#include "platform/OutputFile.h"

#include "platform/FileError.h"
#include "platform/WorkingFileRegistry.h"

#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace shrinkle::platform {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1);
}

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
            throw FileError(errnum::BadFilename);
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

OutputFile::OutputFile(int fd, bool owned, std::string workingPath, std::string targetPath)
    : fd_(fd), owned_(owned), workingPath_(std::move(workingPath)), targetPath_(std::move(targetPath)) {}

OutputFile OutputFile::create(const std::string& targetPath) {
    if (targetPath.empty())
        throwForPath(ENOENT, targetPath);
    const std::string target = resolveLinks(targetPath);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT)
        throwForPath(errno, target);
    if (exists && S_ISDIR(existing.st_mode))
        throw FileError(errnum::PathFileAccess);
    if (exists && !S_ISREG(existing.st_mode)) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            throwForPath(errno, target);
        return OutputFile(fd, true, {}, target);
    }
    if (!target.empty() && target.back() == '/')
        throw FileError(errnum::PathFileAccess);
    // A file its owner made read-only is refused, as a copy onto it would be, though the rename
    // itself would be allowed.
    if (exists && ::access(target.c_str(), W_OK) != 0)
        throwForPath(errno, target);

    const std::string prefix = folderOf(target) + ".crunchfile.";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string working = prefix + randomSuffix();
        workingFiles::SignalBlock block;
        const int fd = ::open(working.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throwForPath(errno, target);
        }
        workingFiles::add(working.c_str());
        OutputFile file(fd, true, std::move(working), target);
        if (exists) {
            // Replace the file as a copy onto it would: same permissions, same owner where allowed.
            ::fchmod(fd, existing.st_mode & 07777);
            if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
                // Only the superuser may give a file away; an ordinary user's copy is theirs too.
            }
        }
        return file;
    }
    throwForPath(EEXIST, target);
}

OutputFile OutputFile::borrow(int fd) {
    return OutputFile(fd, false, {}, {});
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), owned_(other.owned_), workingPath_(std::move(other.workingPath_)),
      targetPath_(std::move(other.targetPath_)) {
    other.workingPath_.clear();
}

OutputFile::~OutputFile() {
    if (fd_ >= 0 && owned_)
        ::close(fd_);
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
    if (fd < 0 || !owned_)
        return;
    // The rename must not make the old contents disappear before the new ones are on the device.
    if (!workingPath_.empty() && ::fdatasync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throwForIo(err);
    }
    if (::close(fd) != 0 && errno != EINTR)
        throwForIo(errno);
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

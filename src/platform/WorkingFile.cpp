#include "platform/WorkingFile.h"

#include "platform/FileError.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace shrinkle::platform {

namespace {

/// A name no live working file has: this process's id and a count of its own.
std::string freshName() {
    static std::atomic<unsigned long> count = 0;
    static const std::string process = std::string(workingFilePrefix) + std::to_string(::getpid());
    std::string name = process;
    name += '-';
    name += std::to_string(++count);
    return name;
}

} // namespace

WorkingFile::WorkingFile(int folder, std::string leaf, std::string name, UniqueFd fd, WorkingFileSet& set,
                         const struct stat& old, dev_t device, bool ownerAtFinish, mode_t finalMode)
    : folder_(folder), leaf_(std::move(leaf)), name_(std::move(name)), fd_(std::move(fd)), set_(&set),
      old_(old), device_(device), ownerAtFinish_(ownerAtFinish), finalMode_(finalMode) {}

namespace {

/// What stands at `leaf`, or throws when it may not be replaced; st_ino is 0 when nothing does.
struct stat replaceable(int folder, const std::string& leaf) {
    struct stat old {};
    const bool exists = ::fstatat(folder, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        throwForIo(errno);
    if (!exists)
        return {};
    // Only a regular file is replaced: a folder, a pipe, a device or a link stays itself.
    if (!S_ISREG(old.st_mode))
        throw FileError(errnum::PathFileAccess, S_ISDIR(old.st_mode) ? EISDIR : cause::NotRegular);
    // A file its owner made read-only is refused, as a copy onto it would be, though the rename
    // itself would be allowed.
    if (::faccessat(folder, leaf.c_str(), W_OK, 0) != 0)
        throwForWriteAccess(errno, {});
    return old;
}

} // namespace

struct stat WorkingFile::check(int folder, const std::string& leaf) {
    const struct stat old = replaceable(folder, leaf);
    // The working file is made in the folder, which must take it.
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        throwForIo(errno);
    return old;
}

WorkingFile WorkingFile::create(int folder, const std::string& leaf, FinalMode when, WorkingFileSet& set,
                                mode_t umask) {
    const struct stat old = replaceable(folder, leaf);
    const bool exists = old.st_ino != 0;
    const mode_t mode = exists ? old.st_mode & 07777 : 0666 & ~umask;
    const bool foreign = exists && !hasOwnOwner(old);
    // Whoever opens a file keeps reading through that descriptor after its mode is narrowed, so the
    // new bytes never sit in a file more open than the old one.
    const mode_t initial = foreign ? mode & 0700 : mode & 0777;
    std::lock_guard lock(set);
    for (int attempt = 0;; ++attempt) {
        std::string name = freshName();
        // Readable too: what was written is read back to make its pre-compressed copies.
        UniqueFd fd(
            ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, initial));
        if (fd.get() < 0) {
            if (errno == EEXIST && attempt < 100)
                continue;
            throwForIo(errno);
        }
        // Locked before anyone could take it for abandoned; one that a cleaner removed in between
        // (no link left) is made again. The look also tells its device, which a batch's sync needs.
        struct stat made {};
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &made) != 0 ||
            made.st_nlink == 0) {
            if (attempt < 100)
                continue;
            throwForIo(errno);
        }
        set.add(folder, name);
        WorkingFile file(folder, leaf, std::move(name), std::move(fd), set, old, made.st_dev,
                         when == FinalMode::AtFinish,
                         (initial & ~umask) != mode || foreign ? mode : static_cast<mode_t>(-1));
        if (when == FinalMode::AtCreation)
            file.giveOwnerAndMode();
        return file;
    }
}

WorkingFile::WorkingFile(WorkingFile&& other) noexcept
    : folder_(other.folder_), leaf_(std::move(other.leaf_)), name_(std::exchange(other.name_, {})),
      fd_(std::move(other.fd_)), set_(other.set_), old_(other.old_), device_(other.device_),
      renamed_(std::exchange(other.renamed_, false)), ownerAtFinish_(other.ownerAtFinish_),
      finalMode_(other.finalMode_) {}

WorkingFile::~WorkingFile() {
    discard();
}

void WorkingFile::giveOwnerAndMode() {
    if (finalMode_ == static_cast<mode_t>(-1))
        return;
    // The owner first, as a copy onto the old file would: a change of owner clears the set-id bits.
    if (old_.st_ino != 0 && !hasOwnOwner(old_) &&
        ::fchown(fd_.get(), old_.st_uid, old_.st_gid) != 0) {
        // Only the superuser may give a file away; an ordinary user's copy is theirs.
    }
    ::fchmod(fd_.get(), finalMode_);
}

void WorkingFile::finish(bool durable) {
    if (ownerAtFinish_)
        giveOwnerAndMode();
    // The rename must not make the old contents disappear before the new ones are on the device.
    if (durable && ::fdatasync(fd_.get()) != 0)
        throwForIo(errno);
}

// The set is not held during the rename itself, so that the workers creating working files do not
// wait for it: an interrupt that removes the file first makes the rename fail, one that comes after
// finds nothing of that name to remove. No file gets that name again (it holds this process's id
// and a count that only grows), so an old name left in the set until forget() is as harmless.
void WorkingFile::replaceTarget() {
    renameOverTarget();
    std::lock_guard lock(*set_);
    forget();
}

void WorkingFile::renameOverTarget() {
    if (::renameat(folder_, name_.c_str(), folder_, leaf_.c_str()) != 0)
        throwForIo(errno);
    renamed_ = true;
    fd_.reset();
}

void WorkingFile::forget() noexcept {
    if (!renamed_)
        return;
    set_->remove(folder_, name_);
    name_.clear();
    renamed_ = false;
}

void WorkingFile::discard() noexcept {
    if (name_.empty())
        return;
    std::lock_guard lock(*set_);
    if (renamed_) {
        forget();
        return;
    }
    ::unlinkat(folder_, name_.c_str(), 0);
    set_->remove(folder_, name_);
    name_.clear();
    fd_.reset();
}

bool hasOwnOwner(const struct stat& file) {
    static const uid_t user = ::geteuid();
    static const gid_t group = ::getegid();
    return file.st_uid == user && file.st_gid == group;
}

bool isWorkingFileName(std::string_view name) {
    if (!name.starts_with(workingFilePrefix))
        return false;
    name.remove_prefix(workingFilePrefix.size());
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const auto dash = name.find('-');
    return dash != std::string_view::npos && digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

bool removeIfAbandoned(int folder, const std::string& name) noexcept {
    if (!isWorkingFileName(name))
        return false;
    UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    struct stat named {};
    // A run makes its working files as regular files of its own user with one link; the lock is
    // free only when the run that made it is gone; the name must still be that file.
    return fd.get() >= 0 && ::fstat(fd.get(), &held) == 0 && S_ISREG(held.st_mode) &&
           held.st_uid == ::geteuid() && held.st_nlink == 1 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
           ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
           named.st_dev == held.st_dev && ::unlinkat(folder, name.c_str(), 0) == 0;
}

void removeAbandonedIn(int folder) noexcept {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (isWorkingFileName(entry->d_name))
            names.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& name : names)
        removeIfAbandoned(folder, name);
}

} // namespace shrinkle::platform

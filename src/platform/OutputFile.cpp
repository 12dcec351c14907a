/*
 * Creates the place crunched bytes go and writes them there. create() follows symbolic links, then
 * writes an existing device or pipe directly, or, for a regular or missing target, opens its
 * folder and makes a WorkingFile in it; borrow() writes a caller's descriptor. close() finishes a
 * working file durably before closing it, and only then may commit() rename it over the target.
 * currentUmask reads the mask from /proc when the Linux calls are built.
 */
#include "platform/OutputFile.h"

#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/WorkingFileRegistry.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace shrinkle::platform {

namespace {

/// Follows a chain of symbolic links to the path that a write through `path` would reach.
std::string resolveLinks(std::string path) {
    // A chain longer than 40 links, or a loop, ends with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // Stops at the first name that is no link, including one that does not exist yet, which
        // createFile then treats as a new file.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n < 0)
            throwForPath(errno, path);
        // readlink neither ends the text with a null nor reports cutting it short, so a target
        // that fills the buffer is refused.
        if (n == static_cast<ssize_t>(sizeof target))
            throw FileError(errnum::BadFilename, ENAMETOOLONG);
        std::string next(target, static_cast<std::size_t>(n));
        // A relative link target is read from the link's own folder: "out/a" pointing to "b" gives
        // "out/b".
        path = next.starts_with('/') ? next : folderOf(path) + next;
    }
    throwForPath(ELOOP, path);
}

} // namespace

mode_t currentUmask() {
#if SHRINKLE_LINUX_CALLS
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        // sscanf's %o reads the Umask line's value as octal.
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
#endif
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

OutputFile OutputFile::create(const std::string& targetPath) {
    return aboutFile(targetPath, [&] { return createFile(targetPath); });
}

OutputFile OutputFile::createFile(const std::string& targetPath) {
    // An empty path is reported as a missing file.
    if (targetPath.empty())
        throwForPath(ENOENT, targetPath);
    const std::string target = resolveLinks(targetPath);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT)
        throwForPath(errno, target);
    if (exists && S_ISDIR(existing.st_mode))
        throw FileError(errnum::PathFileAccess, EISDIR);
    // A device or pipe cannot be replaced by a rename, so it is opened and truncated in place,
    // with no working file.
    if (exists && !S_ISREG(existing.st_mode)) {
        UniqueFd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (fd.get() < 0)
            throwForPath(errno, target);
        return OutputFile(std::move(fd), targetPath);
    }
    // A trailing slash names a folder, which a new regular file cannot become.
    if (target.back() == '/')
        throw FileError(errnum::PathFileAccess, ENOTDIR);

    const std::string folderPath = folderOf(target);
    UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        throwForPath(errno, target);
    // The leaf is the text after the last slash; without a slash find_last_of gives npos and npos
    // + 1 wraps to 0, taking the whole name.
    WorkingFile working =
        WorkingFile::create(folder.get(), target.substr(target.find_last_of('/') + 1), FinalMode::AtCreation,
                            workingFiles::registry(), currentUmask());
    return OutputFile(std::move(folder), std::move(working), targetPath);
}

OutputFile OutputFile::borrow(int fd, std::string name) {
    return OutputFile(fd, std::move(name));
}

void OutputFile::write(const char* data, std::size_t size) {
    aboutFile(name_, [&] { writeAll(data, size); });
}

void OutputFile::writeAll(const char* data, std::size_t size) {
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
    fd_ = -1;
    aboutFile(name_, [&] {
        // The data reaches the device before the descriptor closes, so commit()'s rename never
        // puts unsynced bytes in the target's place.
        if (working_)
            working_->finish(true);
        owned_.close();
    });
}

void OutputFile::commit() {
    // With no working file (a device, pipe or borrowed descriptor) there is nothing to rename.
    if (working_)
        aboutFile(name_, [&] { working_->replaceTarget(); });
}

} // namespace shrinkle::platform

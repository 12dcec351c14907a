#include "site/PageWriter.h"

#include "platform/FileError.h"
#include "platform/OutputFile.h"
#include "platform/Paths.h"
#include "site/Reporter.h"
#include "site/SitePlan.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace shrinkle::site {

using platform::FileError;
using platform::InputFile;
using platform::OutputFile;

WorkingFiles::WorkingFiles(int worker)
    : prefix_(".crunchfile." + std::to_string(::getpid()) + "-" + std::to_string(worker) + "-") {}

int WorkingFiles::create(const std::string& folder, mode_t mode, std::string& path) {
    std::lock_guard lock(mutex_);
    for (int attempt = 0;; ++attempt) {
        std::string name = folder + prefix_ + std::to_string(++count_);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            paths_.insert(name);
            path = std::move(name);
            return fd;
        }
        if (errno != EEXIST || attempt == 100)
            platform::throwForPath(errno, name);
    }
}

// The lock is not held during the rename itself: an interrupt that removes `working` first makes
// the rename fail, one that comes after finds nothing to remove.
void WorkingFiles::rename(const std::string& working, const std::string& target) {
    if (::rename(working.c_str(), target.c_str()) != 0)
        platform::throwForPath(errno, target);
    std::lock_guard lock(mutex_);
    paths_.erase(working);
}

void WorkingFiles::discard(const std::string& working) noexcept {
    std::lock_guard lock(mutex_);
    ::unlink(working.c_str());
    paths_.erase(working);
}

void WorkingFiles::removeAllForExit() noexcept {
    mutex_.lock();
    for (const std::string& path : paths_)
        ::unlink(path.c_str());
}

PageWriter::PageWriter(const Plan& plan, const PageRecipe& recipe, bool inPlace, WorkingFiles& files,
                       Reporter& reporter)
    : plan_(plan), recipe_(recipe), inPlace_(inPlace), files_(files), reporter_(reporter),
      umask_(platform::currentUmask()), user_(::geteuid()), group_(::getegid()), pump_(recipe.header) {}

std::optional<WrittenPage> PageWriter::write(const QueuedPage& page) {
    plan_.source(page.page, source_);
    plan_.target(page.page, target_);
    bool onInput = false;
    std::string working;
    int fd = -1;
    try {
        // The target first: with -i it is the INPUT, which may be a pipe that would wait for a writer.
        struct stat old {};
        const bool exists = !page.inNewFolder && ::stat(target_.c_str(), &old) == 0;
        if (!exists && !page.inNewFolder && errno != ENOENT)
            platform::throwForPath(errno, target_);
        // Only a regular file is replaced: a folder, a pipe or a device (-i /dev/null) stays itself.
        if (exists && !S_ISREG(old.st_mode))
            throw FileError(platform::errnum::PathFileAccess);
        // A page its owner made read-only is refused, as in single-file mode.
        if (exists && ::access(target_.c_str(), W_OK) != 0)
            platform::throwForPath(errno, target_);
        // With -t, a target that is the page itself (an INPUT inside DIR) would replace the page.
        if (struct stat source{}; exists && !inPlace_ && ::stat(source_.c_str(), &source) == 0 &&
                                  source.st_dev == old.st_dev && source.st_ino == old.st_ino) {
            reporter_.fail(source_, "not written: " + target_ + " is this file itself");
            return std::nullopt;
        }
        // A page the walk found is read only while it is a regular file: one that became a pipe
        // since would wait for a writer for ever. An INPUT named as a file is read whatever it is.
        onInput = true;
        InputFile input =
            plan_.namedAsInput(page.page) ? InputFile::open(source_) : InputFile::openRegular(source_);
        onInput = false;

        // A copy keeps its source's permissions. Never more open than the page it replaces, while
        // it is written: a page of another owner or group is private until it is theirs.
        const bool copy = plan_.copied(page.page);
        struct stat source {};
        if (copy && ::fstat(input.descriptor(), &source) != 0)
            platform::throwForIo(errno);
        const mode_t mode = copy ? source.st_mode & 0777 : exists ? old.st_mode & 07777 : 0666 & ~umask_;
        const bool foreign = exists && (old.st_uid != user_ || old.st_gid != group_);
        const mode_t initial = foreign ? mode & 0700 : mode & 0777;
        fd = files_.create(platform::folderOf(target_), initial, working);
        OutputFile output = OutputFile::borrow(fd);
        long long bytes = 0;
        long long bytesWritten = 0;
        if (copy) {
            bytes = bytesWritten = copier_.copy(input, output, fd, onInput);
        } else {
            crunch::StreamFilter filter(recipe_.options);
            bytes = pump_.pump(input, filter, onInput, [&output, &bytesWritten](const char* data, std::size_t size) {
                output.write(data, size);
                bytesWritten += static_cast<long long>(size);
            });
        }
        onInput = true;
        input.close();
        onInput = false;

        // The new page gets the old one's owner and permissions, as a copy onto it would (in that
        // order: a change of owner clears the set-user-ID bit).
        if (foreign && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only the superuser may give a file away.
        }
        if ((initial & ~umask_) != mode)
            ::fchmod(fd, mode);
        if (::close(std::exchange(fd, -1)) != 0 && errno != EINTR)
            platform::throwForIo(errno);
        return WrittenPage{&files_, std::move(working), target_, bytes, bytesWritten};
    } catch (const FileError& error) {
        reporter_.failNumber(onInput ? source_ : target_, error.number());
    } catch (const std::bad_alloc&) {
        reporter_.failNumber(onInput ? source_ : target_, platform::errnum::OutOfMemory);
    }
    if (fd >= 0)
        ::close(fd);
    if (!working.empty())
        files_.discard(working);
    return std::nullopt;
}

} // namespace shrinkle::site

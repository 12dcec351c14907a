#include "site/SiteRun.h"

#include "crunch/ErrorMessages.h"
#include "platform/FileError.h"
#include "platform/OutputFile.h"
#include "site/Reporter.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace shrinkle::site {

using platform::FileError;
using platform::InputFile;
using platform::OutputFile;

namespace {

/// Pages per batch: one syncfs and one round of folder syncs for this many pages.
constexpr std::size_t batchPages = 512;
/// A batch is also closed after this many bytes, so that a sync never waits on too much at once.
constexpr long long batchBytes = 64ll << 20;

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// The working files that exist right now. Every creation and rename holds the lock, so that an
/// interrupt can take it, remove them all and end the process with none in the making.
class WorkingFiles {
public:
    /// Creates a new working file in `folder` (private to its owner), recorded before it can be
    /// seen; returns its descriptor and sets `path`.
    int create(const std::string& folder, std::string& path) {
        std::string name = folder + ".crunchfile.XXXXXX";
        std::lock_guard lock(mutex_);
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            platform::throwForPath(errno, name);
        paths_.insert(name);
        path = std::move(name);
        return fd;
    }

    /// Puts `working` in the place of `target`; throws with nothing changed on failure.
    void rename(const std::string& working, const std::string& target) {
        std::lock_guard lock(mutex_);
        if (::rename(working.c_str(), target.c_str()) != 0)
            platform::throwForPath(errno, target);
        paths_.erase(working);
    }

    void discard(const std::string& working) noexcept {
        std::lock_guard lock(mutex_);
        ::unlink(working.c_str());
        paths_.erase(working);
    }

    /// Removes every working file and keeps the lock for good: nothing is created after this.
    void removeAllForExit() noexcept {
        mutex_.lock();
        for (const std::string& path : paths_)
            ::unlink(path.c_str());
    }

private:
    std::mutex mutex_;
    std::unordered_set<std::string> paths_;
};

/// A crunched page waiting in its working file for the batch that makes it durable.
struct Done {
    std::string working;
    std::string target;
};

class Run {
public:
    Run(const PageRecipe& recipe, const RunOptions& options, Reporter& reporter)
        : recipe_(recipe), options_(options), reporter_(reporter) {
        umask_ = ::umask(0);
        ::umask(umask_);
    }

    void start(std::vector<const Page*> pages);
    /// Waits for the workers, keeping the progress line and answering interrupts.
    void wait();

private:
    void work();
    void crunchPage(const Page& page, PageBuffers& buffers);
    void finished(Done done, long long bytes);
    void commit(std::vector<Done> batch);
    [[noreturn]] void dieBy(int signal);
    std::string progressLine(bool last) const;

    const PageRecipe& recipe_;
    const RunOptions& options_;
    Reporter& reporter_;
    mode_t umask_;
    const uid_t user_ = ::geteuid();
    const gid_t group_ = ::getegid();

    std::vector<const Page*> pages_;
    std::atomic<std::size_t> next_ = 0;
    std::atomic<std::size_t> done_ = 0;
    std::atomic<long long> bytes_ = 0;
    std::atomic<int> active_ = 0;

    WorkingFiles working_;
    std::mutex batchMutex_;
    std::condition_variable batchChanged_;
    std::vector<Done> pending_;
    long long pendingBytes_ = 0;
    bool committing_ = false;

    int signals_ = -1;
    int allDone_ = -1;
    std::vector<std::thread> workers_;
    std::chrono::steady_clock::time_point startTime_ = std::chrono::steady_clock::now();
};

void Run::start(std::vector<const Page*> pages) {
    pages_ = std::move(pages);

    // Interrupts are read from a descriptor by the waiting thread; every other thread has them
    // blocked, and a limit on file size makes a write fail instead of killing the process. A signal
    // the caller chose to ignore stays ignored.
    sigset_t waited;
    sigemptyset(&waited);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&waited, signal);
    }
    sigset_t blocked = waited;
    sigaddset(&blocked, SIGXFSZ);
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    signals_ = ::signalfd(-1, &waited, SFD_CLOEXEC);
    allDone_ = ::eventfd(0, EFD_CLOEXEC);
    if (signals_ < 0 || allDone_ < 0)
        throw std::bad_alloc();

    const std::size_t jobs = std::min<std::size_t>(static_cast<std::size_t>(options_.jobs), pages_.size());
    if (jobs == 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(allDone_, &one, sizeof one);
        return;
    }
    active_ = static_cast<int>(jobs);
    for (std::size_t i = 0; i < jobs; ++i)
        workers_.emplace_back(&Run::work, this);
}

void Run::work() {
    PageBuffers buffers;
    for (std::size_t i = next_++; i < pages_.size(); i = next_++)
        crunchPage(*pages_[i], buffers);
    if (--active_ == 0) {
        // The last worker out commits what is left, then wakes the waiting thread.
        std::vector<Done> rest;
        {
            std::lock_guard lock(batchMutex_);
            rest.swap(pending_);
        }
        commit(std::move(rest));
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(allDone_, &one, sizeof one);
    }
}

void Run::crunchPage(const Page& page, PageBuffers& buffers) {
    bool onInput = true;
    std::string working;
    int fd = -1;
    try {
        InputFile input = InputFile::open(page.source);
        onInput = false;
        struct stat old {};
        const bool exists = ::stat(page.target.c_str(), &old) == 0;
        if (!exists && errno != ENOENT)
            platform::throwForPath(errno, page.target);
        if (exists && S_ISDIR(old.st_mode))
            throw FileError(platform::errnum::PathFileAccess);
        // A page its owner made read-only is refused, as in single-file mode.
        if (exists && ::access(page.target.c_str(), W_OK) != 0)
            platform::throwForPath(errno, page.target);

        fd = working_.create(folderOf(page.target), working);
        OutputFile output = OutputFile::borrow(fd);
        output.write(recipe_.header.data(), recipe_.header.size());
        crunch::StreamFilter filter(recipe_.options);
        const long long bytes =
            buffers.pump(input, filter, onInput,
                         [&output](const char* data, std::size_t size) { output.write(data, size); });
        onInput = true;
        input.close();
        onInput = false;

        // The new page gets the old one's permissions and owner, as a copy onto it would.
        ::fchmod(fd, exists ? old.st_mode & 07777 : 0666 & ~umask_);
        if (exists && (old.st_uid != user_ || old.st_gid != group_) &&
            ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only the superuser may give a file away.
        }
        if (::close(std::exchange(fd, -1)) != 0 && errno != EINTR)
            platform::throwForIo(errno);
        finished({std::move(working), page.target}, bytes);
        return;
    } catch (const FileError& error) {
        reporter_.failNumber(onInput ? page.source : page.target, error.number());
    } catch (const std::bad_alloc&) {
        reporter_.failNumber(onInput ? page.source : page.target, platform::errnum::OutOfMemory);
    }
    if (fd >= 0)
        ::close(fd);
    if (!working.empty())
        working_.discard(working);
    ++done_;
}

void Run::finished(Done done, long long bytes) {
    bytes_ += bytes;
    ++done_;
    std::unique_lock lock(batchMutex_);
    pending_.push_back(std::move(done));
    pendingBytes_ += bytes;
    if (pending_.size() < batchPages && pendingBytes_ < batchBytes)
        return;
    // One batch is committed at a time; the others wait here rather than pile up working files.
    batchChanged_.wait(lock, [&] { return !committing_; });
    if (pending_.size() < batchPages && pendingBytes_ < batchBytes)
        return; // another worker took it
    std::vector<Done> batch;
    batch.swap(pending_);
    pendingBytes_ = 0;
    committing_ = true;
    lock.unlock();
    commit(std::move(batch));
    lock.lock();
    committing_ = false;
    batchChanged_.notify_all();
}

void Run::commit(std::vector<Done> batch) {
    if (batch.empty())
        return;
    // Each folder once: its file system is synced before the renames (the pages' bytes), and the
    // folder itself after them (the new names).
    struct Folder {
        int fd = -1;
        int error = 0;
    };
    std::map<std::string, Folder> folders;
    std::unordered_map<dev_t, int> synced; // file system -> errno of its sync
    for (const Done& done : batch) {
        const std::string name = folderOf(done.target);
        auto [place, isNew] = folders.try_emplace(name);
        if (!isNew)
            continue;
        Folder& folder = place->second;
        folder.fd = ::open(name.empty() ? "." : name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (folder.fd < 0 || ::fstat(folder.fd, &st) != 0) {
            folder.error = errno;
            continue;
        }
        const auto [device, first] = synced.try_emplace(st.st_dev, 0);
        if (first && ::syncfs(folder.fd) != 0)
            device->second = errno;
        folder.error = device->second;
    }
    for (Done& done : batch) {
        try {
            if (const int error = folders[folderOf(done.target)].error)
                platform::throwForIo(error);
            working_.rename(done.working, done.target);
        } catch (const FileError& error) {
            reporter_.failNumber(done.target, error.number());
            working_.discard(done.working);
        }
    }
    for (auto& [name, folder] : folders) {
        if (folder.fd < 0)
            continue;
        if (folder.error == 0 && ::fsync(folder.fd) != 0)
            reporter_.failNumber(name.empty() ? "." : name, platform::errorNumberForIo(errno));
        ::close(folder.fd);
    }
}

void Run::dieBy(int signal) {
    if (options_.showProgress)
        reporter_.progress("");
    working_.removeAllForExit();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::_Exit(128 + signal);
}

std::string Run::progressLine(bool last) const {
    using namespace std::chrono;
    const double elapsed = duration<double>(steady_clock::now() - startTime_).count();
    const std::size_t done = done_;
    const std::size_t total = pages_.size();
    const double megabytes = static_cast<double>(bytes_) / 1e6;
    char line[160];
    if (last) {
        std::snprintf(line, sizeof line, "%zu/%zu pages, %.1f MB in %.1f s, %.1f MB/s\n", done, total,
                      megabytes, elapsed, elapsed > 0 ? megabytes / elapsed : 0.0);
    } else {
        const long left =
            done == 0 ? -1
                      : std::lround(elapsed * static_cast<double>(total - done) / static_cast<double>(done));
        char eta[32] = "--:--";
        if (left >= 0)
            std::snprintf(eta, sizeof eta, "%ld:%02ld", left / 60, left % 60);
        std::snprintf(line, sizeof line, "%zu/%zu pages (%zu%%), %.1f MB, %.1f MB/s, %s left", done, total,
                      total ? done * 100 / total : 100, megabytes, elapsed > 0 ? megabytes / elapsed : 0.0,
                      eta);
    }
    return line;
}

void Run::wait() {
    using namespace std::chrono;
    constexpr auto quietTime = milliseconds(500);
    bool shown = false;
    for (;;) {
        pollfd waits[2] = {{signals_, POLLIN, 0}, {allDone_, POLLIN, 0}};
        const int timeout = options_.showProgress ? 200 : -1;
        if (::poll(waits, 2, timeout) < 0 && errno != EINTR)
            break;
        if (waits[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                dieBy(static_cast<int>(info.ssi_signo));
        }
        const bool over = (waits[1].revents & POLLIN) != 0;
        if (options_.showProgress && (shown || steady_clock::now() - startTime_ > quietTime)) {
            reporter_.progress(progressLine(over));
            shown = true;
        }
        if (over)
            break;
    }
    for (std::thread& worker : workers_)
        worker.join();
    ::close(signals_);
    ::close(allDone_);
}

/// Makes the target folder and the folders below it that pages go to. Returns the folders (as
/// relative paths, "" for the target folder) below which nothing can be written; each is reported.
std::unordered_set<std::string> makeFolders(const Plan& plan, const std::string& target, Reporter& reporter) {
    std::unordered_set<std::string> bad;
    const auto make = [&](const std::string& relative, const std::string& path, bool mustBeReal) {
        if (::mkdir(path.c_str(), 0777) == 0)
            return;
        const int err = errno;
        struct stat st {};
        const int found = mustBeReal ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
        if (err == EEXIST && found == 0 && S_ISDIR(st.st_mode))
            return;
        bad.insert(relative);
        if (err == EEXIST && found == 0 && S_ISLNK(st.st_mode))
            reporter.fail(path, "a symbolic link, not a folder: nothing is written through it");
        else
            reporter.fail(path,
                          crunch::errorMessage(err == EEXIST ? platform::errnum::PathFileAccess
                                                             : platform::errorNumberForPath(err, path)) +
                              ": nothing is written below it");
    };
    // The target folder as named may be a link; the folders below it are made here and must be real.
    make("", target, false);
    for (const std::string& relative : plan.folders) {
        const auto slash = relative.find_last_of('/');
        const std::string parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
        if (bad.contains(parent))
            bad.insert(relative);
        else if (!bad.contains(""))
            make(relative, joinPath(target, relative), true);
    }
    return bad;
}

} // namespace

void runSite(const Plan& plan, const PageRecipe& recipe, const RunOptions& options, Reporter& reporter) {
    std::vector<const Page*> pages;
    pages.reserve(plan.pages.size());
    if (options.inPlace) {
        for (const Page& page : plan.pages)
            pages.push_back(&page);
    } else if (!plan.pages.empty()) {
        const auto bad = makeFolders(plan, options.targetDirectory, reporter);
        const std::size_t prefix = joinPath(options.targetDirectory, "").size();
        for (const Page& page : plan.pages) {
            const std::string below = page.target.substr(prefix);
            const auto slash = below.find_last_of('/');
            if (!bad.contains(slash == std::string::npos ? std::string() : below.substr(0, slash)))
                pages.push_back(&page);
        }
    }
    Run run(recipe, options, reporter);
    run.start(std::move(pages));
    run.wait();
}

} // namespace shrinkle::site

#include "site/SiteRun.h"

#include "platform/FileError.h"
#include "platform/OutputFile.h"
#include "platform/Paths.h"
#include "platform/WorkingFileRegistry.h"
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
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace shrinkle::site {

using platform::FileError;
using platform::folderOf;
using platform::InputFile;
using platform::OutputFile;

namespace {

/// Pages per batch: one syncfs and one round of folder syncs for this many pages.
constexpr std::size_t batchPages = 2048;
/// A batch is also closed after this many bytes, so that a sync never waits on too much at once.
constexpr long long batchBytes = 128ll << 20;

/// The working files one worker has made and not yet renamed. Every creation and rename holds the
/// lock, so that an interrupt can take it, remove them all and end the process with none in the
/// making. One set per worker, so that workers never wait for each other here.
class WorkingFiles {
public:
    explicit WorkingFiles(int worker)
        : prefix_(".crunchfile." + std::to_string(::getpid()) + "-" + std::to_string(worker) + "-") {}

    /// Creates a new working file in `folder` with `mode` (less the umask) and returns its
    /// descriptor; sets `path`.
    int create(const std::string& folder, mode_t mode, std::string& path) {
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

    /// Puts `working` in the place of `target`; throws with nothing changed on failure.
    /// The lock is not held during the rename itself: an interrupt that removes `working` first
    /// makes the rename fail, one that comes after finds nothing to remove.
    void rename(const std::string& working, const std::string& target) {
        if (::rename(working.c_str(), target.c_str()) != 0)
            platform::throwForPath(errno, target);
        std::lock_guard lock(mutex_);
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
    const std::string prefix_;
    unsigned long count_ = 0;
    std::mutex mutex_;
    std::unordered_set<std::string> paths_;
};

/// A crunched page waiting in its working file for the batch that makes it durable.
struct Done {
    WorkingFiles* owner;
    std::string working;
    std::string target;
};

/// A page and whether its target folder was made by this run (then nothing stands at its target).
struct Task {
    std::uint32_t page;
    bool freshFolder;
};

/// A worker's paths of the page in hand, kept from page to page so that their room is reused.
struct PagePaths {
    std::string source;
    std::string target;
};

class Run {
public:
    Run(const Plan& plan, const PageRecipe& recipe, const RunOptions& options, Reporter& reporter)
        : plan_(plan), recipe_(recipe), options_(options), reporter_(reporter),
          umask_(platform::currentUmask()) {}

    void start(std::vector<Task> tasks);
    /// Waits for the workers, keeping the progress line and answering interrupts.
    void wait();

private:
    /// Crunches pages until none is left; `answerSignals` when it runs on the waiting thread.
    void work(WorkingFiles& working, bool answerSignals);
    /// The committer's thread: takes each full batch, and the rest once the workers are done.
    void commitBatches();
    void crunchPage(const Task& task, PagePaths& paths, PageBuffers& buffers, WorkingFiles& working);
    void finished(Done done, long long bytes);
    void commit(std::vector<Done> batch);
    /// Ends the process by a pending interrupt, if one comes within `timeout` milliseconds.
    void answerSignal(int timeout);
    [[noreturn]] void dieBy(int signal);
    std::string progressLine(bool last) const;

    const Plan& plan_;
    const PageRecipe& recipe_;
    const RunOptions& options_;
    Reporter& reporter_;
    const mode_t umask_;
    const uid_t user_ = ::geteuid();
    const gid_t group_ = ::getegid();

    std::vector<Task> tasks_;
    std::atomic<std::size_t> next_ = 0;
    std::atomic<std::size_t> done_ = 0;
    std::atomic<long long> bytes_ = 0;
    int active_ = 0; // workers still crunching; under batchMutex_

    std::vector<std::unique_ptr<WorkingFiles>> working_;
    std::mutex batchMutex_;
    std::condition_variable batchChanged_;
    std::vector<Done> pending_;
    long long pendingBytes_ = 0;

    int signals_ = -1;
    int allDone_ = -1;
    std::vector<std::thread> workers_;
    std::thread committer_;
    std::chrono::steady_clock::time_point startTime_ = std::chrono::steady_clock::now();
};

void Run::start(std::vector<Task> tasks) {
    tasks_ = std::move(tasks);

    // Interrupts are read from a descriptor by the waiting thread; every other thread has them
    // blocked, and a limit on file size makes a write fail instead of killing the process. A signal
    // the caller chose to ignore stays ignored.
    sigset_t waited;
    sigemptyset(&waited);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        if (!platform::workingFiles::ignoredAtStart(signal))
            sigaddset(&waited, signal);
    sigset_t blocked = waited;
    sigaddset(&blocked, SIGXFSZ);
    // Standard error closed early (`2>&1 | head`) must not end the run with working files left.
    sigaddset(&blocked, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    signals_ = ::signalfd(-1, &waited, SFD_CLOEXEC);
    allDone_ = ::eventfd(0, EFD_CLOEXEC);
    if (signals_ < 0 || allDone_ < 0)
        platform::throwForIo(errno);

    const std::size_t jobs = std::min<std::size_t>(static_cast<std::size_t>(options_.jobs), tasks_.size());
    if (jobs == 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(allDone_, &one, sizeof one);
        return;
    }
    for (std::size_t i = 0; i < jobs; ++i)
        working_.push_back(std::make_unique<WorkingFiles>(static_cast<int>(i)));
    // Under a limit on processes or memory a thread may not start: the run goes on with the ones
    // that did, and with none, this thread crunches and commits by itself.
    active_ = static_cast<int>(jobs);
    try {
        committer_ = std::thread(&Run::commitBatches, this);
        for (std::size_t i = 0; i < jobs; ++i)
            workers_.emplace_back(&Run::work, this, std::ref(*working_[i]), false);
    } catch (const std::system_error&) {
    }
    std::lock_guard lock(batchMutex_);
    active_ -= static_cast<int>(jobs - workers_.size());
    if (workers_.empty())
        active_ = 1; // this thread, in wait()
    batchChanged_.notify_all();
}

void Run::work(WorkingFiles& working, bool answerSignals) {
    PageBuffers buffers(recipe_.header);
    PagePaths paths;
    for (std::size_t i = next_++; i < tasks_.size(); i = next_++) {
        if (answerSignals)
            answerSignal(0);
        crunchPage(tasks_[i], paths, buffers, working);
    }
    std::lock_guard lock(batchMutex_);
    --active_;
    batchChanged_.notify_all();
}

void Run::commitBatches() {
    const auto full = [&] { return pending_.size() >= batchPages || pendingBytes_ >= batchBytes; };
    for (bool last = false; !last;) {
        std::vector<Done> batch;
        {
            std::unique_lock lock(batchMutex_);
            batchChanged_.wait(lock, [&] { return full() || active_ == 0; });
            last = active_ == 0;
            batch.swap(pending_);
            pendingBytes_ = 0;
        }
        batchChanged_.notify_all();
        commit(std::move(batch));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(allDone_, &one, sizeof one);
}

void Run::crunchPage(const Task& task, PagePaths& page, PageBuffers& buffers, WorkingFiles& workingFiles) {
    plan_.source(task.page, page.source);
    plan_.target(task.page, page.target);
    bool onInput = false;
    std::string working;
    int fd = -1;
    try {
        // The target first: with -i it is the INPUT, which may be a pipe that would wait for a writer.
        struct stat old {};
        const bool exists = !task.freshFolder && ::stat(page.target.c_str(), &old) == 0;
        if (!exists && !task.freshFolder && errno != ENOENT)
            platform::throwForPath(errno, page.target);
        // Only a regular file is replaced: a folder, a pipe or a device (-i /dev/null) stays itself.
        if (exists && !S_ISREG(old.st_mode))
            throw FileError(platform::errnum::PathFileAccess,
                            S_ISDIR(old.st_mode) ? EISDIR : platform::cause::NotRegular);
        // A page its owner made read-only is refused, as in single-file mode.
        if (exists && ::access(page.target.c_str(), W_OK) != 0)
            platform::throwForWriteAccess(errno, page.target);
        // With -t, a target that is the page itself (an INPUT inside DIR) would replace the page.
        if (struct stat source{}; exists && !options_.inPlace && ::stat(page.source.c_str(), &source) == 0 &&
                                  source.st_dev == old.st_dev && source.st_ino == old.st_ino) {
            reporter_.fail(page.source, "not written: " + page.target + " is this file itself");
            ++done_;
            return;
        }
        // A page the walk found is read only while it is a regular file: one that became a pipe
        // since would wait for a writer for ever. An INPUT named as a file is read whatever it is.
        onInput = true;
        InputFile input =
            plan_.named(task.page) ? InputFile::open(page.source) : InputFile::openRegular(page.source);
        onInput = false;

        // Never more open than the page it replaces, while it is written: a page of another owner
        // or group is private until it is theirs.
        const mode_t mode = exists ? old.st_mode & 07777 : 0666 & ~umask_;
        const bool foreign = exists && (old.st_uid != user_ || old.st_gid != group_);
        const mode_t initial = foreign ? mode & 0700 : mode & 0777;
        fd = workingFiles.create(folderOf(page.target), initial, working);
        OutputFile output = OutputFile::borrow(fd);
        crunch::StreamFilter filter(recipe_.options);
        const long long bytes =
            buffers.pump(input, filter, onInput,
                         [&output](const char* data, std::size_t size) { output.write(data, size); });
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
        finished({&workingFiles, std::move(working), page.target}, bytes);
        return;
    } catch (const FileError& error) {
        reporter_.fail(onInput ? page.source : page.target, error);
    } catch (const std::bad_alloc&) {
        reporter_.failNumber(onInput ? page.source : page.target, platform::errnum::OutOfMemory);
    }
    if (fd >= 0)
        ::close(fd);
    if (!working.empty())
        workingFiles.discard(working);
    ++done_;
}

void Run::finished(Done done, long long bytes) {
    bytes_ += bytes;
    ++done_;
    std::unique_lock lock(batchMutex_);
    if (!committer_.joinable()) {
        // No committer thread: the worker that fills a batch commits it.
        pending_.push_back(std::move(done));
        pendingBytes_ += bytes;
        if (pending_.size() < batchPages && pendingBytes_ < batchBytes)
            return;
        std::vector<Done> batch;
        batch.swap(pending_);
        pendingBytes_ = 0;
        lock.unlock();
        commit(std::move(batch));
        return;
    }
    // While one batch is committed the next one fills; a worker that would start a third waits.
    batchChanged_.wait(lock,
                       [&] { return pending_.size() < 2 * batchPages && pendingBytes_ < 2 * batchBytes; });
    pending_.push_back(std::move(done));
    pendingBytes_ += bytes;
    if (pending_.size() == batchPages || (pendingBytes_ >= batchBytes && pendingBytes_ - bytes < batchBytes))
        batchChanged_.notify_all();
}

void Run::commit(std::vector<Done> batch) {
    if (batch.empty())
        return;
    // Each file system once: synced before the renames (the pages' bytes) and after them (the new
    // names). One descriptor per file system, not per folder: a batch may span thousands of
    // folders, more than the descriptors a process may hold.
    struct FileSystem {
        std::string folder; ///< the folder it was opened by, named if its last sync fails
        int fd = -1;
        int error = 0;
    };
    std::unordered_map<dev_t, FileSystem> fileSystems;
    std::unordered_map<std::string, int> folders; // folder -> errno of its file system's sync
    for (const Done& done : batch) {
        const std::string name = folderOf(done.target);
        auto [place, isNew] = folders.try_emplace(name, 0);
        if (!isNew)
            continue;
        const char* path = name.c_str();
        struct stat st {};
        if (::stat(path, &st) != 0) {
            place->second = errno;
            continue;
        }
        auto [system, first] = fileSystems.try_emplace(st.st_dev);
        if (first) {
            system->second.folder = path;
            system->second.fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (system->second.fd < 0 || ::syncfs(system->second.fd) != 0)
                system->second.error = errno;
        }
        place->second = system->second.error;
    }
    const auto renameRange = [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            Done& done = batch[i];
            try {
                if (const int error = folders.at(folderOf(done.target)))
                    platform::throwForIo(error);
                done.owner->rename(done.working, done.target);
            } catch (const FileError& error) {
                reporter_.fail(done.target, error);
                done.owner->discard(done.working);
            }
        }
    };
    // A rename over an old page also frees the old page's blocks, which on a disk takes longer than
    // the rename itself: two threads share that work.
    const std::size_t half = batch.size() / 2;
    std::optional<std::thread> helper;
    try {
        if (half > 0)
            helper.emplace(renameRange, half, batch.size());
    } catch (const std::system_error&) {
    }
    renameRange(0, helper ? half : batch.size());
    if (helper)
        helper->join();
    // One more sync of each file system makes every folder of the batch durable at once.
    for (auto& [device, system] : fileSystems) {
        if (system.fd < 0)
            continue;
        if (system.error == 0 && ::syncfs(system.fd) != 0)
            reporter_.failErrno(system.folder, errno);
        ::close(system.fd);
    }
}

void Run::answerSignal(int timeout) {
    pollfd wait = {signals_, POLLIN, 0};
    signalfd_siginfo info{};
    if (::poll(&wait, 1, timeout) > 0 &&
        ::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        dieBy(static_cast<int>(info.ssi_signo));
}

void Run::dieBy(int signal) {
    if (options_.showProgress)
        reporter_.progress("");
    for (const auto& files : working_)
        files->removeAllForExit();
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
    const std::size_t total = tasks_.size();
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
    if (workers_.empty() && !working_.empty()) {
        work(*working_[0], true);
        if (!committer_.joinable())
            commitBatches();
    }
    for (;;) {
        pollfd waits[2] = {{signals_, POLLIN, 0}, {allDone_, POLLIN, 0}};
        const int timeout = options_.showProgress ? 200 : -1;
        if (::poll(waits, 2, timeout) < 0 && errno != EINTR)
            break;
        if (waits[0].revents & POLLIN)
            answerSignal(0);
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
    if (committer_.joinable())
        committer_.join();
    ::close(signals_);
    ::close(allDone_);
}

/// The target folders (as relative paths, "" for the target folder itself) this run made, and those
/// below which nothing can be written.
struct Folders {
    std::unordered_set<std::string> fresh;
    std::unordered_set<std::string> bad;
};

/// Makes the target folder and the folders below it that pages go to; a folder that cannot be
/// had is reported.
Folders makeFolders(const Plan& plan, const std::string& target, Reporter& reporter) {
    Folders folders;
    auto& bad = folders.bad;
    const auto make = [&](const std::string& relative, const std::string& path, bool mustBeReal) {
        if (::mkdir(path.c_str(), 0777) == 0) {
            folders.fresh.insert(relative);
            return;
        }
        const int err = errno;
        struct stat st {};
        const int found = mustBeReal ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
        if (err == EEXIST && found == 0 && S_ISDIR(st.st_mode))
            return;
        bad.insert(relative);
        if (err == EEXIST && found == 0 && S_ISLNK(st.st_mode))
            reporter.fail(path, "a symbolic link, not a folder: nothing is written through it");
        else if (err == EEXIST)
            reporter.fail(path, "a file, not a folder: nothing is written below it");
        else
            reporter.fail(path, plainReason(err) + ": nothing is written below it");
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
    return folders;
}

} // namespace

void runSite(const Plan& plan, const PageRecipe& recipe, const RunOptions& options, Reporter& reporter) {
    std::vector<Task> tasks;
    tasks.reserve(plan.size());
    if (options.inPlace) {
        for (std::uint32_t page = 0; page < plan.size(); ++page)
            tasks.push_back({page, false});
    } else if (plan.size() > 0) {
        const Folders folders = makeFolders(plan, options.targetDirectory, reporter);
        std::string folder;
        for (std::uint32_t page = 0; page < plan.size(); ++page) {
            folder = plan.targetFolder(page);
            if (!folders.bad.contains(folder))
                tasks.push_back({page, folders.fresh.contains(folder)});
        }
    }
    Run run(plan, recipe, options, reporter);
    run.start(std::move(tasks));
    run.wait();
}

} // namespace shrinkle::site

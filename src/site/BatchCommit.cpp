#include "site/BatchCommit.h"

#include "platform/FileError.h"
#include "platform/Paths.h"
#include "site/Reporter.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>

namespace shrinkle::site {

using platform::FileError;
using platform::folderOf;

namespace {

/// Pages per batch: one syncfs and one round of folder syncs for this many pages.
constexpr std::size_t batchPages = 2048;
/// A batch is also closed after this many bytes, so that a sync never waits on too much at once.
constexpr long long batchBytes = 128ll << 20;

} // namespace

void BatchCommit::countWorkers(int change) {
    {
        std::lock_guard lock(mutex_);
        active_ += change;
    }
    changed_.notify_all();
}

bool BatchCommit::startThread() {
    try {
        thread_ = std::thread(&BatchCommit::commitUntilDone, this);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void BatchCommit::join() {
    if (thread_.joinable())
        thread_.join();
}

void BatchCommit::commitUntilDone() {
    const auto full = [&] { return pending_.size() >= batchPages || pendingBytes_ >= batchBytes; };
    for (bool last = false; !last;) {
        std::vector<WrittenPage> batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return full() || active_ == 0; });
            last = active_ == 0;
            batch.swap(pending_);
            pendingBytes_ = 0;
        }
        changed_.notify_all();
        commit(std::move(batch));
    }
    whenDone_();
}

void BatchCommit::add(WrittenPage page) {
    const long long bytes = page.bytes;
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) {
        // No committer thread: the worker that fills a batch commits it.
        pending_.push_back(std::move(page));
        pendingBytes_ += bytes;
        if (pending_.size() < batchPages && pendingBytes_ < batchBytes)
            return;
        std::vector<WrittenPage> batch;
        batch.swap(pending_);
        pendingBytes_ = 0;
        lock.unlock();
        commit(std::move(batch));
        return;
    }
    changed_.wait(lock, [&] { return pending_.size() < 2 * batchPages && pendingBytes_ < 2 * batchBytes; });
    pending_.push_back(std::move(page));
    pendingBytes_ += bytes;
    if (pending_.size() == batchPages || (pendingBytes_ >= batchBytes && pendingBytes_ - bytes < batchBytes))
        changed_.notify_all();
}

void BatchCommit::commit(std::vector<WrittenPage> batch) {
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
    for (const WrittenPage& page : batch) {
        const std::string name = folderOf(page.target);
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
            WrittenPage& page = batch[i];
            try {
                if (const int error = folders.at(folderOf(page.target)))
                    platform::throwForIo(error);
                page.owner->rename(page.working, page.target);
            } catch (const FileError& error) {
                reporter_.failNumber(page.target, error.number());
                page.owner->discard(page.working);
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
            reporter_.failNumber(system.folder, platform::errorNumberForIo(errno));
        ::close(system.fd);
    }
}

} // namespace shrinkle::site

#include "site/BatchCommit.h"

#include "platform/FileError.h"
#include "platform/Paths.h"
#include "site/DetachedSync.h"
#include "site/Reporter.h"

#include <cerrno>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>

namespace shrinkle::site {

using platform::folderOf;

namespace {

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
    const auto full = [&] { return pending_.size() >= batchPages_ || pendingBytes_ >= batchBytes; };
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
        if (pending_.size() < batchPages_ && pendingBytes_ < batchBytes)
            return;
        std::vector<WrittenPage> batch;
        batch.swap(pending_);
        pendingBytes_ = 0;
        lock.unlock();
        commit(std::move(batch));
        return;
    }
    changed_.wait(lock, [&] { return pending_.size() < 2 * batchPages_ && pendingBytes_ < 2 * batchBytes; });
    pending_.push_back(std::move(page));
    pendingBytes_ += bytes;
    if (pending_.size() == batchPages_ || (pendingBytes_ >= batchBytes && pendingBytes_ - bytes < batchBytes))
        changed_.notify_all();
}

void BatchCommit::commit(std::vector<WrittenPage> batch) {
    if (batch.empty())
        return;
    // Each file system once, through a folder of the batch: synced before the renames (the pages'
    // bytes) and after them (the new names).
    struct FileSystem {
        const WrittenPage* page; ///< whose folder stands for it, named if its last sync fails
        int error = 0;
    };
    std::unordered_map<dev_t, FileSystem> fileSystems;
    std::vector<int> errors(batch.size(), 0); // of each page's file system's first sync
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // Pages of one folder mostly come one after another: their folder is looked at once.
        if (i > 0 && batch[i].folder == batch[i - 1].folder) {
            errors[i] = errors[i - 1];
            continue;
        }
        const int folder = batch[i].folder->get();
        struct stat st {};
        if (::fstat(folder, &st) != 0) {
            errors[i] = errno;
            continue;
        }
        auto [system, first] = fileSystems.try_emplace(st.st_dev, FileSystem{&batch[i]});
        if (first)
            system->second.error = detachedSync(folder);
        errors[i] = system->second.error;
    }
    const auto renameRange = [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            WrittenPage& page = batch[i];
            const bool replaced = reporter_.attempt(page.target, [&] {
                if (errors[i] != 0)
                    platform::throwForIo(errors[i]);
                page.working.replaceTarget();
            });
            if (!replaced)
                whenFailed_(page);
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
    for (const auto& [device, system] : fileSystems) {
        if (system.error != 0)
            continue;
        if (const int error = detachedSync(system.page->folder->get()))
            reporter_.failErrno(platform::folderOf(system.page->target), error);
    }
}

} // namespace shrinkle::site

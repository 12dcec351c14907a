#include "site/BatchCommit.h"

#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "site/DetachedSync.h"
#include "site/SiteReport.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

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
    // The folders of the batch, each once; where one sync covers a whole file system (syncfs), one
    // folder stands for each file system.
    constexpr std::size_t none = -1;
    std::vector<int> folders;
    std::vector<const WrittenPage*> folderPages; // a page of each, named if its last sync fails
    std::vector<std::size_t> folderOfPage(batch.size(), none);
    std::vector<int> errors(batch.size(), 0); // why each page cannot be put in place
    std::map<std::pair<dev_t, ino_t>, std::size_t> seen;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // Pages of one folder mostly come one after another: their folder is looked at once.
        if (i > 0 && batch[i].folder == batch[i - 1].folder) {
            folderOfPage[i] = folderOfPage[i - 1];
            errors[i] = errors[i - 1];
            continue;
        }
        const int folder = batch[i].folder->get();
        // With syncfs the device is all that counts, and the working file knows its own.
        struct stat st {};
        st.st_dev = batch[i].working.device();
        if (!platform::syncsFileSystems && ::fstat(folder, &st) != 0) {
            errors[i] = errno;
            continue;
        }
        const auto [known, first] =
            seen.try_emplace({st.st_dev, platform::syncsFileSystems ? 0 : st.st_ino}, folders.size());
        if (first) {
            folders.push_back(folder);
            folderPages.push_back(&batch[i]);
        }
        folderOfPage[i] = known->second;
    }
    // The pages' bytes, before their renames: with syncfs, each file system's once; else each page's.
    // Its pre-compressed copies with it.
    std::vector<int> pageFiles;
    std::vector<std::size_t> firstFile; // of each page in pageFiles
    if (!platform::syncsFileSystems) {
        for (const WrittenPage& page : batch) {
            firstFile.push_back(pageFiles.size());
            pageFiles.push_back(page.working.fd());
            for (const CompressedCopy& copy : page.compressed)
                pageFiles.push_back(copy.working.fd());
        }
        firstFile.push_back(pageFiles.size());
    }
    const std::vector<int> synced = detachedSync(platform::syncsFileSystems ? folders : pageFiles);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (errors[i] != 0)
            continue;
        if (platform::syncsFileSystems)
            errors[i] = synced[folderOfPage[i]];
        else
            for (std::size_t f = firstFile[i]; f < firstFile[i + 1] && errors[i] == 0; ++f)
                errors[i] = synced[f];
    }

    std::vector<char> replaced(batch.size(), 0); // each written by one thread
    const auto renameRange = [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            WrittenPage& page = batch[i];
            replaced[i] = reporter_.attempt(page.target, [&] {
                if (errors[i] != 0)
                    platform::throwForIo(errors[i]);
                // Old copies go first and new ones come last: a server that finds a copy beside a
                // page finds one made from it, at every moment and after a crash.
                const int folder = page.folder->get();
                for (const std::string& leaf : page.stale)
                    if (::unlinkat(folder, leaf.c_str(), 0) != 0 && errno != ENOENT)
                        throw platform::FileError(platform::errorNumberForIo(errno), errno,
                                                  page.target + leaf.substr(leaf.rfind('.')));
                page.working.renameOverTarget();
            });
            if (!replaced[i]) {
                whenFailed_(page);
                continue;
            }
            for (CompressedCopy& copy : page.compressed)
                if (!reporter_.attempt(copy.target, [&] { copy.working.renameOverTarget(); }))
                    whenCopyFailed_(page, copy);
        }
        // The renamed working files leave their workers' sets with one lock of each set for the
        // range, not one a page: the workers take those locks for every file they make.
        std::vector<platform::WorkingFileSet*> sets;
        for (std::size_t i = first; i < last; ++i)
            if (std::find(sets.begin(), sets.end(), &batch[i].working.set()) == sets.end())
                sets.push_back(&batch[i].working.set());
        for (platform::WorkingFileSet* set : sets) {
            std::lock_guard lock(*set);
            for (std::size_t i = first; i < last; ++i) {
                if (&batch[i].working.set() != set)
                    continue;
                batch[i].working.forget();
                for (CompressedCopy& copy : batch[i].compressed)
                    copy.working.forget();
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
    // One more sync of each folder that got a new name (with syncfs, of its file system) makes the
    // new names durable.
    std::vector<char> named(folders.size(), 0);
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (replaced[i])
            named[folderOfPage[i]] = 1;
    std::vector<int> namedFolders;
    std::vector<const WrittenPage*> namedPages;
    for (std::size_t f = 0; f < folders.size(); ++f) {
        if (named[f]) {
            namedFolders.push_back(folders[f]);
            namedPages.push_back(folderPages[f]);
        }
    }
    const std::vector<int> lastErrors = detachedSync(namedFolders);
    for (std::size_t f = 0; f < namedFolders.size(); ++f)
        if (lastErrors[f] != 0)
            reporter_.failErrno(platform::folderOf(namedPages[f]->target), lastErrors[f]);
}

} // namespace shrinkle::site

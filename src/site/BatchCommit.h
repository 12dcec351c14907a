#pragma once

#include "site/PageWriter.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shrinkle::site {

class SiteReport;

/// Makes written pages durable in batches: each file system of a batch is synced once, then each
/// page is renamed into place, then each file system is synced once more for the new names. Without
/// syncfs (platform::syncsFileSystems), each page is synced before its rename and each folder after
/// the renames into it. While one batch is committed the next one fills.
class BatchCommit {
public:
    /// A batch holds up to `pagesPerBatch` pages; `whenFailed` is called (from any committing
    /// thread) for each page that could not be put in place, after its failure is reported, and
    /// `whenCopyFailed` for each pre-compressed copy of a page put in place that could not follow it
    /// (the page then has no copy in that encoding); `whenDone` once the last one is committed.
    BatchCommit(SiteReport& reporter, std::size_t pagesPerBatch,
                std::function<void(const WrittenPage&)> whenFailed,
                std::function<void(const WrittenPage&, const CompressedCopy&)> whenCopyFailed,
                std::function<void()> whenDone)
        : reporter_(reporter), batchPages_(pagesPerBatch), whenFailed_(std::move(whenFailed)),
          whenCopyFailed_(std::move(whenCopyFailed)), whenDone_(std::move(whenDone)) {}

    /// Adds `change` to the workers still crunching (-1 as one finishes): the last batch is
    /// committed once none is.
    void countWorkers(int change);
    /// Commits on a thread of its own; false when none can be started: then the worker that fills a
    /// batch commits it, and commitUntilDone() is left to the caller.
    bool startThread();
    /// Commits each full batch, then the rest once every worker has finished; then calls whenDone.
    void commitUntilDone();
    /// Hands over a page; a worker that would start a third batch waits for the first.
    void add(WrittenPage page);
    bool threaded() const { return thread_.joinable(); }
    void join();

private:
    void commit(std::vector<WrittenPage> batch);

    SiteReport& reporter_;
    const std::size_t batchPages_;
    const std::function<void(const WrittenPage&)> whenFailed_;
    const std::function<void(const WrittenPage&, const CompressedCopy&)> whenCopyFailed_;
    const std::function<void()> whenDone_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WrittenPage> pending_;
    long long pendingBytes_ = 0;
    int active_ = 0; // workers still crunching
    std::thread thread_;
};

} // namespace shrinkle::site

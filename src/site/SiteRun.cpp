#include "site/SiteRun.h"

#include "platform/EventFlag.h"
#include "platform/FileError.h"
#include "platform/OutputFile.h"
#include "platform/SignalReader.h"
#include "platform/WorkingFileRegistry.h"
#include "site/BatchCommit.h"
#include "site/PageWriter.h"
#include "site/SiteReport.h"
#include "site/TargetFolders.h"
#include "site/UnprovidedFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace shrinkle::site {

namespace {

/// Pages per batch: up to 2,048 (one syncfs and one round of renames for that many), as long as the
/// working files of two batches and their folders fit in the descriptors the process may open.
std::size_t pagesPerBatch(int jobs, std::size_t encodings) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1;
    // Descriptors are cheap: take all the process may have.
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    // Besides the batches: standard streams, the signal and event descriptors, a page and the
    // folders each worker keeps open for its source and target, and a read-ahead.
    const long long spare = 24 + static_cast<long long>(jobs) * (2 * PageWriter::keptFolders + 4);
    const long long budget = static_cast<long long>(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) - spare;
    // A page holds its working file, those of its pre-compressed copies and maybe its folder; a
    // batch may be committed while up to two more fill.
    const long long perPage = 8 + 3 * static_cast<long long>(encodings);
    return static_cast<std::size_t>(std::clamp(budget / perPage, 1ll, 2048ll));
}

/// The run itself: its workers and committer, the interrupts it answers and its progress line.
class SiteRun {
public:
    /// `failedPages` and `failedCopies` were found to fail before the run (the walk's, and those
    /// whose target folder cannot be had): the totals count them with the rest.
    /// `made`: the target folders this run made (see TargetFolders).
    SiteRun(const Plan& plan, const pageloop::PageRecipe& recipe, const SiteRequest& request,
            SiteReport& reporter, RunRecord* record, std::size_t failedPages, std::size_t failedCopies,
            const std::unordered_set<std::string>& made)
        : plan_(plan), recipe_(recipe), request_(request), reporter_(reporter), record_(record),
          failedPages_(failedPages), failedCopies_(failedCopies), supplied_(suppliedCopies(plan)),
          made_(made),
          batches_(
              reporter, pagesPerBatch(request.jobs, request.precompress.size()),
              [this](const WrittenPage& page) { uncount(page); },
              [this](const WrittenPage& page, const CompressedCopy& copy) { uncount(page, copy); },
              [this] { signalAllDone(); }) {}

    void start(std::vector<std::uint32_t> queue);
    /// Waits for the workers, keeping the progress line and answering interrupts.
    void wait();

private:
    /// Crunches pages until none is left; `answerSignals` when it runs on the waiting thread.
    void work(PageWriter& writer, bool answerSignals);
    /// Crunches the page at `i` in the queue and counts it.
    void workOn(PageWriter& writer, std::size_t i, bool answerSignals);
    void signalAllDone();
    /// Counts a written page or copy that could not be put in place as failed instead.
    void uncount(const WrittenPage& page);
    /// Takes back the count of a page's pre-compressed copy that could not be put in place.
    void uncount(const WrittenPage& page, const CompressedCopy& copy);
    /// Counts the pre-compressed copies of a written page (`sign` -1 takes them back).
    void countCompressed(const WrittenPage& page, const CompressedCopy& copy, int sign);
    /// Ends the process by a pending interrupt, if one comes within `timeout` milliseconds.
    void answerSignal(int timeout);
    [[noreturn]] void dieBy(int signal);
    Tally tally() const;

    const Plan& plan_;
    const pageloop::PageRecipe& recipe_;
    const SiteRequest& request_;
    SiteReport& reporter_;
    RunRecord* const record_;

    std::vector<std::uint32_t> queue_;
    std::atomic<std::size_t> next_ = 0;
    std::atomic<std::size_t> done_ = 0;
    std::atomic<std::size_t> written_ = 0;
    std::atomic<long long> bytesIn_ = 0;
    std::atomic<long long> bytesOut_ = 0;
    std::atomic<std::size_t> copies_ = 0;
    std::atomic<long long> copiedBytes_ = 0;
    std::atomic<std::size_t> upToDate_ = 0;
    std::size_t deleted_ = 0;
    std::atomic<std::size_t> failedPages_;
    std::atomic<std::size_t> failedCopies_;
    std::atomic<std::size_t> compressed_[encodingCount] = {};
    std::atomic<long long> compressedSaved_[encodingCount] = {};

    const std::unordered_set<std::string> supplied_;
    const std::unordered_set<std::string>& made_;
    std::vector<std::unique_ptr<WorkerFiles>> working_;
    // One for the run, shared by the writers: a sheet every page links is read once, not once a worker.
    pageloop::SheetCache sheets_;
    std::vector<std::unique_ptr<PageWriter>> writers_; // one a worker, using its working files
    BatchCommit batches_;
    // Read here, before the workers start: without /proc it is read by setting it for a moment.
    const mode_t umask_ = platform::currentUmask();
    std::optional<platform::SignalReader> signals_;
    platform::EventFlag allDone_;
    std::vector<std::thread> workers_;
    std::chrono::steady_clock::time_point startTime_ = std::chrono::steady_clock::now();
};

void SiteRun::start(std::vector<std::uint32_t> queue) {
    queue_ = std::move(queue);

    // Interrupts are read from a descriptor by the waiting thread; every other thread has them
    // blocked from here, and a limit on file size makes a write fail instead of killing the process. A signal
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
    signals_.emplace(waited);

    std::size_t jobs = std::min<std::size_t>(static_cast<std::size_t>(request_.jobs), queue_.size());
    if (jobs == 0) {
        signalAllDone();
        signals_->listen();
        return;
    }
    // The writers are made here, before any thread starts: a thread's first allocation may find no
    // room under a limit on memory, where it could only end the process. Under such a limit the run
    // goes on with the writers there was room for.
    working_.reserve(jobs);
    writers_.reserve(jobs);
    for (std::size_t i = 0; i < jobs; ++i) {
        try {
            working_.push_back(std::make_unique<WorkerFiles>());
            writers_.push_back(std::make_unique<PageWriter>(plan_, recipe_, request_, umask_, *working_[i],
                                                            reporter_, supplied_, &made_, &sheets_));
        } catch (const std::bad_alloc&) {
            if (i == 0)
                throw;
            working_.resize(i);
            jobs = i;
        }
    }
    // Under a limit on processes or memory a thread may not start: the run goes on with the ones
    // that did, and with none, this thread crunches and commits by itself.
    batches_.countWorkers(static_cast<int>(jobs));
    if (batches_.startThread()) {
        try {
            for (std::size_t i = 0; i < jobs; ++i)
                workers_.emplace_back(&SiteRun::work, this, std::ref(*writers_[i]), false);
        } catch (const std::system_error&) {
        }
    }
    // Those that did not start are not waited for; with none, this thread works in wait().
    batches_.countWorkers(-static_cast<int>(jobs - std::max<std::size_t>(workers_.size(), 1)));
    signals_->listen();
}

void SiteRun::work(PageWriter& writer, bool answerSignals) {
    // A worker takes a run of pages at a time: the queue holds a folder's pages one after another,
    // so it opens that folder (and its target) once for the run, where workers taking turns page by
    // page each opened every folder and made their files in the same one at once. A run is short
    // enough beside the queue (a 64th of each worker's share) that none is left alone at the end.
    const std::size_t run = std::clamp<std::size_t>(queue_.size() / writers_.size() / 64, 1, 16);
    for (std::size_t first = next_.fetch_add(run); first < queue_.size(); first = next_.fetch_add(run))
        for (std::size_t i = first; i < std::min(first + run, queue_.size()); ++i)
            workOn(writer, i, answerSignals);
    batches_.countWorkers(-1);
}

void SiteRun::workOn(PageWriter& writer, std::size_t i, bool answerSignals) {
    if (answerSignals)
        answerSignal(0);
    std::optional<WrittenPage> written = writer.write(queue_[i]);
    if (record_) {
        if (writer.upToDate())
            record_->skipped(queue_[i], writer.upToDateBytes().first, writer.upToDateBytes().second);
        else if (written)
            record_->done(queue_[i], written->copy, written->bytes, written->bytesWritten);
        else
            record_->failed(queue_[i], reporter_.takeLastFailure());
        if (written)
            for (const CompressedCopy& copy : written->compressed)
                record_->compressed(queue_[i], copy.encoding, copy.bytes);
    }
    if (writer.upToDate()) {
        ++upToDate_;
    } else if (!written) {
        ++(plan_.copied(queue_[i]) ? failedCopies_ : failedPages_);
    } else if (written->copy) {
        ++copies_;
        copiedBytes_ += written->bytes;
    } else {
        ++written_;
        bytesIn_ += written->bytes;
        bytesOut_ += written->bytesWritten;
    }
    // Counted before it is handed over: its commit may fail and take the count back.
    if (written) {
        for (const CompressedCopy& copy : written->compressed)
            countCompressed(*written, copy, 1);
        batches_.add(std::move(*written));
    }
    ++done_;
}

void SiteRun::signalAllDone() {
    allDone_.set();
}

void SiteRun::countCompressed(const WrittenPage& page, const CompressedCopy& copy, int sign) {
    const auto e = static_cast<std::size_t>(copy.encoding);
    compressed_[e] += static_cast<std::size_t>(sign);
    compressedSaved_[e] += sign * (page.bytesWritten - copy.bytes);
}

void SiteRun::uncount(const WrittenPage& page, const CompressedCopy& copy) {
    if (record_)
        record_->compressed(page.page, copy.encoding, -1);
    countCompressed(page, copy, -1);
}

void SiteRun::uncount(const WrittenPage& page) {
    for (const CompressedCopy& copy : page.compressed)
        countCompressed(page, copy, -1);
    if (record_)
        record_->failed(page.page, reporter_.takeLastFailure());
    if (page.copy) {
        --copies_;
        copiedBytes_ -= page.bytes;
        ++failedCopies_;
    } else {
        --written_;
        bytesIn_ -= page.bytes;
        bytesOut_ -= page.bytesWritten;
        ++failedPages_;
    }
}

void SiteRun::answerSignal(int timeout) {
    pollfd wait = {signals_->fd(), POLLIN, 0};
    if (::poll(&wait, 1, timeout) > 0)
        if (const int signal = signals_->take())
            dieBy(signal);
}

void SiteRun::dieBy(int signal) {
    if (request_.showProgress)
        reporter_.clearProgress();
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

Tally SiteRun::tally() const {
    Tally tally;
    tally.done = done_;
    tally.pages = written_;
    tally.totalFiles = queue_.size();
    tally.copying = plan_.copies() > 0;
    tally.bytesIn = bytesIn_;
    tally.bytesOut = bytesOut_;
    tally.totalBytes = plan_.bytes;
    tally.copies = copies_;
    tally.copiedBytes = copiedBytes_;
    tally.upToDate = upToDate_;
    tally.deleted = deleted_;
    tally.failedPages = failedPages_;
    tally.failedCopies = failedCopies_;
    for (std::size_t e = 0; e < encodingCount; ++e) {
        tally.compressed[e] = compressed_[e];
        tally.compressedSaved[e] = compressedSaved_[e];
    }
    tally.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_).count();
    return tally;
}

void SiteRun::wait() {
    using namespace std::chrono;
    constexpr auto quietTime = milliseconds(500);
    bool shown = false;
    if (workers_.empty() && !working_.empty()) {
        work(*writers_[0], true);
        if (!batches_.threaded())
            batches_.commitUntilDone();
    }
    for (;;) {
        pollfd waits[2] = {{signals_->fd(), POLLIN, 0}, {allDone_.fd(), POLLIN, 0}};
        const int timeout = request_.showProgress ? 200 : -1;
        if (::poll(waits, 2, timeout) < 0 && errno != EINTR)
            break;
        if (waits[0].revents & POLLIN)
            answerSignal(0);
        const bool over = (waits[1].revents & POLLIN) != 0;
        if (!over && request_.showProgress && (shown || steady_clock::now() - startTime_ > quietTime)) {
            reporter_.progress(tally());
            shown = true;
        }
        if (over)
            break;
    }
    // Once every page is in place: a page that moved is never missing from the site in between.
    if (request_.deleteUnprovided)
        deleted_ = deleteUnprovided(
            plan_, request_, reporter_, nullptr, [this] { answerSignal(0); }, record_);
    if (request_.showTotals)
        reporter_.totals(tally());
    else if (shown)
        reporter_.clearProgress();
    for (std::thread& worker : workers_)
        worker.join();
    batches_.join();
}

/// A dry run: every check of a real run, one page after another, and a line on standard output
/// for each page that would be written.
void checkSite(const Plan& plan, const pageloop::PageRecipe& recipe, const SiteRequest& request,
               const std::vector<std::uint32_t>& queue, const TargetFolders& folders, SiteReport& reporter,
               RunRecord* record) {
    WorkerFiles files;
    const std::unordered_set<std::string> supplied = suppliedCopies(plan);
    PageWriter writer(plan, recipe, request, platform::currentUmask(), files, reporter, supplied);
    std::string folder;
    for (const std::uint32_t page : queue) {
        plan.targetFolder(page, folder);
        const bool absent = !request.inPlace && folders.absent.contains(folder);
        const bool passed = writer.check(page, absent);
        if (record && writer.upToDate())
            record->skipped(page, writer.upToDateBytes().first, writer.upToDateBytes().second);
        else if (record && passed)
            record->done(page, plan.copied(page), -1, -1);
        else if (record)
            record->failed(page, reporter.takeLastFailure());
        if (passed && !listPage(plan, page, writer.wantedCopies(), stdout)) {
            reporter.failErrno("standard output", errno);
            return;
        }
    }
    if (std::fflush(stdout) != 0)
        reporter.failErrno("standard output", errno);
}

} // namespace

void runSite(const Plan& plan, const pageloop::PageRecipe& recipe, const SiteRequest& request,
             SiteReport& reporter, RunRecord* record) {
    if (plan.collisions > 0) {
        // Half a site, with whichever source came last, is worse than none: the run stops before it writes.
        reporter.failRun(
            std::string(request.dryRun ? "nothing would be written: " : "nothing written: ") +
            std::to_string(plan.collisions) + (plan.collisions == 1 ? " target has" : " targets have") +
            " more than one source; give a folder itself rather than its contents, leave one out "
            "with --exclude, or keep each INPUT's folders with --parents");
        return;
    }
    std::vector<std::uint32_t> queue;
    queue.reserve(plan.size());
    TargetFolders folders;
    std::size_t failedPages = plan.failedPages;
    std::size_t failedCopies = plan.failedCopies;
    if (request.inPlace) {
        for (std::uint32_t page = 0; page < plan.size(); ++page)
            queue.push_back(page);
    } else if (plan.size() > 0) {
        folders = makeTargetFolders(plan, request.targetDirectory, request.dryRun, reporter);
        std::string folder;
        for (std::uint32_t page = 0; page < plan.size(); ++page) {
            plan.targetFolder(page, folder);
            const auto bad = folders.bad.find(folder);
            if (bad == folders.bad.end()) {
                queue.push_back(page);
                continue;
            }
            ++(plan.copied(page) ? failedCopies : failedPages);
            if (record)
                record->failed(page, bad->second);
        }
    }
    if (request.dryRun) {
        checkSite(plan, recipe, request, queue, folders, reporter, record);
        if (request.deleteUnprovided)
            deleteUnprovided(
                plan, request, reporter, stdout, [] {}, record);
        return;
    }
    SiteRun run(plan, recipe, request, reporter, record, failedPages, failedCopies, folders.made);
    run.start(std::move(queue));
    run.wait();
}

} // namespace shrinkle::site

#include "site/UnprovidedFiles.h"

#include "platform/UniqueFd.h"
#include "platform/WorkingFile.h"
#include "site/ReportPlace.h"
#include "site/SiteReport.h"
#include "site/WalkRules.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace shrinkle::site {

namespace {

class Pruner {
public:
    Pruner(const Plan& plan, const SiteRequest& request, SiteReport& reporter, std::FILE* listing,
           const std::function<void()>& tick, RunRecord* record)
        : request_(request), reporter_(reporter), listing_(listing), tick_(tick), record_(record),
          rules_(request), folders_(plan.folders.begin(), plan.folders.end()) {
        std::string path;
        for (std::size_t page = 0; page < plan.size(); ++page) {
            plan.targetPath(page, path);
            // A file's pre-compressed copies come with it; one whose file is gone does not.
            if (!request.precompress.empty() && (!plan.copied(page) || compressibleName(path)))
                for (const Precompression& how : request.precompress)
                    files_.insert(path + std::string(encodingSuffix(how.encoding)));
            files_.insert(path);
        }
    }

    std::size_t run() {
        // The target folder as named may be a link, as it may for the run; below it, none is followed.
        platform::UniqueFd top(::open(request_.targetDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (top.get() < 0) {
            if (errno != ENOENT || !request_.dryRun)
                reporter_.failErrno(request_.targetDirectory, errno);
            return 0;
        }
        prune(top.get(), "");
        if (listing_ && std::fflush(listing_) != 0)
            reporter_.failErrno("standard output", errno);
        return removed_;
    }

private:
    /// Removes what is not provided in the open folder `fd`, `below` the target folder; returns
    /// whether everything in it went.
    bool prune(int fd, const std::string& below) {
        std::vector<std::string> entries;
        bool kept = false; // something stays: the folder cannot go
        {
            const int listed = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
            if (!listing) {
                if (listed >= 0)
                    ::close(listed);
                reporter_.failErrno(shown(below), errno);
                return false;
            }
            errno = 0;
            while (const dirent* entry = ::readdir(listing)) {
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                if (platform::isWorkingFileName(entry->d_name) || WalkRules::isVersionControl(name) ||
                    report_.isAt(fd, entry->d_name) || rules_.excluded(fd, below, name, entry->d_type))
                    kept = true;
                else
                    entries.emplace_back(name);
            }
            if (errno != 0) {
                reporter_.failErrno(shown(below), errno);
                kept = true;
            }
            ::closedir(listing);
        }
        std::sort(entries.begin(), entries.end());
        std::string path;
        for (const std::string& name : entries) {
            tick_();
            path = below.empty() ? name : below + "/" + name;
            struct stat st {};
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) { // gone since it was listed: nothing to do
                    reporter_.failErrno(shown(path), errno);
                    kept = true;
                }
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                const bool provided = folders_.contains(path);
                platform::UniqueFd child(
                    ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (child.get() < 0) {
                    reporter_.failErrno(shown(path), errno);
                    kept = true;
                    continue;
                }
                const bool emptied = prune(child.get(), path);
                child.reset();
                if (provided || !emptied || !remove(fd, name, path, AT_REMOVEDIR))
                    kept = true;
            } else if (files_.contains(path) || (!request_.copyOthers && !isPageOrCopy(name)) ||
                       !remove(fd, name, path, 0)) {
                kept = true;
            }
        }
        return !kept;
    }

    /// Whether `name` is a page's, or a pre-compressed copy's of a page (`a.html.gz`): with
    /// --pages-only a copy whose page is gone goes with it.
    bool isPageOrCopy(const std::string& name) const {
        for (std::size_t e = 0; e < encodingCount; ++e)
            if (const std::string_view suffix = encodingSuffix(static_cast<Encoding>(e));
                name.size() > suffix.size() && name.ends_with(suffix))
                return rules_.isPage(name.substr(0, name.size() - suffix.size()));
        return rules_.isPage(name);
    }

    /// Removes `name` (a folder with AT_REMOVEDIR) from the open folder `fd`, or in a dry run lists
    /// it; false when it stays.
    bool remove(int fd, const std::string& name, const std::string& path, int flags) {
        if (listing_) {
            const std::string line = "deleting " + pageloop::visible(shown(path)) + (flags ? "/" : "") + "\n";
            std::fputs(line.c_str(), listing_);
        } else if (::unlinkat(fd, name.c_str(), flags) != 0) {
            const int err = errno;
            // A folder something new went into since it was emptied stays, as it is no longer empty.
            if (err != ENOTEMPTY && err != EEXIST && err != ENOENT)
                reporter_.failErrno(shown(path), err);
            return err == ENOENT;
        }
        ++removed_;
        if (record_)
            record_->deleted.push_back(shown(path) + (flags ? "/" : ""));
        return true;
    }

    std::string shown(const std::string& path) const { return joinPath(request_.targetDirectory, path); }

    const SiteRequest& request_;
    SiteReport& reporter_;
    std::FILE* listing_;
    const std::function<void()>& tick_;
    RunRecord* record_;
    WalkRules rules_;
    const ReportPlace report_{request_.report}; // written again once the run is done
    std::unordered_set<std::string> folders_;
    std::unordered_set<std::string> files_;
    std::size_t removed_ = 0;
};

} // namespace

std::size_t deleteUnprovided(const Plan& plan, const SiteRequest& request, SiteReport& reporter,
                             std::FILE* listing, const std::function<void()>& tick, RunRecord* record) {
    if (reporter.failures() > 0) {
        reporter.note(request.targetDirectory, std::string("nothing ") + (listing ? "would be " : "") +
                                                   "deleted, as something failed: a file that could not be "
                                                   "read would look like one that no INPUT provides");
        return 0;
    }
    return Pruner(plan, request, reporter, listing, tick, record).run();
}

} // namespace shrinkle::site

#include "site/SitePlan.h"

#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/WorkingFile.h"
#include "site/FolderCursor.h"
#include "site/ReportPlace.h"
#include "site/SiteReport.h"
#include "site/WalkRules.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace shrinkle::site {

const std::vector<std::string>& defaultPatterns() {
    static const std::vector<std::string> patterns = {"*.htm", "*.html", "*.shtml", "*.shtm", "*.asp"};
    return patterns;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void Plan::compose(std::size_t page, std::string Root::*part, std::string& path) const {
    path.assign(roots_[pages_[page].root].*part);
    path.append(relative(page));
}

void Plan::locate(std::size_t page, std::string Root::*part, PagePlace& place) const {
    const Root& root = roots_[pages_[page].root];
    const std::string& whole = root.*part;
    const std::size_t below = part == &Root::target ? root.below : 0;
    if (namedAsInput(page) && below == 0) {
        // An INPUT file is opened from its folder as named.
        const auto slash = whole.find_last_of('/');
        place.base.assign(slash == std::string::npos ? std::string_view("./")
                                                     : std::string_view(whole).substr(0, slash + 1));
        place.folder.clear();
        place.leaf.assign(slash == std::string::npos ? whole : whole.substr(slash + 1));
        return;
    }
    // A page the walk found, below its INPUT's folder as named; a target kept below its INPUT's
    // folders, below the target folder.
    place.base.assign(whole, 0, whole.size() - below);
    place.folder.assign(whole, whole.size() - below);
    place.folder.append(relative(page));
    const auto slash = place.folder.find_last_of('/');
    place.leaf.assign(slash == std::string::npos ? place.folder : place.folder.substr(slash + 1));
    place.folder.resize(slash == std::string::npos ? 0 : slash);
}

void Plan::targetPath(std::size_t page, std::string& path) const {
    const Root& root = roots_[pages_[page].root];
    if (namedAsInput(page) && root.below == 0) {
        path.assign(root.target, root.target.find_last_of('/') + 1); // npos + 1 is 0: the whole
        return;
    }
    path.assign(root.target, root.target.size() - root.below);
    path.append(relative(page));
}

void Plan::targetFolder(std::size_t page, std::string& folder) const {
    targetPath(page, folder);
    const auto slash = folder.find_last_of('/');
    folder.resize(slash == std::string::npos ? 0 : slash);
}

namespace {

/// Folders the walk keeps open at once, however deep the tree.
constexpr std::size_t walkedFolders = 8;

std::string canonical(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? resolved.get() : path;
}

std::string lastName(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    const auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

class Walker {
public:
    Walker(const SiteRequest& request, SiteReport& reporter)
        : request_(request), reporter_(reporter), rules_(request) {
        struct stat st {};
        if (!request_.inPlace && ::stat(request_.targetDirectory.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            targetExists_ = true;
            targetDevice_ = st.st_dev;
            targetInode_ = st.st_ino;
        }
    }

    Plan run() {
        if (request_.showProgress)
            plan_.bytes = 0;
        for (const std::string& input : request_.inputs) {
            if (!parents(input))
                return std::move(plan_);
            if (request_.deleteUnprovided && insideTarget(input)) {
                plan_.usageError = "--delete would remove what is not crunched from '" + input +
                                   "', which lies inside the target folder";
                return std::move(plan_);
            }
        }
        for (const std::string& input : request_.inputs) {
            parents(input);
            struct stat st {};
            if (::stat(input.c_str(), &st) != 0) {
                reporter_.failErrno(input, errno);
                unplanned(request_.copyOthers && !rules_.isPage(lastName(input)), input, namedTarget(input));
            } else if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !request_.inPlace) {
                // A pipe or a device would be read for ever, or until the disk is full; with -i the
                // target, the same file, is refused before anything is read.
                reporter_.failErrno(input, platform::cause::NotRegular);
                unplanned(request_.copyOthers && !rules_.isPage(lastName(input)), input, namedTarget(input));
            } else if (report_.is(st)) {
                plan_.usageError = "'" + input + "' is the report file; it cannot be an INPUT";
                return std::move(plan_);
            } else if (!S_ISDIR(st.st_mode)) {
                addNamedFile(input, st);
            } else if (isTarget(st)) {
                plan_.usageError = "'" + input + "' is the target folder; use -i to crunch it in place";
                return std::move(plan_);
            } else {
                std::string target = joinPath(request_.inPlace ? input : request_.targetDirectory, "");
                if (!parents_.empty())
                    target += parents_ + "/";
                plan_.roots_.push_back({joinPath(input, ""), std::move(target),
                                        joinPath(canonical(input), ""),
                                        parents_.empty() ? 0 : parents_.size() + 1});
                walk(input, "");
            }
        }
        plan_.folders.assign(folders_.begin(), folders_.end());
        seen_ = {};
        return std::move(plan_);
    }

private:
    struct Entry {
        std::string name;
        unsigned char type;
        bool page = false;    ///< whether the name matches the page patterns
        bool special = false; ///< a pipe, a socket or a device, or a link to one: never read
        int dangling = 0;     ///< for a link that leads nowhere, why
        long long size = 0;   ///< measured only for a progress line
    };

    /// With --parents, sets parents_ to the folders `input` is named with, "." and empty names left
    /// out ("public/a" for "./public//a/", and for the file "public/a/index.html"); a leading slash
    /// goes too, as `cp --parents` takes it. A ".." would climb out of the target folder: then the
    /// request is bad usage.
    bool parents(const std::string& input) {
        parents_.clear();
        if (!request_.parents)
            return true;
        std::size_t start = 0;
        while (start <= input.size()) {
            std::size_t end = input.find('/', start);
            if (end == std::string::npos)
                end = input.size();
            const std::string_view name = std::string_view(input).substr(start, end - start);
            if (name == "..") {
                plan_.usageError = "--parents keeps the folders INPUT is named with below the target "
                                   "folder, so '" +
                                   input + "' cannot climb out with '..'";
                return false;
            }
            if (!name.empty() && name != ".") {
                if (!parents_.empty())
                    parents_ += '/';
                parents_.append(name);
            }
            start = end + 1;
        }
        return true;
    }

    /// Whether `input`, as named or as its links lead, lies inside the target folder.
    bool insideTarget(const std::string& input) const {
        if (!targetExists_)
            return false;
        const std::string target = joinPath(canonical(request_.targetDirectory), "");
        std::string named = input;
        while (named.size() > 1 && named.back() == '/')
            named.pop_back();
        return joinPath(canonical(input), "").starts_with(target) ||
               joinPath(joinPath(canonical(platform::folderOf(named)), lastName(input)), "")
                   .starts_with(target);
    }

    bool isTarget(const struct stat& st) const {
        return targetExists_ && st.st_dev == targetDevice_ && st.st_ino == targetInode_;
    }

    /// Counts a file the walk could not plan, just reported, and keeps it for the report.
    void unplanned(bool copy, std::string source, std::string target) {
        ++(copy ? plan_.failedCopies : plan_.failedPages);
        plan_.unplanned.push_back({std::move(source), std::move(target), reporter_.takeLastFailure(),
                                   static_cast<std::uint32_t>(plan_.pages_.size()), copy});
    }

    /// Where an INPUT named as a file goes.
    std::string namedTarget(const std::string& input) const {
        if (request_.inPlace)
            return input;
        return joinPath(request_.targetDirectory, parents_.empty() ? lastName(input) : parents_);
    }

    /// An INPUT named on the command line (`st` of what it leads to): a page whatever its name, or
    /// when other files are copied, a file copied unless its name is a page's. With -i a link is
    /// followed, so that the file it points to is crunched and the link stays.
    void addNamedFile(const std::string& input, const struct stat& st) {
        std::string key = canonical(input);
        std::string target = namedTarget(input);
        std::size_t below = 0;
        if (!request_.inPlace && !parents_.empty()) {
            below = parents_.size();
            if (const auto slash = parents_.find_last_of('/'); slash != std::string::npos)
                needFolder(parents_.substr(0, slash));
        } else if (struct stat st{};
                   request_.inPlace && ::lstat(input.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            target = key;
        }
        plan_.roots_.push_back({input, std::move(target), std::move(key), below});
        add("", request_.copyOthers && !rules_.isPage(lastName(input)), st.st_size);
    }

    /// Adds the page, or the file to copy, at `relative` below the last root, unless it is planned
    /// already; `size` counts only when the request measures.
    void add(std::string_view relative, bool copy, long long size) {
        const auto offset = static_cast<std::uint32_t>(plan_.names_.size());
        plan_.names_.append(relative);
        plan_.pages_.push_back({static_cast<std::uint32_t>(plan_.roots_.size() - 1), offset,
                                static_cast<std::uint32_t>(relative.size()), copy});
        const std::size_t page = plan_.pages_.size() - 1;
        const auto drop = [&] {
            plan_.names_.resize(offset);
            plan_.pages_.pop_back();
        };
        // With -i a page is known by its canonical path, with -t by its target. Equal hashes are
        // checked against the paths themselves, made again only then.
        auto Plan::*const part = request_.inPlace ? &Plan::key : &Plan::target;
        (plan_.*part)(page, path_);
        // With -i the report was left out as a source; with -t no file of the run is written over it.
        if (!request_.inPlace && report_.is(path_)) {
            std::string source;
            plan_.source(page, source);
            reporter_.fail(source, "not written: " + path_ + " is the run's report");
            drop();
            unplanned(copy, std::move(source), path_);
            return;
        }
        const std::size_t hash = std::hash<std::string>{}(path_);
        for (auto [it, end] = seen_.equal_range(hash); it != end; ++it) {
            (plan_.*part)(it->second, other_);
            if (other_ != path_)
                continue;
            std::string target; // of a second source for it, which fails
            if (!request_.inPlace) {
                plan_.key(page, path_);
                plan_.key(it->second, other_);
                if (other_ != path_) {
                    plan_.source(page, path_);
                    plan_.source(it->second, other_);
                    plan_.target(page, target);
                    reporter_.fail(target, "would be written from both " + other_ + " and " + path_);
                    if (collided_.insert(it->second).second)
                        ++plan_.collisions;
                }
            }
            drop();
            if (!target.empty())
                unplanned(copy, path_, std::move(target));
            return;
        }
        seen_.emplace(hash, static_cast<std::uint32_t>(page));
        plan_.copies_ += copy;
        if (request_.showProgress)
            plan_.bytes += size;
    }

    /// The folder `relative` below the last root's INPUT folder, opened without following a link;
    /// a failure is reported about `display`.
    OpenFolder open(const std::string& display, const std::string& relative) {
        try {
            return cursor_.open(plan_.roots_.back().source, relative);
        } catch (const platform::FileError& error) {
            reporter_.fail(display, error);
            return nullptr;
        }
    }

    /// Walks the folder `relative` below the last root's INPUT folder, named `display` in messages.
    /// Only the folders of the path in hand stay open, and only a few of them: a level is read whole,
    /// then its folders are walked one by one, each opened again from the one above, without
    /// following a link.
    void walk(const std::string& display, const std::string& relative) {
        OpenFolder folder = open(display, relative);
        if (!folder)
            return;
        std::vector<Entry> entries;
        std::vector<std::string> working;
        DIR* listing = nullptr;
        if (const int fd = ::openat(folder->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            listing = ::fdopendir(fd);
            if (!listing)
                ::close(fd);
        }
        if (!listing) {
            reporter_.failErrno(display, errno);
            return;
        }
        errno = 0;
        // With -i the walked folders are the ones written to: what a killed run left behind there
        // goes, what a live run is writing stays. With -t the target folders are cleaned instead.
        const bool clean = request_.inPlace && !request_.dryRun;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (platform::isWorkingFileName(entry->d_name)) {
                // The program's own temporaries: never a page or a copy, whoever left them.
                if (clean)
                    working.emplace_back(name);
            } else if (report_.isAt(folder->get(), entry->d_name)) {
                // The report of an earlier run, written again at the end of this one.
            } else if (!WalkRules::isVersionControl(name) &&
                       !rules_.excluded(folder->get(), relative, name, entry->d_type)) {
                entries.push_back({entry->d_name, entry->d_type});
            }
        }
        if (errno != 0)
            reporter_.failErrno(display, errno);
        ::closedir(listing);
        for (const std::string& name : working)
            platform::removeIfAbandoned(folder->get(), name);
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });

        // First what each entry is, while this folder is open; then, by name, the pages and the
        // folders below, each of which needs this one only to be opened.
        for (Entry& entry : entries) {
            struct stat st {};
            if (entry.type == DT_UNKNOWN || entry.type == DT_DIR) {
                if (::fstatat(folder->get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    entry.type = DT_UNKNOWN; // gone since it was listed
                    continue;
                }
                entry.type = S_ISDIR(st.st_mode)   ? DT_DIR
                             : S_ISREG(st.st_mode) ? DT_REG
                             : S_ISLNK(st.st_mode) ? DT_LNK
                                                   : DT_FIFO;
                if (entry.type == DT_DIR && isTarget(st))
                    entry.type = DT_UNKNOWN;
            }
            entry.page = rules_.isPage(entry.name);
            if (entry.type == DT_DIR || (!entry.page && !request_.copyOthers))
                continue;
            if (entry.type == DT_FIFO || entry.type == DT_SOCK || entry.type == DT_CHR ||
                entry.type == DT_BLK) {
                entry.type = DT_UNKNOWN;
                entry.special = true;
                continue;
            }
            if (entry.type == DT_LNK) {
                // Read through a link only to a file, and only when the page is written elsewhere.
                entry.type = DT_UNKNOWN;
                if (request_.inPlace)
                    continue;
                if (::fstatat(folder->get(), entry.name.c_str(), &st, 0) != 0) {
                    entry.dangling = errno;
                } else if (S_ISREG(st.st_mode)) {
                    entry.type = DT_REG;
                } else {
                    entry.special = !S_ISDIR(st.st_mode);
                }
            } else if (request_.showProgress && entry.type == DT_REG && st.st_ino == 0 &&
                       ::fstatat(folder->get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                entry.type = DT_UNKNOWN; // gone since it was listed
            }
            entry.size = st.st_size;
        }
        folder.reset();

        for (const Entry& entry : entries) {
            const std::string below = relative.empty() ? entry.name : relative + "/" + entry.name;
            if (entry.type == DT_DIR) {
                walk(joinPath(display, entry.name), below);
            } else if (entry.dangling != 0) {
                // A link that leads nowhere is a page that cannot be read, not one to pass over.
                reporter_.failErrno(joinPath(display, entry.name), entry.dangling);
                unplanned(!entry.page, joinPath(display, entry.name), plan_.roots_.back().target + below);
            } else if (entry.special) {
                // Read, a pipe could wait for ever and a device fill the disk.
                reporter_.note(joinPath(display, entry.name), "Not a regular file: skipped");
            } else if (entry.type == DT_REG && (entry.page || request_.copyOthers)) {
                if (!request_.inPlace)
                    needFolder(parents_.empty() || relative.empty() ? parents_ + relative
                                                                    : parents_ + "/" + relative);
                add(below, !entry.page, entry.size);
            }
        }
    }

    /// Records `relative` and every folder above it below the target folder.
    void needFolder(const std::string& relative) {
        for (auto end = relative.size(); end != 0 && end != std::string::npos;
             end = relative.rfind('/', end - 1)) {
            if (!folders_.insert(relative.substr(0, end)).second)
                return;
        }
    }

    const SiteRequest& request_;
    SiteReport& reporter_;
    FolderCursor cursor_{walkedFolders};
    WalkRules rules_;
    const ReportPlace report_{request_.report};
    bool targetExists_ = false;
    dev_t targetDevice_ = 0;
    ino_t targetInode_ = 0;
    Plan plan_;
    std::unordered_multimap<std::size_t, std::uint32_t> seen_; // hash of the path -> page
    std::string path_;
    std::string other_;
    std::string parents_; // with --parents, the folders the INPUT in hand is named with
    std::set<std::string> folders_;
    std::set<std::uint32_t> collided_; // the first page of each target with more than one source
};

Plan planSite(const SiteRequest& request, SiteReport& reporter) {
    return Walker(request, reporter).run();
}

std::string noPageReason(const SiteRequest& request) {
    const auto list = [](const std::vector<std::string>& items, const char* quote, const char* last) {
        std::string text;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                text += i + 1 == items.size() ? last : ", ";
            text += quote + items[i] + quote;
        }
        return text;
    };
    const auto& patterns = request.patterns.empty() ? defaultPatterns() : request.patterns;
    std::string reason = "no page found: no file in " + list(request.inputs, "'", " or ") + " matches " +
                         list(patterns, "", " or ");
    // fnmatch has no braces: '*.{html,htm}' is one literal name.
    if (std::any_of(patterns.begin(), patterns.end(),
                    [](const std::string& p) { return p.find('{') != std::string::npos; }))
        reason += " (a pattern takes no braces: give --include once for each)";
    return reason;
}

bool listPage(const Plan& plan, std::size_t page, unsigned compressed, std::FILE* out) {
    std::string source;
    std::string target;
    plan.source(page, source);
    plan.target(page, target);
    source = pageloop::visible(source);
    target = pageloop::visible(target);
    if (std::fprintf(out, "%s -> %s%s\n", source.c_str(), target.c_str(),
                     plan.copied(page) ? " (copied)" : "") < 0)
        return false;
    for (std::size_t e = 0; e < encodingCount; ++e)
        if ((compressed >> e & 1) &&
            std::fprintf(out, "%s -> %s%s (%s, if smaller)\n", source.c_str(), target.c_str(),
                         encodingSuffix(static_cast<Encoding>(e)).data(),
                         encodingName(static_cast<Encoding>(e)).data()) < 0)
            return false;
    return true;
}

} // namespace shrinkle::site

#include "site/SitePlan.h"

#include "platform/FileError.h"
#include "platform/WorkingFile.h"
#include "site/FolderCursor.h"
#include "site/ReportPlace.h"
#include "site/Reporter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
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
    const std::string& root = roots_[pages_[page].root].*part;
    // An INPUT file is opened from its folder as named; a page the walk found, below its INPUT's.
    const std::string_view path = namedAsInput(page) ? std::string_view(root) : relative(page);
    const auto slash = path.find_last_of('/');
    const std::size_t leaf = slash == std::string_view::npos ? 0 : slash + 1;
    place.leaf = path.substr(leaf);
    if (namedAsInput(page)) {
        place.base.assign(leaf == 0 ? "./" : root.substr(0, leaf));
        place.folder = {};
    } else {
        place.base.assign(root);
        place.folder = path.substr(0, leaf == 0 ? 0 : leaf - 1);
    }
}

std::string_view Plan::targetFolder(std::size_t page) const {
    const std::string_view below = relative(page);
    const auto slash = below.find_last_of('/');
    return slash == std::string_view::npos ? std::string_view() : below.substr(0, slash);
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
    Walker(const SiteRequest& request, Reporter& reporter)
        : request_(request), reporter_(reporter),
          patterns_(request.patterns.empty() ? defaultPatterns() : request.patterns) {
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
            struct stat st {};
            if (::stat(input.c_str(), &st) != 0) {
                reporter_.failErrno(input, errno);
                unplanned(request_.copyOthers && !isPageName(lastName(input)), input, namedTarget(input));
            } else if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !request_.inPlace) {
                // A pipe or a device would be read for ever, or until the disk is full; with -i the
                // target, the same file, is refused before anything is read.
                reporter_.fail(input, plainReason(platform::cause::NotRegular));
                unplanned(request_.copyOthers && !isPageName(lastName(input)), input, namedTarget(input));
            } else if (report_.is(st)) {
                plan_.usageError = "'" + input + "' is the report file; it cannot be an INPUT";
                return std::move(plan_);
            } else if (!S_ISDIR(st.st_mode)) {
                addNamedFile(input, st);
            } else if (isTarget(st)) {
                plan_.usageError = "'" + input + "' is the target folder; use -i to crunch it in place";
                return std::move(plan_);
            } else {
                plan_.roots_.push_back({joinPath(input, ""),
                                        joinPath(request_.inPlace ? input : request_.targetDirectory, ""),
                                        joinPath(canonical(input), "")});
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

    bool isTarget(const struct stat& st) const {
        return targetExists_ && st.st_dev == targetDevice_ && st.st_ino == targetInode_;
    }

    /// A repository's history (and a `.git` file pointing at one) is never deployed: an exposed
    /// `.git` gives away the whole source.
    static bool isVersionControl(std::string_view name) {
        return name == ".git" || name == ".hg" || name == ".svn" || name == ".bzr";
    }

    /// Whether --exclude leaves out `name` in the folder `relative`: a pattern matches the path
    /// below the INPUT folder (`*` stops at a slash, as in rsync and .gitignore) or the bare name;
    /// one starting with a slash matches the path only, one ending in a slash folders only. `type` may be
    /// DT_UNKNOWN: then `at`, the open folder, is asked.
    bool excluded(int at, const std::string& relative, std::string_view name, unsigned char type) {
        if (request_.excludes.empty())
            return false;
        excludePath_.assign(relative);
        if (!excludePath_.empty())
            excludePath_ += '/';
        excludePath_.append(name);
        const std::string_view bare =
            std::string_view(excludePath_).substr(excludePath_.size() - name.size());
        int folder = -1; // not asked yet
        for (const std::string& given : request_.excludes) {
            std::string_view pattern = given;
            // A leading slash ties the pattern to the INPUT folder, as in rsync: the path only.
            const bool anchored = pattern.size() > 1 && pattern.front() == '/';
            if (anchored)
                pattern.remove_prefix(1);
            const bool foldersOnly = pattern.size() > 1 && pattern.back() == '/';
            if (foldersOnly) {
                if (folder < 0)
                    folder = isFolder(at, bare.data(), type);
                if (!folder)
                    continue;
                pattern.remove_suffix(1);
            }
            excludePattern_.assign(pattern);
            if (::fnmatch(excludePattern_.c_str(), excludePath_.c_str(), FNM_PATHNAME) == 0 ||
                (!anchored && ::fnmatch(excludePattern_.c_str(), bare.data(), FNM_PATHNAME) == 0))
                return true;
        }
        return false;
    }

    /// Whether `name` in the open folder `at` is a folder (not a link to one).
    static bool isFolder(int at, const char* name, unsigned char type) {
        if (type != DT_UNKNOWN)
            return type == DT_DIR;
        struct stat st {};
        return ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }

    /// Counts a file the walk could not plan, just reported, and keeps it for the report.
    void unplanned(bool copy, std::string source, std::string target) {
        ++(copy ? plan_.failedCopies : plan_.failedPages);
        plan_.unplanned.push_back({std::move(source), std::move(target), Reporter::takeLastFailure(),
                                   static_cast<std::uint32_t>(plan_.pages_.size()), copy});
    }

    /// Where an INPUT named as a file goes.
    std::string namedTarget(const std::string& input) const {
        return request_.inPlace ? input : joinPath(request_.targetDirectory, lastName(input));
    }

    bool isPageName(const std::string& name) const {
        return std::any_of(patterns_.begin(), patterns_.end(), [&](const std::string& pattern) {
            return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
        });
    }

    /// An INPUT named on the command line (`st` of what it leads to): a page whatever its name, or
    /// when other files are copied, a file copied unless its name is a page's. With -i a link is
    /// followed, so that the file it points to is crunched and the link stays.
    void addNamedFile(const std::string& input, const struct stat& st) {
        std::string key = canonical(input);
        std::string target = namedTarget(input);
        if (struct stat st{}; request_.inPlace && ::lstat(input.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            target = key;
        plan_.roots_.push_back({input, std::move(target), std::move(key)});
        add("", request_.copyOthers && !isPageName(lastName(input)), st.st_size);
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
                    reporter_.fail(path_, "not written: " + target + " is already the crunch of " + other_);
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
            } else if (!isVersionControl(name) && !excluded(folder->get(), relative, name, entry->d_type)) {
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
            entry.page = isPageName(entry.name);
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
                    needFolder(relative);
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
    Reporter& reporter_;
    FolderCursor cursor_{walkedFolders};
    const std::vector<std::string>& patterns_;
    const ReportPlace report_{request_.report};
    bool targetExists_ = false;
    dev_t targetDevice_ = 0;
    ino_t targetInode_ = 0;
    Plan plan_;
    std::unordered_multimap<std::size_t, std::uint32_t> seen_; // hash of the path -> page
    std::string path_;
    std::string other_;
    std::string excludePath_;
    std::string excludePattern_;
    std::set<std::string> folders_;
};

Plan planSite(const SiteRequest& request, Reporter& reporter) {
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

bool listPage(const Plan& plan, std::size_t page, std::FILE* out) {
    std::string source;
    std::string target;
    plan.source(page, source);
    plan.target(page, target);
    return std::fprintf(out, "%s -> %s%s\n", visible(source).c_str(), visible(target).c_str(),
                        plan.copied(page) ? " (copied)" : "") >= 0;
}

} // namespace shrinkle::site

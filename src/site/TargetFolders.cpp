#include "site/TargetFolders.h"

#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "platform/WorkingFile.h"
#include "site/DetachedSync.h"
#include "site/FolderCursor.h"
#include "site/SitePlan.h"
#include "site/SiteReport.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace shrinkle::site {

namespace {

/// The folder that holds `path`, a trailing slash aside.
std::string parentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return platform::folderOf(path);
}

/// Without a sync of a whole file system after each batch (syncfs), each folder that a new folder
/// was made in is synced here, so that the new folder's name lasts as the pages' names below it do:
/// `grown` below `target` ("" for itself), and with `madeTarget` the folder that holds `target`.
void syncGrown(const std::string& target, bool madeTarget, const std::vector<std::string>& grown,
               FolderCursor& cursor, SiteReport& reporter) {
    constexpr std::size_t atOnce = 16; // folders held open for one sync
    std::vector<std::string> names;    // as messages name them
    std::vector<OpenFolder> open;
    const auto sync = [&] {
        std::vector<int> descriptors;
        for (const OpenFolder& folder : open)
            descriptors.push_back(folder->get());
        const std::vector<int> errors = detachedSync(descriptors);
        for (std::size_t i = 0; i < errors.size(); ++i)
            if (errors[i] != 0)
                reporter.failErrno(names[i], errors[i]);
        names.clear();
        open.clear();
    };
    const auto add = [&](std::string name, OpenFolder folder) {
        names.push_back(std::move(name));
        open.push_back(std::move(folder));
        if (open.size() == atOnce)
            sync();
    };
    if (madeTarget) {
        const std::string holder = parentOf(target);
        auto folder = std::make_shared<const platform::UniqueFd>(
            ::open(holder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder->get() >= 0)
            add(holder, std::move(folder));
        else
            reporter.failErrno(holder, errno);
    }
    for (const std::string& relative : grown) {
        try {
            add(joinPath(target, relative), cursor.open(target, relative));
        } catch (const platform::FileError&) {
            // Its pages fail with the reason when they are written.
        }
    }
    sync();
}

} // namespace

TargetFolders makeTargetFolders(const Plan& plan, const std::string& target, bool dryRun,
                                SiteReport& reporter) {
    TargetFolders folders;
    const auto failed = [&](const std::string& relative, int err, const struct stat* found) {
        const std::string path = joinPath(target, relative);
        if (err == EEXIST && found && S_ISLNK(found->st_mode))
            reporter.fail(path, "a symbolic link, not a folder: nothing is written through it");
        else if (err == EEXIST)
            reporter.fail(path, "a file, not a folder: nothing is written below it");
        else
            reporter.failErrno(path, err, ": nothing is written below it");
        folders.bad.emplace(relative, reporter.takeLastFailure());
    };
    FolderCursor cursor(4);
    // A killed run's working files may stand in a folder that was there already; a new one is empty.
    const auto clean = [&](const std::string& relative) {
        if (dryRun)
            return;
        try {
            platform::removeAbandonedIn(cursor.open(target, relative)->get());
        } catch (const platform::FileError&) {
            // Its pages fail with the reason when they are written.
        }
    };
    bool madeTarget = false;
    std::vector<std::string> grown; // folders below `target` that a folder was made in, each once
    std::unordered_set<std::string> grownSet;
    // The target folder as named may be a link; the folders below it are made here and must be real.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        clean("");
    } else if (dryRun) {
        // mkdir would fail for what stands there, even a link that leads nowhere, or for a parent
        // that is missing or not writable.
        const int err = ::lstat(target.c_str(), &st) == 0 ? EEXIST : errno;
        if (err != ENOENT)
            failed("", err, nullptr);
        else if (::access(parentOf(target).c_str(), W_OK | X_OK) != 0)
            failed("", errno, nullptr);
        else
            folders.absent.insert("");
    } else if (::mkdir(target.c_str(), 0777) == 0) {
        madeTarget = true;
        folders.made.insert("");
    } else {
        const int err = errno;
        if (err != EEXIST || ::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            failed("", err, nullptr);
        else
            clean("");
    }
    for (const std::string& relative : plan.folders) {
        const auto slash = relative.find_last_of('/');
        const std::string parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
        if (const auto above = folders.bad.find(parent); above != folders.bad.end()) {
            const std::size_t failure = above->second;
            folders.bad.emplace(relative, failure);
            continue;
        }
        if (folders.absent.contains(parent)) {
            folders.absent.insert(relative);
            continue;
        }
        const char* name = relative.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        int err = 0;
        st = {};
        try {
            const int folder = cursor.open(target, parent)->get();
            if (dryRun) {
                if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    if (S_ISDIR(st.st_mode))
                        continue;
                    err = EEXIST;
                } else if (errno != ENOENT) {
                    err = errno;
                } else if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) {
                    err = errno;
                } else {
                    folders.absent.insert(relative);
                    continue;
                }
            } else if (::mkdirat(folder, name, 0777) == 0) {
                folders.made.insert(relative);
                if (grownSet.insert(parent).second)
                    grown.push_back(parent);
                continue;
            } else {
                err = errno;
                if (err == EEXIST && ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(st.st_mode)) {
                    clean(relative);
                    continue;
                }
            }
        } catch (const platform::FileError&) {
            err = ENOTDIR; // a folder above became something else since it was made
        }
        failed(relative, err, &st);
    }
    if (!platform::syncsFileSystems && !dryRun)
        syncGrown(target, madeTarget, grown, cursor, reporter);
    return folders;
}

} // namespace shrinkle::site

#include "site/TargetFolders.h"

#include "crunch/ErrorMessages.h"
#include "platform/FileError.h"
#include "site/FolderCursor.h"
#include "site/Reporter.h"
#include "site/SitePlan.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace shrinkle::site {

std::unordered_set<std::string> makeTargetFolders(const Plan& plan, const std::string& target,
                                                  Reporter& reporter) {
    std::unordered_set<std::string> bad;
    const auto failed = [&](const std::string& relative, int err, const struct stat* found) {
        bad.insert(relative);
        const std::string path = joinPath(target, relative);
        if (err == EEXIST && found && S_ISLNK(found->st_mode))
            reporter.fail(path, "a symbolic link, not a folder: nothing is written through it");
        else
            reporter.fail(path,
                          crunch::errorMessage(err == EEXIST ? platform::errnum::PathFileAccess
                                                             : platform::errorNumberForPath(err, path)) +
                              ": nothing is written below it");
    };
    // The target folder as named may be a link; the folders below it are made here and must be real.
    if (::mkdir(target.c_str(), 0777) != 0) {
        const int err = errno;
        struct stat st {};
        if (err != EEXIST || ::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            failed("", err, nullptr);
            return bad;
        }
    }
    FolderCursor cursor(4);
    for (const std::string& relative : plan.folders) {
        const auto slash = relative.find_last_of('/');
        const std::string parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
        if (bad.contains(parent)) {
            bad.insert(relative);
            continue;
        }
        const char* name = relative.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        int err = 0;
        struct stat st {};
        try {
            const int folder = cursor.open(target, parent)->get();
            if (::mkdirat(folder, name, 0777) == 0)
                continue;
            err = errno;
            if (err == EEXIST && ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode))
                continue;
        } catch (const platform::FileError&) {
            err = ENOTDIR; // a folder above became something else since it was made
        }
        failed(relative, err, &st);
    }
    return bad;
}

} // namespace shrinkle::site

#include "site/TargetFolders.h"

#include "crunch/ErrorMessages.h"
#include "platform/FileError.h"
#include "site/Reporter.h"
#include "site/SitePlan.h"

#include <cerrno>
#include <sys/stat.h>

namespace shrinkle::site {

TargetFolders makeTargetFolders(const Plan& plan, const std::string& target, Reporter& reporter) {
    TargetFolders folders;
    auto& bad = folders.bad;
    const auto make = [&](const std::string& relative, const std::string& path, bool mustBeReal) {
        if (::mkdir(path.c_str(), 0777) == 0) {
            folders.fresh.insert(relative);
            return;
        }
        const int err = errno;
        struct stat st {};
        const int found = mustBeReal ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
        if (err == EEXIST && found == 0 && S_ISDIR(st.st_mode))
            return;
        bad.insert(relative);
        if (err == EEXIST && found == 0 && S_ISLNK(st.st_mode))
            reporter.fail(path, "a symbolic link, not a folder: nothing is written through it");
        else
            reporter.fail(path,
                          crunch::errorMessage(err == EEXIST ? platform::errnum::PathFileAccess
                                                             : platform::errorNumberForPath(err, path)) +
                              ": nothing is written below it");
    };
    // The target folder as named may be a link; the folders below it are made here and must be real.
    make("", target, false);
    for (const std::string& relative : plan.folders) {
        const auto slash = relative.find_last_of('/');
        const std::string parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
        if (bad.contains(parent))
            bad.insert(relative);
        else if (!bad.contains(""))
            make(relative, joinPath(target, relative), true);
    }
    return folders;
}

} // namespace shrinkle::site

/*
 * Identifies the run's report file in two ways: by its absolute, lexically normal path and last
 * name, and by the device and inode stat found when it was built. A path matches on either; a stat
 * result or a name in an open folder matches only on identity. With no report path every check is
 * false.
 */
#include "site/ReportPlace.h"

#include <filesystem>
#include <system_error>

namespace shrinkle::site {

namespace {

// When absolute() fails the path is kept as given. lexically_normal follows no link:
// "docs/../r.json" becomes ".../r.json".
std::string normalPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// Trailing slashes are dropped, except for a lone "/": "a/b/" gives "b".
std::string_view lastName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

ReportPlace::ReportPlace(const std::string& path) {
    if (path.empty())
        return;
    normal_ = normalPath(path);
    name_ = lastName(path);
    struct stat st {};
    // stat follows links, so the identity is that of the file a link leads to; a report not yet
    // made matches by path only.
    if (::stat(path.c_str(), &st) == 0) {
        exists_ = true;
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
}

bool ReportPlace::is(const struct stat& st) const {
    return exists_ && st.st_dev == device_ && st.st_ino == inode_;
}

bool ReportPlace::is(const std::string& path) const {
    // Most names differ from the report's: only those that match are looked at further.
    if (normal_.empty() || lastName(path) != name_)
        return false;
    struct stat st {};
    return normalPath(path) == normal_ || (::stat(path.c_str(), &st) == 0 && is(st));
}

bool ReportPlace::isAt(int folder, const char* name) const {
    struct stat st {};
    // name == name_ compares the text; fstatat with flags 0 follows a link.
    return exists_ && name == name_ && ::fstatat(folder, name, &st, 0) == 0 && is(st);
}

} // namespace shrinkle::site

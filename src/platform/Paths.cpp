/*
 * Gives a path's folder part with its trailing slash, so names append directly.
 */
#include "platform/Paths.h"

namespace shrinkle::platform {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "./";
    return path.substr(0, slash + 1);
}

} // namespace shrinkle::platform

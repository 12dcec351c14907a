#pragma once

#include <string>

namespace shrinkle::platform {

/// The folder that holds `path`, ending in a slash, so a name can be appended: "a/b" gives "a/",
/// "/b" gives "/", and a bare name gives "./".
std::string folderOf(const std::string& path);

} // namespace shrinkle::platform

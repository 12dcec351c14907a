#pragma once

#include <string>
#include <string_view>

namespace shrinkle::platform {

/// Extended attributes of an open file (user.* names). Where the file system or the system keeps
/// none, reading finds nothing and writing does nothing: callers treat a missing value as unknown.

/// The value of `name` on the open file `fd`, or false when it has none or it cannot be read.
bool readAttribute(int fd, const char* name, std::string& value);
/// Sets `name` on the open file `fd`; false when the file system keeps no such attribute.
bool writeAttribute(int fd, const char* name, std::string_view value);

} // namespace shrinkle::platform

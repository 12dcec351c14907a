#include "platform/FileAttribute.h"

#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace shrinkle::platform {

#if defined(__linux__)

bool readAttribute(int fd, const char* name, std::string& value) {
    // The values written here are short: one read into room for them, a longer one is not ours.
    char buffer[256];
    const ssize_t n = ::fgetxattr(fd, name, buffer, sizeof buffer);
    if (n < 0)
        return false;
    value.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

bool writeAttribute(int fd, const char* name, std::string_view value) {
    return ::fsetxattr(fd, name, value.data(), value.size(), 0) == 0;
}

#else

bool readAttribute(int, const char*, std::string&) {
    return false;
}

bool writeAttribute(int, const char*, std::string_view) {
    return false;
}

#endif

} // namespace shrinkle::platform

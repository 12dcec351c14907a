#include "platform/FileError.h"

#include "platform/Paths.h"

#include <cerrno>
#include <sys/stat.h>

namespace shrinkle::platform {

FileError::FileError(int number, std::string file)
    : std::runtime_error("file error " + std::to_string(number)), number_(number), file_(std::move(file)) {}

namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int errorNumberForIo(int err) {
    switch (err) {
    case ENOENT:
        return errnum::FileNotFound;
    case ENOTDIR:
        return errnum::PathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return errnum::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return errnum::PermissionDenied;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
        return errnum::BadFilename;
    case EISDIR:
        return errnum::PathFileAccess;
    case EIO:
        return errnum::DeviceIOError;
    case ENOMEM:
        return errnum::OutOfMemory;
    case EMFILE:
    case ENFILE:
        return errnum::TooManyFiles;
    default:
        return errnum::UnmappedBase + err;
    }
}

int errorNumberForPath(int err, const std::string& path) {
    if (err == ENOENT && !path.empty() && !isFolder(folderOf(path)))
        return errnum::PathNotFound;
    return errorNumberForIo(err);
}

void throwForPath(int err, const std::string& path) {
    throw FileError(errorNumberForPath(err, path));
}

void throwForIo(int err) {
    throw FileError(errorNumberForIo(err));
}

} // namespace shrinkle::platform

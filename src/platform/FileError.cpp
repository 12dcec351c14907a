/*
 * Maps errno values to the numbers FileError carries. Known errno values get their own number and
 * any other becomes UnmappedBase plus errno. errorNumberForPath first checks whether the path's
 * folder exists, to tell a missing folder from a missing file. The throw helpers pair that number
 * with the errno as its cause. errorText gets the system's words through whichever strerror_r the
 * C library declares.
 */
#include "platform/FileError.h"

#include "platform/Paths.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace shrinkle::platform {

// The message holds only the number; the file is kept apart so that aboutFile() can fill it in
// later.
FileError::FileError(int number, int cause, std::string file)
    : std::runtime_error("file error " + std::to_string(number)), number_(number), cause_(cause),
      file_(std::move(file)) {}

namespace {

// strerror_r comes in two kinds: the C library's GNU one returns the text, which may not be in the
// buffer; POSIX's returns 0 and fills the buffer. The call picks one of these, so the other is unused.
[[maybe_unused]] const char* textOf(const char* text, const char*) {
    return text;
}
[[maybe_unused]] const char* textOf(int result, const char* buffer) {
    // A nonzero result means the buffer was not filled.
    return result == 0 ? buffer : "Unknown error";
}

bool isFolder(const std::string& path) {
    struct stat st {};
    // A failed stat counts as no folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string errorText(int err) {
    char buffer[256];
    return textOf(::strerror_r(err, buffer, sizeof buffer), buffer);
}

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
        // For example, errno 110 is reported as 1110.
        return errnum::UnmappedBase + err;
    }
}

int errorNumberForPath(int err, const std::string& path) {
    // ENOENT counts as a missing folder (76) when the folder that folderOf() gives for the path is
    // not there; with an empty path it stays a missing file (53).
    if (err == ENOENT && !path.empty() && !isFolder(folderOf(path)))
        return errnum::PathNotFound;
    return errorNumberForIo(err);
}

void throwForPath(int err, const std::string& path) {
    throw FileError(errorNumberForPath(err, path), err);
}

void throwForIo(int err) {
    throw FileError(errorNumberForIo(err), err);
}

void throwForWriteAccess(int err, const std::string& path) {
    // EACCES becomes cause ReadOnly so the message can say the file is read-only; any other errno
    // stays as the cause.
    throw FileError(errorNumberForPath(err, path), err == EACCES ? cause::ReadOnly : err);
}

} // namespace shrinkle::platform

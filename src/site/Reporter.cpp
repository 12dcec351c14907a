/*
 * Writes each failure or note as one stderr line, "program: file: text", with control characters
 * escaped. Output is serialized by a mutex, and a live progress line is cleared before any message
 * is printed over it. A FileError is told by its errno-style cause when it has one; otherwise its
 * number is mapped to an errno, and failing that to crunch's own message.
 */
#include "site/Reporter.h"

#include "crunch/ErrorMessages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace shrinkle::site {

namespace {

void clearLine() {
    // "\r" returns to the first column and "\033[K" erases to the line's end.
    std::fputs("\r\033[K", stderr);
}

/// `text` with each control character written as \n, \r, \t or \xHH: a line break in a file name
/// would split its message in two, and an escape sequence could hide it on a terminal.
std::string visible(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Printable ASCII and every byte from 0x80 pass through as they are; only 0x00–0x1f and
        // 0x7f are escaped, ESC becoming "\x1b".
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
            continue;
        }
        static constexpr char hex[] = "0123456789abcdef";
        switch (c) {
        case '\n':
            shown += "\\n";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\t':
            shown += "\\t";
            break;
        default:
            shown += {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
        }
    }
    return shown;
}

/// The errno behind an error number that came without one.
int errnoOf(int number) {
    using namespace platform::errnum;
    switch (number) {
    case OutOfMemory:
        return ENOMEM;
    case BadFilename:
        return ENAMETOOLONG;
    case FileNotFound:
    case PathNotFound:
        return ENOENT;
    case DeviceIOError:
        return EIO;
    case DiskFull:
        return ENOSPC;
    case TooManyFiles:
        return EMFILE;
    case PermissionDenied:
        return EACCES;
    case PathFileAccess:
        return EISDIR;
    default:
        // A number above UnmappedBase carries an errno as an offset: UnmappedBase+13 gives 13. A
        // result of 0 sends failNumber to crunch::errorMessage.
        return number > UnmappedBase ? number - UnmappedBase : 0;
    }
}

} // namespace

std::string plainReason(int err) {
    switch (err) {
    case platform::cause::NotRegular:
        return "Not a regular file";
    case platform::cause::ReadOnly:
        return "Read-only file; make it writable (chmod u+w) to crunch it";
    case ENOMEM:
        return "Out of memory";
    case EMFILE:
        return "Too many open files; raise the limit with ulimit -n";
    default:
        char buffer[256];
        // The text strerror_r returns is copied into the std::string before buffer goes out of
        // scope.
        return ::strerror_r(err, buffer, sizeof buffer);
    }
}

void Reporter::fail(const std::string& file, const platform::FileError& error) {
    // A nonzero cause is preferred over the error number.
    if (error.cause() != 0)
        failErrno(file, error.cause());
    else
        failNumber(file, error.number());
}

void Reporter::failErrno(const std::string& file, int err) {
    fail(file, plainReason(err));
}

void Reporter::fail(const std::string& file, const std::string& reason) {
    // failures_ is atomic, so it is counted outside the lock.
    ++failures_;
    print(file, reason);
}

void Reporter::note(const std::string& file, const std::string& text) {
    print(file, text);
}

void Reporter::print(const std::string& file, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (lineShown_)
        clearLine();
    lineShown_ = false;
    std::fprintf(stderr, "%s: %s: %s\n", programName_.c_str(), visible(file).c_str(), visible(text).c_str());
}

void Reporter::failNumber(const std::string& file, int number) {
    const int err = errnoOf(number);
    fail(file, err != 0 ? plainReason(err) : crunch::errorMessage(number));
}

void Reporter::progress(const std::string& line) {
    std::lock_guard lock(mutex_);
    clearLine();
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // A line ending in '\n' is complete and is left alone by the next print; an empty line leaves
    // nothing shown.
    lineShown_ = !line.empty() && line.back() != '\n';
}

} // namespace shrinkle::site

#include "site/FileCopy.h"

#include "platform/FileError.h"
#include "platform/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace shrinkle::site {

namespace {

[[noreturn]] void failAbout(const std::string& name) {
    throw platform::FileError(platform::errorNumberForIo(errno), errno, name);
}

} // namespace

long long FileCopy::copy(platform::InputFile& from, platform::OutputFile& to, int toDescriptor,
                         const std::string& targetName) {
    const long long size = from.regularFileSize();
    kernelCopy_ = size >= 0;
    if (size < 0)
        return copyRun(from, to, toDescriptor, -1, targetName);
    const int in = from.descriptor();
    struct stat source {};
    // A file with a block for each byte has no holes worth looking for (GNU cp's test too), so it
    // pays no extent walk. Compressed files look sparse here and are walked: only slower.
    if (::fstat(in, &source) != 0 || static_cast<long long>(source.st_blocks) * 512 >= size)
        return copyRun(from, to, toDescriptor, size, targetName);
    const off_t start = ::lseek(in, 0, SEEK_CUR);
    const off_t outStart = ::lseek(toDescriptor, 0, SEEK_CUR);
    if (start < 0 || outStart < 0)
        return copyRun(from, to, toDescriptor, size, targetName);

    long long end = std::max<long long>(start, size); // where the copy ends, as a source offset
    long long pos = start;                            // copied up to here, holes included
    while (pos < size) {
        const off_t data = platform::seekData(in, pos);
        const bool noData = data < 0 && errno == ENXIO;
        if (noData || data >= size) {
            // No data from here up to the size. A file system that says so of a whole file that has
            // blocks is not believed: better a full copy than a file of zeros.
            if (pos == start && source.st_blocks > 0) {
                end = copyAt(from, to, toDescriptor, start, outStart, pos, size, targetName);
                break;
            }
            // A trailing hole, up to the size, or to where the file ends now if it shrank.
            struct stat now {};
            end = ::fstat(in, &now) == 0 ? std::clamp<long long>(now.st_size, pos, size) : size;
            break;
        }
        const off_t hole = data >= pos ? platform::seekHole(in, data) : -1;
        if (hole <= data) {
            // No SEEK_DATA here (EINVAL), an answer that cannot be right, or a file that shrank
            // between the two calls: the rest is copied whole, which is right in every case.
            end = copyAt(from, to, toDescriptor, start, outStart, pos, size, targetName);
            break;
        }
        const long long stop = std::min<long long>(hole, size);
        const long long reached = copyAt(from, to, toDescriptor, start, outStart, data, stop, targetName);
        if (reached < stop) { // the file shrank: the copy ends where its bytes did
            end = reached;
            break;
        }
        pos = stop;
    }
    // Holes were skipped, not written: a trailing one exists only once the length is set.
    if (::ftruncate(toDescriptor, outStart + (end - start)) != 0)
        failAbout(targetName);
    return end - start;
}

long long FileCopy::copyAt(platform::InputFile& from, platform::OutputFile& to, int toDescriptor,
                           long long start, long long outStart, long long at, long long end,
                           const std::string& targetName) {
    if (::lseek(from.descriptor(), at, SEEK_SET) < 0 ||
        ::lseek(toDescriptor, outStart + (at - start), SEEK_SET) < 0)
        failAbout(targetName);
    return at + copyRun(from, to, toDescriptor, end - at, targetName);
}

long long FileCopy::copyRun(platform::InputFile& from, platform::OutputFile& to, int toDescriptor,
                            long long length, const std::string& targetName) {
    long long copied = 0;
    // At most 1 GiB a call, so that a signal or a full disk is seen between calls.
    constexpr long long piece = 1ll << 30;
    while (kernelCopy_ && length >= 0 && copied < length) {
        const ssize_t n = platform::copyInKernel(from.descriptor(), toDescriptor,
                                                 static_cast<std::size_t>(std::min(length - copied, piece)));
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n == 0)
            return copied; // the file shrank since it was opened
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            kernelCopy_ = false; // read and write the rest of this file, from where the offsets are now
            break;
        }
        failAbout(targetName);
    }
    if (!buffer_) {
        try {
            buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);
        } catch (const std::bad_alloc&) {
        }
    }
    char* const buffer = buffer_ ? buffer_.get() : smallBuffer_;
    const std::size_t size = buffer_ ? bufferSize : sizeof smallBuffer_;
    for (;;) {
        std::size_t want = size;
        if (length >= 0)
            want =
                static_cast<std::size_t>(std::min<long long>(length - copied, static_cast<long long>(size)));
        const std::size_t n = want == 0 ? 0 : from.read(buffer, want);
        if (n == 0)
            return copied;
        to.write(buffer, n);
        copied += static_cast<long long>(n);
    }
}

} // namespace shrinkle::site

#include "site/FileCopy.h"

#include "platform/FileError.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace shrinkle::site {

long long FileCopy::copy(platform::InputFile& from, platform::OutputFile& to, int toDescriptor,
                         const std::string& targetName) {
    const long long size = from.regularFileSize();
    long long copied = 0;
    // At most 1 GiB a call, so that a signal or a full disk is seen between calls.
    constexpr long long piece = 1ll << 30;
    while (size >= 0 && copied < size) {
        const ssize_t n = ::copy_file_range(from.descriptor(), nullptr, toDescriptor, nullptr,
                                            static_cast<std::size_t>(std::min(size - copied, piece)), 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n == 0)
            return copied; // the file shrank since it was opened
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
            break; // read and write the rest, from where the offsets are now
        throw platform::FileError(platform::errorNumberForIo(errno), errno, targetName);
    }
    if (!buffer_)
        buffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);
    for (;;) {
        std::size_t want = bufferSize;
        if (size >= 0)
            want = static_cast<std::size_t>(std::min<long long>(size - copied, bufferSize));
        const std::size_t n = want == 0 ? 0 : from.read(buffer_.get(), want);
        if (n == 0)
            return copied;
        to.write(buffer_.get(), n);
        copied += static_cast<long long>(n);
    }
}
} // namespace shrinkle::site

#pragma once

#include "platform/InputFile.h"
#include "platform/OutputFile.h"

#include <cstddef>
#include <memory>
#include <string>

namespace shrinkle::site {

/// Copies a file that is not a page (a style sheet, an image, a font) as it is, for one worker.
class FileCopy {
public:
    /// Copies the rest of `from` into `to`, whose descriptor is `toDescriptor`: a regular file up
    /// to its size when it was opened, anything else to its end. copy_file_range lets the file system
    /// share blocks or copy inside the kernel; where it cannot (another file system, an old kernel,
    /// a file system that does not take it), the bytes go through a buffer kept for the next file.
    /// Returns the bytes copied. A failure of copy_file_range is told about `targetName`: the
    /// writing side is the one that fills up.
    long long copy(platform::InputFile& from, platform::OutputFile& to, int toDescriptor,
                   const std::string& targetName);

private:
    static constexpr std::size_t bufferSize = 128 * 1024;
    std::unique_ptr<char[]> buffer_;
};

} // namespace shrinkle::site

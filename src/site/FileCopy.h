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
    /// to its size when it was opened (less if it shrank meanwhile), anything else to its end.
    /// copy_file_range lets the file system share blocks or copy inside the kernel; where it cannot
    /// (another file system, an old kernel, a file system that does not take it, a system without
    /// it), the bytes go through a buffer kept for the next file. A regular file with holes is
    /// copied extent by extent (SEEK_DATA, SEEK_HOLE), so its holes stay holes, and the copy is then
    /// cut or extended to its length; a file system or system that cannot tell holes is copied whole.
    /// Returns the length of the copy. A failure of copy_file_range is told about `targetName`:
    /// the writing side is the one that fills up.
    long long copy(platform::InputFile& from, platform::OutputFile& to, int toDescriptor,
                   const std::string& targetName);

private:
    /// Copies up to `length` bytes (to the end when negative) at both descriptors' offsets;
    /// returns fewer only where the source ends first.
    long long copyRun(platform::InputFile& from, platform::OutputFile& to, int toDescriptor, long long length,
                      const std::string& targetName);
    /// Copies source offsets [`at`, `end`) to the same place of the copy (the copy's offset
    /// `outStart` stands for the source's `start`); returns where the source's bytes stopped.
    long long copyAt(platform::InputFile& from, platform::OutputFile& to, int toDescriptor, long long start,
                     long long outStart, long long at, long long end, const std::string& targetName);

    static constexpr std::size_t bufferSize = 128 * 1024;
    std::unique_ptr<char[]> buffer_;
    /// What a copy reads through when the buffer cannot be had: slower, but a copy never fails for
    /// want of memory that the run's other buffers took.
    char smallBuffer_[4096];
    bool kernelCopy_ = true; // copy_file_range has worked or not been tried, for the file at hand
};

} // namespace shrinkle::site

#pragma once

#include "crunch/CrunchFilter.h"
#include "crunch/CrunchHeader.h"
#include "crunch/EncodingSniff.h"
#include "platform/InputFile.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace shrinkle::pageloop {

/// The one loop that crunches a page: reads its start, places the header, filters the rest and hands
/// each crunched piece to a sink. The window's job, the one-file mode and each worker of a site run
/// keep one pump and use it for every page, so that a page costs its system calls and its bytes, not
/// fresh memory. A page of readAheadFrom bytes or more is read on a second core a few blocks ahead
/// and written on a third a block behind, so that the copies to and from the kernel overlap the
/// filter.
class PagePump {
public:
    /// The blocks of a page read in line: small enough to stay in the processor's cache, large
    /// enough that a page of a few hundred KB takes a few reads.
    static constexpr std::size_t blockSize = 128 * 1024;
    /// From this size on, a reader and a writer thread pay for themselves and their larger buffers:
    /// below it the hand-offs between threads cost more than the overlap gives (measured on two
    /// cores, page and output in tmpfs: reading ahead took 1.4 times the time at 16 MiB, 1.0 at
    /// 64 MiB, 0.9 at 128 MiB in the small mode; 1.8, 1.2 and 1.0 in the exact mode).
    static constexpr long long readAheadFrom = 128ll << 20;
    static constexpr std::size_t readAheadBlock = 1 << 20;

    using Sink = std::function<void(const char* data, std::size_t size)>;

    /// `header` goes in front of every page (see crunch::CrunchHeader for where), in the same write
    /// as its first block when it is short.
    explicit PagePump(std::string_view header) : PagePump(header, readAheadFrom) {}
    /// The same, reading ahead from `aheadFrom` bytes on (for tests of that path on small pages).
    PagePump(std::string_view header, long long aheadFrom);

    /// Writes the header, then filters the rest of `input` and hands each crunched piece to `write`;
    /// feeds the bytes read to `sniff`, where given, until its answer is settled. Returns the number
    /// of bytes read. The reading stops at EOF, or once a regular file's size when it was opened has
    /// been read.
    long long pump(platform::InputFile& input, crunch::StreamFilter& filter, const Sink& write,
                   crunch::EncodingSniff* sniff = nullptr);

    /// The block the pump reads a page into, free between pages: what reads a page ahead of the pump
    /// (the small mode's style sheets) reads through it instead of memory of its own.
    std::span<char> idleBlock() { return {in_.get(), blockSize}; }

    /// The header and where it goes in a page.
    const crunch::CrunchHeader& header() const { return header_; }

    /// Whether the page pumped last could not take the header (it starts with a UTF-16 mark).
    bool headerLeftOut() const { return headerLeftOut_; }

private:
    /// The page through a reader thread and a writer thread; false, with nothing read, when their
    /// buffers cannot be had.
    bool pumpAhead(platform::InputFile& input, crunch::StreamFilter& filter, const Sink& write,
                   crunch::EncodingSniff* sniff, long long& total);
    long long pumpInLine(platform::InputFile& input, crunch::StreamFilter& filter, const Sink& write,
                         crunch::EncodingSniff* sniff);
    /// The header's placement in the page that starts with `start`, told to the filter.
    crunch::CrunchHeader::Placement place(std::string_view start, crunch::StreamFilter& filter);

    static constexpr std::size_t maxHeaderRoom = 64 * 1024;
    long long aheadFrom_;
    crunch::CrunchHeader header_;
    std::size_t room_;
    std::unique_ptr<char[]> in_;
    std::unique_ptr<char[]> out_;
    bool headerLeftOut_ = false;
};

/// Reads the first block of a page into `buffer` (`size` >= CrunchHeader::startSize): one read, as
/// InputFile::read does, and more while the bytes are fewer than CrunchHeader::startSize and the
/// page goes on, so that a mark that arrives a byte at a time (a pipe) is still seen whole. Returns
/// the bytes read; 0 for an empty page.
std::size_t readPageStart(platform::InputFile& input, char* buffer, std::size_t size);

} // namespace shrinkle::pageloop

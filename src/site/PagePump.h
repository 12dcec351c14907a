#pragma once

#include "crunch/CrunchFilter.h"
#include "crunch/CrunchHeader.h"
#include "crunch/EncodingSniff.h"
#include "platform/InputFile.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace shrinkle::site {

/// What every file of one run gets: the same header and the same filter options.
struct PageRecipe {
    std::string header;
    crunch::FilterOptions options;
};

/// Crunches a page from its input to its output through the read and write buffers of one worker,
/// made once and used for every page it crunches, so that a page costs its system calls and its
/// bytes, not fresh memory. Small enough to stay in the
/// processor's cache; large enough that a page of a few hundred KB takes a few reads.
class PagePump {
public:
    static constexpr std::size_t blockSize = 128 * 1024;

    /// `header` goes in front of every page (see crunch::CrunchHeader for where), in the same write
    /// as its first block when it is short.
    explicit PagePump(std::string_view header)
        : header_(header), room_(header_.marked().size() <= maxHeaderRoom ? header_.marked().size() : 0),
          in_(std::make_unique_for_overwrite<char[]>(blockSize)),
          out_(std::make_unique_for_overwrite<char[]>(room_ + blockSize + crunch::outputSlack)) {
        std::copy_n(header_.marked().begin(), room_, out_.get());
    }

    /// Writes the header, then filters the rest of `input` and hands each crunched piece to
    /// `write(data, size)`; returns the number of bytes read. The reading stops at EOF, or once a
    /// regular file's size when it was opened has been read.
    /// As pump(), and feeds every byte read to `sniff` until its answer is settled.
    template <class Write>
    long long pump(platform::InputFile& input, crunch::StreamFilter& filter, crunch::EncodingSniff& sniff,
                   Write&& write) {
        sniff_ = &sniff;
        const long long total = pump(input, filter, std::forward<Write>(write));
        sniff_ = nullptr;
        return total;
    }

    template <class Write>
    long long pump(platform::InputFile& input, crunch::StreamFilter& filter, Write&& write) {
        const std::size_t first = crunch::readPageStart(input, in_.get(), blockSize);
        const auto placement = header_.place({in_.get(), first});
        headerLeftOut_ = placement.headerLeftOut;
        if (placement.wide)
            filter.passWideText();
        std::size_t skip = placement.markSize; // a UTF-8 mark, already part of the header bytes
        // header bytes waiting at the start of the output buffer: a tail of the marked header
        std::size_t prefix = room_ > 0 ? placement.ahead.size() : 0;
        if (room_ == 0 && !placement.ahead.empty())
            write(placement.ahead.data(), placement.ahead.size());
        const long long size = input.regularFileSize();
        long long total = 0;
        for (;;) {
            const std::size_t n = total == 0                  ? first
                                  : total == size && size > 0 ? 0
                                                              : input.read(in_.get(), blockSize);
            if (n == 0) {
                // What the filter held back at the end of the stream follows any header not yet out.
                const std::size_t held = filter.finish(out_.get() + room_);
                if (prefix + held > 0)
                    write(out_.get() + room_ - prefix, prefix + held);
                return total;
            }
            total += static_cast<long long>(n);
            if (sniff_ && !sniff_->settled())
                sniff_->feed(in_.get(), n);
            const std::size_t crunched = filter.run(in_.get() + skip, n - skip, out_.get() + room_);
            write(out_.get() + room_ - prefix, prefix + crunched);
            prefix = skip = 0;
        }
    }

    /// Whether the page pumped last could not take the header (it starts with a UTF-16 mark).
    bool headerLeftOut() const { return headerLeftOut_; }

private:
    static constexpr std::size_t maxHeaderRoom = 64 * 1024;
    crunch::CrunchHeader header_;
    std::size_t room_;
    std::unique_ptr<char[]> in_;
    std::unique_ptr<char[]> out_;
    bool headerLeftOut_ = false;
    crunch::EncodingSniff* sniff_ = nullptr;
};

/// Said, when asked, about a page whose encoding a browser guesses (see crunch::EncodingSniff).
inline constexpr const char* encodingGuessedNote =
    "declares no encoding and holds non-ASCII bytes: a browser guesses its encoding from a sample, which "
    "the crunch changes; declare it (<meta charset=...>)";

/// Said about a page written without the header it could not take.
inline constexpr const char* headerLeftOutNote =
    "starts with a UTF-16 byte-order mark: written without the comment";

} // namespace shrinkle::site

#pragma once

#include "crunch/CrunchFilter.h"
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

    /// `header` goes in front of every page, in the same write as its first block when it is short.
    explicit PagePump(std::string_view header)
        : header_(header), room_(header.size() <= maxHeaderRoom ? header.size() : 0),
          in_(std::make_unique_for_overwrite<char[]>(blockSize)),
          out_(std::make_unique_for_overwrite<char[]>(room_ + blockSize + crunch::outputSlack)) {
        std::copy(header_.begin(), header_.begin() + static_cast<std::ptrdiff_t>(room_), out_.get());
    }

    /// Writes the header, then filters the rest of `input` and hands each crunched piece to
    /// `write(data, size)`; returns the number of bytes read. The reading stops at EOF, or once a
    /// regular file's size when it was opened has been read.
    template <class Write>
    long long pump(platform::InputFile& input, crunch::StreamFilter& filter, Write&& write) {
        std::size_t prefix = room_; // header bytes waiting at the start of the output buffer
        if (prefix == 0 && !header_.empty())
            write(header_.data(), header_.size());
        const long long size = input.regularFileSize();
        long long total = 0;
        for (;;) {
            const std::size_t n = total == size && size > 0 ? 0 : input.read(in_.get(), blockSize);
            if (n == 0) {
                // What the filter held back at the end of the stream follows any header not yet out.
                const std::size_t held = filter.finish(out_.get() + room_);
                if (prefix + held > 0)
                    write(out_.get() + room_ - prefix, prefix + held);
                return total;
            }
            total += static_cast<long long>(n);
            const std::size_t crunched = filter.run(in_.get(), n, out_.get() + room_);
            write(out_.get() + room_ - prefix, prefix + crunched);
            prefix = 0;
        }
    }

private:
    static constexpr std::size_t maxHeaderRoom = 64 * 1024;
    std::string header_;
    std::size_t room_;
    std::unique_ptr<char[]> in_;
    std::unique_ptr<char[]> out_;
};

} // namespace shrinkle::site

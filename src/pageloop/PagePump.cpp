/*
 * Crunches a page from an InputFile into a sink: the start of the page is read, the header is
 * placed, and each block is filtered and written. A short header is copied once to the front of
 * out_, so its tail leaves in the same write as the first crunched block. Regular files of
 * aheadFrom_ bytes or more go through ReadAhead and WriteBehind threads. When the buffers for
 * those threads cannot be had, the page falls back to the in-line loop.
 */
#include "pageloop/PagePump.h"

#include "pageloop/ReadAhead.h"
#include "pageloop/WriteBehind.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace shrinkle::pageloop {

using platform::InputFile;

PagePump::PagePump(std::string_view header, long long aheadFrom)
    : aheadFrom_(aheadFrom), header_(header),
      room_(header_.marked().size() <= maxHeaderRoom ? header_.marked().size() : 0),
      in_(std::make_unique_for_overwrite<char[]>(blockSize)),
      out_(std::make_unique_for_overwrite<char[]>(room_ + blockSize + crunch::outputSlack)) {
    std::copy_n(header_.marked().begin(), room_, out_.get());
}

crunch::CrunchHeader::Placement PagePump::place(std::string_view start, crunch::StreamFilter& filter) {
    const auto placement = header_.place(start);
    headerLeftOut_ = placement.headerLeftOut;
    if (placement.wide)
        filter.passWideText();
    return placement;
}

long long PagePump::pump(InputFile& input, crunch::StreamFilter& filter, const Sink& write,
                         crunch::EncodingSniff* sniff) {
    long long total = 0;
    // A pipe or a device reports a negative size, so it stays in line; a failed pumpAhead has read
    // nothing, so the in-line loop starts from the page's first byte.
    if (input.regularFileSize() >= aheadFrom_ && pumpAhead(input, filter, write, sniff, total))
        return total;
    return pumpInLine(input, filter, write, sniff);
}

long long PagePump::pumpInLine(InputFile& input, crunch::StreamFilter& filter, const Sink& write,
                               crunch::EncodingSniff* sniff) {
    const std::size_t first = readPageStart(input, in_.get(), blockSize);
    const auto placement = place({in_.get(), first}, filter);
    std::size_t skip = placement.markSize; // a UTF-8 mark, already part of the header bytes
    // header bytes waiting at the start of the output buffer: a tail of the marked header
    std::size_t prefix = room_ > 0 ? placement.ahead.size() : 0;
    if (room_ == 0 && !placement.ahead.empty())
        write(placement.ahead.data(), placement.ahead.size());
    const long long size = input.regularFileSize();
    long long total = 0;
    for (;;) {
        // The first pass uses the bytes readPageStart already holds; once a regular file's opening
        // size has been read, no further read is made, and an empty page stops at once.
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
        if (sniff && !sniff->settled())
            sniff->feed(in_.get(), n);
        const std::size_t crunched = filter.run(in_.get() + skip, n - skip, out_.get() + room_);
        // For example, with room_ 40 and an ahead of 30 bytes, prefix is 30, so the first write
        // starts at out_ + 10 and carries the header's last 30 bytes together with the first
        // crunched block.
        write(out_.get() + room_ - prefix, prefix + crunched);
        prefix = skip = 0;
    }
}

bool PagePump::pumpAhead(InputFile& input, crunch::StreamFilter& filter, const Sink& write,
                         crunch::EncodingSniff* sniff, long long& total) {
    std::optional<WriteBehind> writer;
    std::optional<ReadAhead> reader;
    try {
        writer.emplace(write, readAheadBlock + crunch::outputSlack);
        reader.emplace(input, readAheadBlock);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto block = reader->next();
    const auto placement = place({block.data(), block.size()}, filter);
    // The writer's buffer holds readAheadBlock bytes plus slack, so a long header goes out in
    // pieces: 2.5 MiB leaves as 1, 1 and 0.5 MiB.
    for (auto ahead = placement.ahead; !ahead.empty();) {
        const std::size_t n = std::min(ahead.size(), readAheadBlock);
        std::memcpy(writer->buffer(), ahead.data(), n);
        writer->submit(n);
        ahead.remove_prefix(n);
    }
    for (std::size_t skip = placement.markSize; !block.empty(); block = reader->next(), skip = 0) {
        total += static_cast<long long>(block.size());
        if (sniff && !sniff->settled())
            sniff->feed(block.data(), block.size());
        char* out = writer->buffer();
        writer->submit(filter.run(block.data() + skip, block.size() - skip, out));
    }
    char* out = writer->buffer();
    writer->submit(filter.finish(out));
    writer->finish();
    return true;
}

std::size_t readPageStart(InputFile& input, char* buffer, std::size_t size) {
    std::size_t total = input.read(buffer, size);
    // A regular file is read no further than its size when opened, as the pump reads it.
    const auto known = input.regularFileSize();
    // The loop stops on an empty page, at startSize bytes, or once a regular file's whole opening
    // size is in, so a 2-byte file takes one read, not a second read that would return 0.
    while (total > 0 && total < crunch::CrunchHeader::startSize && static_cast<long long>(total) != known) {
        const std::size_t n = input.read(buffer + total, size - total);
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

} // namespace shrinkle::pageloop

#include "site/FileCrunch.h"

#include "crunch/ReadAhead.h"
#include "crunch/WriteBehind.h"
#include "platform/FileError.h"
#include "platform/OutputFile.h"
#include "site/Reporter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace shrinkle::site {

using platform::FileError;
using platform::InputFile;
using platform::OutputFile;

namespace {

/// Above this size a second core reading ahead pays for its thread and its larger buffers.
constexpr long long readAheadFrom = 16ll << 20;
constexpr std::size_t readAheadBlock = 1 << 20;

/// Filters the rest of `input` with a reader thread a few blocks ahead and a writer thread a block
/// behind (each in line when no thread can be started). False, with nothing read, when their buffers
/// cannot be had: the caller then reads through its own smaller ones.
template <class Write>
bool pumpAhead(InputFile& input, crunch::StreamFilter& filter, const crunch::CrunchHeader& header,
               bool& headerLeftOut, Write&& write) {
    std::optional<crunch::WriteBehind> writer;
    std::optional<crunch::ReadAhead> reader;
    try {
        writer.emplace(write, readAheadBlock + crunch::outputSlack);
        reader.emplace(input, readAheadBlock);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto block = reader->next();
    const auto placement = header.place({block.data(), block.size()});
    headerLeftOut = placement.headerLeftOut;
    if (placement.wide)
        filter.passWideText();
    for (auto ahead = placement.ahead; !ahead.empty();) {
        const std::size_t n = std::min(ahead.size(), readAheadBlock);
        std::memcpy(writer->buffer(), ahead.data(), n);
        writer->submit(n);
        ahead.remove_prefix(n);
    }
    for (block = block.subspan(placement.markSize);;) {
        char* out = writer->buffer();
        writer->submit(filter.run(block.data(), block.size(), out));
        block = reader->next();
        if (block.empty()) {
            out = writer->buffer();
            writer->submit(filter.finish(out));
            writer->finish();
            return true;
        }
    }
}

/// Whether writing to the open descriptor `output` would write into `input` while it is read: the
/// same regular file, as in `in.html /dev/stdout 1<>in.html` (which overwrites bytes not yet read)
/// or `- - <f >>f` (which never reaches the end it keeps moving).
bool writesIntoInput(const Endpoint& input, int output) {
    struct stat in {};
    struct stat out {};
    const bool found =
        input.descriptor >= 0 ? ::fstat(input.descriptor, &in) == 0 : ::stat(input.name.c_str(), &in) == 0;
    return found && ::fstat(output, &out) == 0 && S_ISREG(out.st_mode) && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

} // namespace

void requireOpen(const Endpoint& file) {
    if (file.closed || ::fcntl(file.descriptor, F_GETFD) < 0)
        throw FileError(platform::errorNumberForIo(EBADF), EBADF, file.name);
}

bool crunchFile(const Endpoint& input, const Endpoint& output, const PageRecipe& recipe, Reporter& reporter) {
    bool written = false;
    reporter.attempt(output.name, [&] {
        // Both before anything is opened: a file opened now would take a closed descriptor's number
        // (1 after >&-) and pass for it.
        if (input.descriptor >= 0)
            requireOpen(input);
        if (output.descriptor >= 0)
            requireOpen(output);
        InputFile in = input.descriptor >= 0 ? InputFile::borrow(input.descriptor, input.name)
                                             : InputFile::open(input.name);
        if (output.descriptor >= 0) {
            if (writesIntoInput(input, output.descriptor)) {
                reporter.fail(output.name, "not written: it is the INPUT file " + input.name);
                return;
            }
        }
        OutputFile out = output.descriptor >= 0 ? OutputFile::borrow(output.descriptor, output.name)
                                                : OutputFile::create(output.name);

        crunch::StreamFilter filter(recipe.options);
        const auto write = [&out](const char* data, std::size_t size) { out.write(data, size); };
        bool headerLeftOut = false;
        if (in.regularFileSize() < readAheadFrom ||
            !pumpAhead(in, filter, crunch::CrunchHeader(recipe.header), headerLeftOut, write)) {
            PagePump pump(recipe.header);
            pump.pump(in, filter, write);
            headerLeftOut = pump.headerLeftOut();
        }
        in.close();
        out.close();
        out.commit();
        if (headerLeftOut)
            reporter.note(input.name, headerLeftOutNote);
        written = true;
    });
    return written;
}

} // namespace shrinkle::site

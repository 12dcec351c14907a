#include "pageloop/FileCrunch.h"

#include "pageloop/PagePump.h"
#include "pageloop/RunReport.h"
#include "platform/FileError.h"
#include "platform/OutputFile.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace shrinkle::pageloop {

using platform::FileError;
using platform::InputFile;
using platform::OutputFile;

namespace {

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

const crunch::StyleFacts* oneFileStyle(const Endpoint& input, InputFile& in, StyleReader& reader,
                                       std::span<char> block) {
    // A descriptor may be a file read from elsewhere than its start, and its folder is not known.
    if (input.descriptor >= 0 || in.regularFileSize() < 0)
        return nullptr;
    const platform::UniqueFd folder(
        ::open(platform::folderOf(input.name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return reader.read(in, StyleRoot{folder.get(), "", false}, block);
}

const crunch::StyleFacts* streamStyle(InputFile& in, crunch::StyleFacts& facts) {
    std::string page;
    bool whole = false;
    try {
        while (page.size() <= static_cast<std::size_t>(StyleReader::pageLimit)) {
            const std::size_t had = page.size();
            page.resize(had + PagePump::blockSize);
            const std::size_t n = in.read(page.data() + had, PagePump::blockSize);
            page.resize(had + n);
            if (n == 0) {
                whole = true;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        // Too little memory to hold the page: what was read is crunched as any page is.
    } catch (...) {
        in.unread(std::move(page));
        throw;
    }
    const crunch::StyleFacts* known = nullptr;
    if (whole) {
        crunch::PageStyleScan scan(facts);
        scan.feed(page.data(), page.size());
        scan.finish();
        if (!scan.unknown() && scan.links().empty())
            known = &facts;
    }
    in.unread(std::move(page));
    return known;
}

void requireOpen(const Endpoint& file) {
    if (file.closed || ::fcntl(file.descriptor, F_GETFD) < 0)
        throw FileError(platform::errorNumberForIo(EBADF), EBADF, file.name);
}

bool crunchFile(const Endpoint& input, const Endpoint& output, const PageRecipe& recipe, RunReport& report) {
    bool written = false;
    report.attempt(output.name, [&] {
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
                report.fail(output.name, "not written: it is the INPUT file " + input.name);
                return;
            }
        }
        OutputFile out = output.descriptor >= 0 ? OutputFile::borrow(output.descriptor, output.name)
                                                : OutputFile::create(output.name);

        crunch::StreamFilter filter(recipe.options);
        PagePump pump(recipe.header);
        // Kept to the end of the pump: the filter reads the facts as it goes.
        std::optional<SheetCache> sheets;
        std::optional<StyleReader> reader;
        crunch::StyleFacts streamFacts;
        if (crunch::readsStyle(recipe.options))
            filter.useStyle(input.descriptor >= 0 || in.regularFileSize() < 0
                                ? streamStyle(in, streamFacts)
                                : oneFileStyle(input, in, reader.emplace(sheets.emplace()), pump.idleBlock()));
        pump.pump(in, filter, [&out](const char* data, std::size_t size) { out.write(data, size); });
        in.close();
        out.close();
        out.commit();
        if (pump.headerLeftOut())
            report.note(input.name, headerLeftOutNote);
        written = true;
    });
    return written;
}

} // namespace shrinkle::pageloop

#include "crunch/CrunchJob.h"

#include "crunch/CrunchFilter.h"
#include "crunch/CrunchHeader.h"
#include "crunch/ErrorMessages.h"
#include "crunch/ReadAhead.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileSlot.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"

#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <span>

namespace shrinkle::crunch {

using namespace shrinkle::platform;

namespace {

/// The input and the output, each in its numbered slot while it is open.
struct OpenFiles {
    std::optional<FileSlot> inputSlot;
    std::optional<InputFile> input;
    std::optional<FileSlot> outputSlot;
    std::optional<OutputFile> output;
};

} // namespace

bool CrunchJob::run() {
    host_.setBusy(true);
    try {
        crunch();
        host_.setBusy(false);
        return true;
    } catch (const FileError& error) {
        host_.setBusy(false);
        host_.showCriticalError(errorMessage(error.number()), "Shrinkle");
    } catch (const std::bad_alloc&) {
        host_.setBusy(false);
        host_.showCriticalError(errorMessage(errnum::OutOfMemory), "Shrinkle");
    }
    host_.showPlainTitle();
    return false;
}

void CrunchJob::crunch() {
    // Unwinding closes whatever is still open and removes the working file before the error box.
    OpenFiles files;

    host_.showStatus("Crunching file... please wait");

    files.inputSlot.emplace(1);
    files.input.emplace(InputFile::open(host_.inputPath()));

    host_.showStatus("Opening input filename");

    files.outputSlot.emplace(2);
    files.output.emplace(OutputFile::create(host_.outputPath()));

    // Where the header goes depends on the page's first bytes (a byte-order mark), so the first
    // block is read with it.
    const CrunchHeader header(crunchHeader(host_.headerComment()));
    std::optional<ReadAhead> reader;
    std::unique_ptr<char[]> in;
    std::span<const char> first;
    if (files.input->regularFileSize() > static_cast<long long>(2 * blockSize)) {
        // Large files are read on the second core while this one filters and writes.
        first = reader.emplace(*files.input, blockSize).next();
    } else {
        in = std::make_unique_for_overwrite<char[]>(blockSize);
        first = {in.get(), readPageStart(*files.input, in.get(), blockSize)};
    }
    const auto placement = header.place({first.data(), first.size()});
    files.output->write(placement.ahead.data(), placement.ahead.size());

    host_.setCaption("Crunching file... please wait");
    host_.processPendingEvents();

    const double start = monotonicSeconds();
    StreamFilter filter(host_.filterOptions());
    auto out = std::make_unique_for_overwrite<char[]>(blockSize + outputSlack);
    const auto next = [&]() -> std::span<const char> {
        return reader ? reader->next() : std::span<const char>(in.get(), files.input->read(in.get(), blockSize));
    };
    const auto crunchAndWrite = [&](std::span<const char> block) {
        files.output->write(out.get(), filter.run(block.data(), block.size(), out.get()));
    };
    crunchAndWrite(first.subspan(placement.markSize));
    // An empty first block was the end of the page: a terminal would wait for a second one.
    for (auto block = first.empty() ? first : next(); !block.empty(); block = next())
        crunchAndWrite(block);
    files.output->write(out.get(), filter.finish(out.get()));

    files.input->close();
    files.inputSlot.reset();
    files.output->close();
    files.outputSlot.reset();

    host_.processPendingEvents();

    const auto elapsed = static_cast<float>(monotonicSeconds() - start);
    host_.showStatus("Crunch Time: " + std::to_string(static_cast<long>(std::floor(elapsed))) + " seconds");

    files.output->commit();
}

} // namespace shrinkle::crunch

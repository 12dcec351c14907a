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

    const std::string header = crunchHeader(host_.headerComment());
    files.output->write(header.data(), header.size());

    host_.setCaption("Crunching file... please wait");
    host_.processPendingEvents();

    const double start = monotonicSeconds();
    StreamFilter filter(host_.filterOptions());
    auto out = std::make_unique_for_overwrite<char[]>(blockSize + outputSlack);
    const auto crunchAndWrite = [&](const char* block, std::size_t size) {
        files.output->write(out.get(), filter.run(block, size, out.get()));
    };
    if (files.input->regularFileSize() > static_cast<long long>(2 * blockSize)) {
        // Large files are read on the second core while this one filters and writes.
        ReadAhead reader(*files.input, blockSize);
        for (auto block = reader.next(); !block.empty(); block = reader.next())
            crunchAndWrite(block.data(), block.size());
    } else {
        auto in = std::make_unique_for_overwrite<char[]>(blockSize);
        while (const std::size_t n = files.input->read(in.get(), blockSize))
            crunchAndWrite(in.get(), n);
    }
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

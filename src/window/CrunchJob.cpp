#include "window/CrunchJob.h"

#include "crunch/CrunchFilter.h"
#include "crunch/CrunchHeader.h"
#include "app/ErrorMessages.h"
#include "pageloop/PagePump.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileSlot.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"

#include <cmath>
#include <new>
#include <optional>

namespace shrinkle::window {

using namespace shrinkle::platform;
using app::errorMessage;

namespace {

/// The input is file 1 and the output file 2, while they are open: a second job started while this
/// one processes events finds them taken.
constexpr int inputFileNumber = 1;
constexpr int outputFileNumber = 2;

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
        crunchPage();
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

void CrunchJob::crunchPage() {
    // Unwinding closes whatever is still open and removes the working file before the error box.
    OpenFiles files;

    host_.showStatus("Crunching file... please wait");

    files.inputSlot.emplace(inputFileNumber);
    files.input.emplace(InputFile::open(host_.inputPath()));

    host_.showStatus("Opening input filename");

    files.outputSlot.emplace(outputFileNumber);
    files.output.emplace(OutputFile::create(host_.outputPath()));

    const std::string header = crunch::crunchHeader(host_.headerComment());
    host_.setCaption("Crunching file... please wait");
    host_.processPendingEvents();

    const double start = monotonicSeconds();
    crunch::StreamFilter filter(host_.filterOptions());
    pageloop::PagePump(header).pump(*files.input, filter, [&files](const char* data, std::size_t size) {
        files.output->write(data, size);
    });

    files.input->close();
    files.inputSlot.reset();
    files.output->close();
    files.outputSlot.reset();

    host_.processPendingEvents();

    const auto elapsed = static_cast<float>(monotonicSeconds() - start);
    host_.showStatus("Crunch Time: " + std::to_string(static_cast<long>(std::floor(elapsed))) + " seconds");

    files.output->commit();
}

} // namespace shrinkle::window

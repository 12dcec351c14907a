#pragma once

#include "platform/WorkingFile.h"

namespace shrinkle::platform {

/// The working files of this process that exist right now, kept where a signal handler or an
/// immediate exit can still remove them, so an interrupted or abandoned job leaves nothing behind.
/// More files than there are slots are simply not tracked.
namespace workingFiles {

/// The set that records them; its lock blocks the interrupt signals in the calling thread.
WorkingFileSet& registry();
/// Unlinks every recorded file. Async-signal-safe.
void removeAll() noexcept;
/// SIGINT, SIGTERM, SIGHUP and SIGQUIT then remove the working files and end the process by that
/// signal; a signal that was ignored at the call stays ignored. SIGXFSZ is ignored from then on, so
/// writing past a file-size limit fails like a full disk.
void removeOnInterrupt();
/// Whether `signal` is ignored now, as a caller leaves it under nohup or for a script's background
/// job: such a signal must stay ignored.
bool ignoredAtStart(int signal);

} // namespace workingFiles
} // namespace shrinkle::platform

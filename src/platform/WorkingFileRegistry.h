#pragma once

#include <csignal>

namespace shrinkle::platform {

/// The working files that exist right now, kept where a signal handler or an immediate exit can
/// still remove them, so an interrupted or abandoned job leaves nothing behind. Paths longer than
/// a slot, or more files than there are slots, are simply not tracked.
namespace workingFiles {

/// Signals that must not arrive between creating (or renaming) a working file and recording it.
class SignalBlock {
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t saved_;
};

void add(const char* path) noexcept;
void remove(const char* path) noexcept;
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

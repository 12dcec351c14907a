#pragma once

#include "platform/SystemCalls.h"

#include <csignal>

namespace shrinkle::platform {

/// Interrupts taken as data by one waiting thread: it polls fd() and take()s each signal, while the
/// other threads have them blocked and never see them. On Linux a signalfd reads them with the
/// signals blocked in every thread; elsewhere a handler writes each signal's number into a pipe, and
/// only the thread that calls listen() has them unblocked.
class SignalReader {
public:
    /// Takes the signals of `waited` from now on, which must be blocked in the calling thread before
    /// it starts the others, so that those keep them blocked. Throws FileError.
    explicit SignalReader(const sigset_t& waited);
    /// Puts back the handlers it replaced; the signals stay blocked in the calling thread.
    ~SignalReader();
    SignalReader(const SignalReader&) = delete;
    SignalReader& operator=(const SignalReader&) = delete;

    /// Called by the waiting thread once every other thread has started: the signals come to it.
    void listen();
    /// Becomes readable when a signal is waiting.
    int fd() const { return read_; }
    /// The signal that was waiting, or 0 when none was.
    int take();

private:
    sigset_t waited_;
    int read_ = -1;
#if !SHRINKLE_LINUX_CALLS
    int write_ = -1;
    struct sigaction saved_[NSIG];
#endif
};

} // namespace shrinkle::platform

#include "platform/SignalReader.h"

#include "platform/FileError.h"

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#if SHRINKLE_LINUX_CALLS
#include <sys/signalfd.h>
#endif

namespace shrinkle::platform {

#if SHRINKLE_LINUX_CALLS

SignalReader::SignalReader(const sigset_t& waited) : waited_(waited) {
    read_ = ::signalfd(-1, &waited_, SFD_CLOEXEC | SFD_NONBLOCK);
    if (read_ < 0)
        throwForIo(errno);
}

SignalReader::~SignalReader() {
    ::close(read_);
}

void SignalReader::listen() {}

int SignalReader::take() {
    signalfd_siginfo info{};
    if (::read(read_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return 0;
    return static_cast<int>(info.ssi_signo);
}

#else

namespace {

/// The pipe's write end, for the handler: one SignalReader lives at a time.
volatile std::sig_atomic_t handlerPipe = -1;

void onSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Non-blocking: with the pipe full a signal is already waiting, and that one is enough.
    [[maybe_unused]] const ssize_t n = ::write(handlerPipe, &number, 1);
    errno = saved;
}

/// Neither end waits: the handler must return at once, and take() answers 0 when nothing came.
void neverWaits(int fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

SignalReader::SignalReader(const sigset_t& waited) : waited_(waited) {
    int ends[2];
    if (::pipe(ends) != 0)
        throwForIo(errno);
    read_ = ends[0];
    write_ = ends[1];
    neverWaits(read_);
    neverWaits(write_);
    handlerPipe = write_;
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    action.sa_mask = waited_;
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&waited_, signal) == 1)
            ::sigaction(signal, &action, &saved_[signal]);
}

SignalReader::~SignalReader() {
    ::pthread_sigmask(SIG_BLOCK, &waited_, nullptr);
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&waited_, signal) == 1)
            ::sigaction(signal, &saved_[signal], nullptr);
    handlerPipe = -1;
    ::close(read_);
    ::close(write_);
}

void SignalReader::listen() {
    ::pthread_sigmask(SIG_UNBLOCK, &waited_, nullptr);
}

int SignalReader::take() {
    unsigned char number = 0;
    return ::read(read_, &number, 1) == 1 ? number : 0;
}

#endif

} // namespace shrinkle::platform

#include "platform/WorkingFileRegistry.h"

#include <csignal>
#include <cstring>
#include <initializer_list>
#include <limits.h>
#include <unistd.h>

namespace shrinkle::platform::workingFiles {

namespace {

constexpr int slotCount = 16;
char paths[slotCount][PATH_MAX];
volatile sig_atomic_t used[slotCount];

sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

void onInterrupt(int signal) {
    removeAll();
    // The handler was installed with SA_RESETHAND, so this ends the process the default way.
    ::raise(signal);
}

} // namespace

SignalBlock::SignalBlock() {
    const sigset_t set = interruptSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SignalBlock::~SignalBlock() {
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

void add(const char* path) noexcept {
    const std::size_t length = std::strlen(path);
    if (length >= PATH_MAX)
        return;
    for (int i = 0; i < slotCount; ++i) {
        if (!used[i]) {
            std::memcpy(paths[i], path, length + 1);
            used[i] = 1;
            return;
        }
    }
}

void remove(const char* path) noexcept {
    for (int i = 0; i < slotCount; ++i) {
        if (used[i] && std::strcmp(paths[i], path) == 0) {
            used[i] = 0;
            return;
        }
    }
}

void removeAll() noexcept {
    for (int i = 0; i < slotCount; ++i) {
        if (used[i]) {
            ::unlink(paths[i]);
            used[i] = 0;
        }
    }
}

void removeOnInterrupt() {
    // Past a file-size limit a write then fails with EFBIG, reported as a full disk, instead of the
    // signal ending the process with its working file still there.
    ::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    action.sa_mask = interruptSignals();
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        if (!ignoredAtStart(signal))
            ::sigaction(signal, &action, nullptr);
}

bool ignoredAtStart(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace shrinkle::platform::workingFiles

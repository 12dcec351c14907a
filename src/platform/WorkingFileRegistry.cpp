/*
 * Records this process's working files in a fixed table of plain global slots, so that a signal
 * handler can unlink them without allocating or locking. Callers take the set's lock around add
 * and remove, which blocks the four interrupt signals in their own thread. removeOnInterrupt
 * installs the handler, which runs removeAll and then raises the signal again.
 */
#include "platform/WorkingFileRegistry.h"

#include <csignal>
#include <cstring>
#include <initializer_list>
#include <limits.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace shrinkle::platform::workingFiles {

namespace {

constexpr int slotCount = 16;
int folders[slotCount];
char names[slotCount][NAME_MAX + 1];
// A slot counts only while its flag is set. add fills the folder and name before it sets the flag,
// so the handler never reads a half-written slot.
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

class Slots final : public WorkingFileSet {
public:
    void lock() override {
        const sigset_t set = interruptSignals();
        ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    void unlock() override { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

    void add(int folder, const std::string& name) override {
        // A name too long for a slot is not recorded. Neither is any name once all 16 slots are
        // taken.
        if (name.size() > NAME_MAX)
            return;
        for (int i = 0; i < slotCount; ++i) {
            if (!used[i]) {
                folders[i] = folder;
                std::memcpy(names[i], name.c_str(), name.size() + 1);
                used[i] = 1;
                return;
            }
        }
    }

    void remove(int folder, const std::string& name) noexcept override {
        for (int i = 0; i < slotCount; ++i) {
            // Only the first matching slot is cleared.
            if (used[i] && folders[i] == folder && name == names[i]) {
                used[i] = 0;
                return;
            }
        }
    }

private:
    static thread_local sigset_t saved_;
};

thread_local sigset_t Slots::saved_;

} // namespace

WorkingFileSet& registry() {
    static Slots slots;
    return slots;
}

void removeAll() noexcept {
    for (int i = 0; i < slotCount; ++i) {
        if (used[i]) {
            ::unlinkat(folders[i], names[i], 0);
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
    // Blocking all four signals while the handler runs keeps a second interrupt from starting
    // another removeAll halfway through.
    action.sa_mask = interruptSignals();
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        if (!ignoredAtStart(signal))
            ::sigaction(signal, &action, nullptr);
}

bool ignoredAtStart(int signal) {
    struct sigaction current {};
    // A failed query counts as not ignored.
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace shrinkle::platform::workingFiles

#include "platform/SignalReader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

using shrinkle::platform::SignalReader;

bool blockedHere(int signal) {
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// What a site run relies on: the threads it starts keep the signals blocked, the waiting thread
// reads each signal's number, and the program's handlers are as they were afterwards.
TEST(SignalReader, TakesEachSignalAndPutsBackTheHandlers) {
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGUSR1);
    sigaddset(&waited, SIGUSR2);
    struct sigaction before {};
    ::sigaction(SIGUSR1, nullptr, &before);
    sigset_t saved;
    ::pthread_sigmask(SIG_BLOCK, &waited, &saved);
    {
        SignalReader reader(waited);
        bool otherBlocked = false;
        std::thread other([&] { otherBlocked = blockedHere(SIGUSR1) && blockedHere(SIGUSR2); });
        other.join();
        EXPECT_TRUE(otherBlocked);
        reader.listen();
        EXPECT_EQ(reader.take(), 0) << "nothing was sent yet";

        ::kill(::getpid(), SIGUSR2);
        ::kill(::getpid(), SIGUSR1);
        std::set<int> taken;
        // The bound is there so that a broken reader fails instead of hanging the test.
        pollfd ready = {reader.fd(), POLLIN, 0};
        while (taken.size() < 2 && ::poll(&ready, 1, 60'000) == 1)
            taken.insert(reader.take());
        EXPECT_EQ(taken, (std::set<int>{SIGUSR1, SIGUSR2}));
        EXPECT_EQ(reader.take(), 0) << "each signal is taken once";
    }
    EXPECT_TRUE(blockedHere(SIGUSR1)) << "the signals stay blocked in the waiting thread";
    struct sigaction after {};
    ::sigaction(SIGUSR1, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

} // namespace

/*
 * Checks what detachedSync returns for a directory descriptor opened on the current folder, which
 * should be 0, and for descriptor 1000, which is never opened and should give EBADF. Each is run
 * once with SIGCHLD left as it is and once with SIGCHLD set to SIG_IGN, so both outcomes must
 * survive the child being reaped without being asked.
 */
#include "site/DetachedSync.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

struct Case {
    const char* name;
    bool validFolder;
    bool childSignalIgnored; ///< as a caller may leave SIGCHLD: the child is reaped unasked
    int expected;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const Case cases[] = {
    {"folder", true, false, 0},
    {"bad_descriptor_reports_the_childs_errno", false, false, EBADF},
    {"folder_with_sigchld_ignored", true, true, 0},
    {"bad_descriptor_with_sigchld_ignored", false, true, EBADF},
};

class DetachedSyncTest : public testing::TestWithParam<Case> {};

TEST_P(DetachedSyncTest, AnswersAsSyncfsWould) {
    const Case& c = GetParam();
    // A bad descriptor is stood for by the number 1000 rather than -1, so the call gets a
    // plausible but unopened descriptor.
    const int folder = c.validFolder ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : 1000;
    ASSERT_TRUE(!c.validFolder || folder >= 0);
    // If something had inherited descriptor 1000, the EBADF cases would sync a real file and fail
    // for the wrong reason.
    ASSERT_EQ(::fcntl(1000, F_GETFD), -1) << "descriptor 1000 is open";
    struct sigaction saved {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (c.childSignalIgnored)
        ::sigaction(SIGCHLD, &ignore, &saved);
    EXPECT_EQ(shrinkle::site::detachedSync(folder), c.expected);
    if (c.childSignalIgnored)
        ::sigaction(SIGCHLD, &saved, nullptr);
    if (c.validFolder)
        ::close(folder);
}

INSTANTIATE_TEST_SUITE_P(Table, DetachedSyncTest, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

/*
 * Checks, case by case, that detachedSync answers one number for each descriptor it is given, in
 * the same order: 0 for an open folder and EBADF for a descriptor that is not open, whether or not
 * SIGCHLD is ignored. Each folder placeholder is swapped for a real folder descriptor before the
 * call, and SIGCHLD's former handling is put back after it.
 */
#include "site/DetachedSync.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int folder = -2; ///< stands for an open folder in `descriptors`
// Taken as a number no descriptor uses; each case asserts that before relying on it.
constexpr int closed = 1000;

struct Case {
    const char* name;
    std::vector<int> descriptors;
    bool childSignalIgnored; ///< as a caller may leave SIGCHLD: the child is reaped unasked
    std::vector<int> expected;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const Case cases[] = {
    {"folder", {folder}, false, {0}},
    {"bad_descriptor_reports_the_childs_errno", {closed}, false, {EBADF}},
    {"folder_with_sigchld_ignored", {folder}, true, {0}},
    {"bad_descriptor_with_sigchld_ignored", {closed}, true, {EBADF}},
    {"each_answer_in_its_place", {folder, closed, folder}, false, {0, EBADF, 0}},
    {"none", {}, false, {}},
};

class DetachedSyncTest : public testing::TestWithParam<Case> {};

TEST_P(DetachedSyncTest, AnswersAsEachSyncWould) {
    const Case& c = GetParam();
    const int open = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(open, 0);
    ASSERT_EQ(::fcntl(closed, F_GETFD), -1) << "descriptor " << closed << " is open";
    std::vector<int> descriptors = c.descriptors;
    for (int& fd : descriptors)
        fd = fd == folder ? open : fd;
    struct sigaction saved {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // Only these cases change SIGCHLD, and its saved handling is restored right after the call so
    // that later cases see it as it was.
    if (c.childSignalIgnored)
        ::sigaction(SIGCHLD, &ignore, &saved);
    EXPECT_EQ(shrinkle::site::detachedSync(descriptors), c.expected);
    if (c.childSignalIgnored)
        ::sigaction(SIGCHLD, &saved, nullptr);
    ::close(open);
}

INSTANTIATE_TEST_SUITE_P(Table, DetachedSyncTest, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

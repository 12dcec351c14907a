// The reader on the second core hands out a file's bytes in order, in full blocks but the last.

#include "crunch/ReadAhead.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <pthread.h>
#include <system_error>
#include <thread>

using shrinkle::crunch::ReadAhead;
using shrinkle::platform::InputFile;
using shrinkle::test::TempFolder;
using shrinkle::test::writeFile;

namespace {

/// Makes every new thread ask for a stack larger than the whole address space, so starting one
/// fails as it does under a tight process or memory limit.
class ThreadsCannotStart {
public:
    ThreadsCannotStart() {
        ::pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        ::pthread_attr_init(&huge);
        ::pthread_attr_setstacksize(&huge, std::size_t{1} << 48);
        ::pthread_setattr_default_np(&huge);
        ::pthread_attr_destroy(&huge);
    }
    ~ThreadsCannotStart() {
        ::pthread_setattr_default_np(&saved_);
        ::pthread_attr_destroy(&saved_);
    }
    ThreadsCannotStart(const ThreadsCannotStart&) = delete;
    ThreadsCannotStart& operator=(const ThreadsCannotStart&) = delete;

private:
    pthread_attr_t saved_;
};

} // namespace

class ReadAheadWithAndWithoutItsThread : public testing::TestWithParam<bool> {};

TEST_P(ReadAheadWithAndWithoutItsThread, HandsOutTheWholeFileInOrder) {
    constexpr std::size_t blockSize = 7;
    std::optional<ThreadsCannotStart> noThreads;
    if (!GetParam()) {
        noThreads.emplace();
        EXPECT_THROW(std::thread([] {}).join(), std::system_error) << "the thread start must really fail";
    }
    TempFolder dir;
    for (const std::size_t size : {0, 1, 6, 7, 8, 21, 22, 1000}) {
        std::string content(size, ' ');
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>('a' + i % 26);
        writeFile(dir / "in", content);
        InputFile input = InputFile::open(dir / "in");

        std::string seen;
        std::vector<std::size_t> sizes;
        {
            ReadAhead reader(input, blockSize, 3);
            for (auto block = reader.next(); !block.empty(); block = reader.next()) {
                seen.append(block.data(), block.size());
                sizes.push_back(block.size());
            }
            EXPECT_TRUE(reader.next().empty()) << "the end stays the end";
        }
        EXPECT_EQ(seen, content) << size << " bytes";
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], blockSize) << "block " << i << " of " << size << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, ReadAheadWithAndWithoutItsThread, testing::Bool(),
                         [](const auto& info) { return info.param ? "ReaderThread" : "ThreadStartFails"; });

TEST(ReadAhead, StopsCleanlyWhenTheConsumerLeavesEarly) {
    TempFolder dir;
    writeFile(dir / "in", std::string(100, 'x'));
    InputFile input = InputFile::open(dir / "in");
    ReadAhead reader(input, 4, 2);
    EXPECT_EQ(reader.next().size(), 4u);
    // Leaving here with the reader waiting for a free block must not hang.
}

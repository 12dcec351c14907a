// The reader on the second core hands out a file's bytes in order, in full blocks but the last; the
// writer there writes what it is handed in order and gives back its failure.

#include "pageloop/ReadAhead.h"
#include "pageloop/WriteBehind.h"
#include "platform/FileError.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <system_error>
#include <thread>

using shrinkle::pageloop::ReadAhead;
using shrinkle::pageloop::WriteBehind;
using shrinkle::platform::FileError;
using shrinkle::platform::InputFile;
using shrinkle::test::TempFolder;
using shrinkle::test::writeFile;

namespace {

/// Makes every new thread ask for a stack larger than the whole address space, so starting one
/// fails as it does under a tight process or memory limit.
class ThreadsCannotStart {
public:
    // Saves the process's current default thread attributes, then installs as the new default an
    // attribute object asking for a stack of 2^48 bytes. The local object is destroyed as soon as
    // it has been installed.
    ThreadsCannotStart() {
        ::pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        ::pthread_attr_init(&huge);
        ::pthread_attr_setstacksize(&huge, std::size_t{1} << 48);
        ::pthread_setattr_default_np(&huge);
        ::pthread_attr_destroy(&huge);
    }
    // Puts the saved defaults back so that later tests start threads normally, then frees the
    // attribute object that pthread_getattr_default_np filled.
    ~ThreadsCannotStart() {
        ::pthread_setattr_default_np(&saved_);
        ::pthread_attr_destroy(&saved_);
    }
    // Copying is deleted because every copy would restore and destroy the same saved attributes a
    // second time.
    ThreadsCannotStart(const ThreadsCannotStart&) = delete;
    ThreadsCannotStart& operator=(const ThreadsCannotStart&) = delete;

private:
    pthread_attr_t saved_;
};

} // namespace

// The parameter true runs ReadAhead with its reader thread. False first makes every thread start
// fail, so the same blocks must come out of ReadAhead without a second thread.
class ReadAheadWithAndWithoutItsThread : public testing::TestWithParam<bool> {};

TEST_P(ReadAheadWithAndWithoutItsThread, HandsOutTheWholeFileInOrder) {
    constexpr std::size_t blockSize = 7;
    // Declared first, so it is destroyed last: the failing start lasts the whole test body, and
    // the default attributes come back as the test leaves.
    std::optional<ThreadsCannotStart> noThreads;
    if (!GetParam()) {
        noThreads.emplace();
        // Checks that starting a thread really throws. Otherwise the false case would only test
        // the threaded path a second time.
        EXPECT_THROW(std::thread([] {}).join(), std::system_error) << "the thread start must really fail";
    }
    TempFolder dir;
    // Sizes around the block size of 7: empty, less than one block, exactly one block, one byte
    // over, exactly three blocks, three blocks and a byte, and 1000 bytes, whose last block holds
    // 1000 % 7 = 6 bytes.
    for (const std::size_t size : {0, 1, 6, 7, 8, 21, 22, 1000}) {
        std::string content(size, ' ');
        // Letters cycle a to z, so a block handed out twice or out of order changes what is seen.
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>('a' + i % 26);
        writeFile(dir / "in", content);
        InputFile input = InputFile::open(dir / "in");

        std::string seen;
        std::vector<std::size_t> sizes;
        {
            ReadAhead reader(input, blockSize, 3);
            // An empty block marks the end of the file. For size 0, the first call already returns
            // it.
            for (auto block = reader.next(); !block.empty(); block = reader.next()) {
                seen.append(block.data(), block.size());
                sizes.push_back(block.size());
            }
            EXPECT_TRUE(reader.next().empty()) << "the end stays the end";
        }
        EXPECT_EQ(seen, content) << size << " bytes";
        // Only the last block may be short: every block before it must hold exactly blockSize
        // bytes.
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
    // With 100 bytes and blocks of 4, there are 25 blocks and only one is taken, so the reader is
    // destroyed with most of the file still unread.
    ReadAhead reader(input, 4, 2);
    EXPECT_EQ(reader.next().size(), 4u);
    // Leaving here with the reader waiting for a free block must not hang.
}

class WriteBehindWithAndWithoutItsThread : public testing::TestWithParam<bool> {
protected:
    // SetUp runs before each test body, and the optional lives as long as the fixture, so thread
    // starts fail for the whole life of that test's WriteBehind.
    void SetUp() override {
        if (!GetParam()) {
            noThreads.emplace();
            EXPECT_THROW(std::thread([] {}).join(), std::system_error) << "the thread start must really fail";
        }
    }
    std::optional<ThreadsCannotStart> noThreads;
};

TEST_P(WriteBehindWithAndWithoutItsThread, WritesEveryBufferInOrder) {
    std::string written;
    std::size_t calls = 0;
    std::string expected;
    {
        WriteBehind writer(
            [&](const char* data, std::size_t size) {
                written.append(data, size);
                ++calls;
            },
            64, 2);
        // Piece sizes run k % 65, from 0 to 64 bytes. Both empty submits and full 64-byte buffers
        // occur, and each piece is one letter, so a reordered buffer shows.
        for (std::size_t k = 0; k < 200; ++k) {
            const std::string piece(k % 65, static_cast<char>('a' + k % 26));
            std::memcpy(writer.buffer(), piece.data(), piece.size());
            writer.submit(piece.size());
            expected += piece;
        }
        writer.finish();
        // 200 calls include the empty pieces, so a submit of 0 bytes still reaches the sink once.
        EXPECT_EQ(calls, 200u) << "every buffer written once, finish() waited for the last";
    }
    EXPECT_EQ(written, expected);
}

TEST_P(WriteBehindWithAndWithoutItsThread, AFailureComesBackAndNothingIsWrittenAfterIt) {
    std::size_t calls = 0;
    // The sink throws on its third call. With 50 one-byte submits, the failure must come back
    // through a later submit or through finish while buffers are still being filled.
    WriteBehind writer(
        [&](const char*, std::size_t) {
            if (++calls == 3)
                throw FileError(shrinkle::platform::errnum::DiskFull, ENOSPC, "out.html");
        },
        16, 2);
    int thrown = 0;
    try {
        for (int k = 0; k < 50; ++k) {
            writer.buffer()[0] = 'x';
            writer.submit(1);
        }
        writer.finish();
    } catch (const FileError& error) {
        thrown = error.cause();
    }
    EXPECT_EQ(thrown, ENOSPC) << "the writer's failure reaches the one who fills the buffers";
    // After the throw on call 3, the sink is never called again.
    EXPECT_EQ(calls, 3u) << "nothing is written after a failed write";
}

TEST_P(WriteBehindWithAndWithoutItsThread, GivingUpLeavesWhatIsHeldUnwritten) {
    std::size_t calls = 0;
    {
        WriteBehind writer([&](const char*, std::size_t) { ++calls; }, 16, 4);
        for (int k = 0; k < 3; ++k) {
            writer.buffer()[0] = 'x';
            writer.submit(1);
        }
        // Leaving without finish(): the output is given up, the writer must not hang or write on.
    }
    // Some held buffers may already have been written before the writer is destroyed, so only an
    // upper bound holds.
    EXPECT_LE(calls, 3u);
}

INSTANTIATE_TEST_SUITE_P(Threads, WriteBehindWithAndWithoutItsThread, testing::Bool(),
                         [](const auto& info) { return info.param ? "WriterThread" : "ThreadStartFails"; });

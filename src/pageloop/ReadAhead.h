#pragma once

#include "platform/FileError.h"
#include "platform/InputFile.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace shrinkle::pageloop {

/// Reads a file on a second thread, a few blocks ahead of its consumer, so that copying the bytes
/// in from the kernel overlaps filtering and writing them out. Only for regular files: a read from
/// a pipe or a terminal may block for ever, and the destructor waits for the reader. When no second
/// thread can be started, the blocks are read in line, one per call of next().
class ReadAhead {
public:
    ReadAhead(platform::InputFile& input, std::size_t blockSize, std::size_t depth = 3);
    /// Stops the reader and waits for it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    /// The next block, empty at the end of the file; valid until the next call. Throws the
    /// reader's FileError once the blocks read before the failure have been handed out.
    std::span<const char> next();

private:
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };

    void read();
    /// Reads until the block is full or the file ends; returns the bytes read.
    std::size_t fill(Block& block);

    platform::InputFile& input_;
    const std::size_t blockSize_;
    std::vector<Block> blocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t produced_ = 0; // blocks filled, in file order
    std::size_t consumed_ = 0; // blocks handed back
    bool holding_ = false;     // the consumer still uses block consumed_
    bool finished_ = false;
    std::optional<platform::FileError> error_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace shrinkle::pageloop

/*
 * Hands a consumer a file's blocks in order while a second thread fills a ring of depth blocks
 * ahead of it. produced_ and consumed_ count blocks under mutex_, and changed_ wakes whichever
 * side waits. The block handed out last stays the consumer's until its next call. A short block or
 * a read failure ends the reader, and the failure is thrown only after every block filled before
 * it.
 */
#include "pageloop/ReadAhead.h"

#include "platform/FileError.h"

#include <system_error>

namespace shrinkle::pageloop {

ReadAhead::ReadAhead(platform::InputFile& input, std::size_t blockSize, std::size_t depth)
    : input_(input), blockSize_(blockSize), blocks_(depth) {
    for (Block& block : blocks_)
        block.data = std::make_unique_for_overwrite<char[]>(blockSize_);
    try {
        thread_ = std::thread(&ReadAhead::read, this);
    } catch (const std::system_error&) {
        // No second thread to be had (a process or address-space limit): next() reads in line.
    }
}

ReadAhead::~ReadAhead() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ReadAhead::read() {
    for (;;) {
        Block* block;
        {
            std::unique_lock lock(mutex_);
            // The ring is full when depth blocks are filled and not yet released, the one the
            // consumer holds among them, so the reader never overwrites a block in use.
            changed_.wait(lock, [&] { return stop_ || produced_ - consumed_ < blocks_.size(); });
            if (stop_)
                return;
            block = &blocks_[produced_ % blocks_.size()];
        }
        std::size_t filled = 0;
        std::optional<platform::FileError> error;
        try {
            // The block is filled outside the lock, so next() can hand out other blocks in the
            // meantime.
            filled = fill(*block);
        } catch (const platform::FileError& failure) {
            error = failure;
        }
        // A short block is the last one; a failure ends the reading too.
        const bool last = error || filled < blockSize_;
        {
            std::lock_guard lock(mutex_);
            block->size = filled;
            if (error)
                error_ = std::move(error);
            else if (filled > 0)
                ++produced_;
            finished_ = last;
        }
        changed_.notify_all();
        if (last)
            return;
    }
}

std::size_t ReadAhead::fill(Block& block) {
    std::size_t filled = 0;
    while (filled < blockSize_) {
        const std::size_t n = input_.read(block.data.get() + filled, blockSize_ - filled);
        if (n == 0)
            break;
        filled += n;
    }
    return filled;
}

std::span<const char> ReadAhead::next() {
    // With no thread, each call refills the first block, overwriting the span handed out before.
    if (!thread_.joinable()) {
        Block& block = blocks_.front();
        return {block.data.get(), fill(block)};
    }
    std::unique_lock lock(mutex_);
    if (holding_) {
        ++consumed_;
        holding_ = false;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return produced_ > consumed_ || finished_; });
    if (produced_ > consumed_) {
        holding_ = true;
        const Block& block = blocks_[consumed_ % blocks_.size()];
        return {block.data.get(), block.size};
    }
    if (error_)
        throw *error_;
    return {};
}

} // namespace shrinkle::pageloop

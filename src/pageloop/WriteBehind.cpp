/*
 * Keeps up to `depth` filled buffers queued for a writer thread, which hands them to the sink in
 * order. buffer() returns slot submitted_ % depth once the writer has freed it, submit() counts
 * that slot in, and the writer counts written_ up behind it; both counters, the stop flags and
 * error_ are shared under mutex_ and signalled through changed_. finish() lets the queue drain
 * before joining, the destructor abandons it. When no thread could be started, submit() calls the
 * sink itself.
 */
#include "pageloop/WriteBehind.h"

#include <system_error>
#include <utility>

namespace shrinkle::pageloop {

WriteBehind::WriteBehind(Sink sink, std::size_t bufferSize, std::size_t depth)
    : sink_(std::move(sink)), buffers_(depth), sizes_(depth) {
    // The bytes are left uninitialised: the sink only reads the first `size` bytes that submit()
    // recorded for the slot.
    for (auto& buffer : buffers_)
        buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    try {
        thread_ = std::thread(&WriteBehind::write, this);
    } catch (const std::system_error&) {
        // No second thread to be had (a process or address-space limit): submit() writes in line.
    }
}

WriteBehind::~WriteBehind() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = abandon_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WriteBehind::write() {
    for (;;) {
        std::size_t slot;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || written_ < submitted_; });
            // stop_ alone ends the loop only once written_ has caught up with submitted_, so
            // finish() still gets every queued buffer written.
            if (abandon_ || written_ == submitted_)
                return;
            // With depth 2 and written_ 3, this writes slot 1. The lock is dropped for the sink
            // call, so buffer() and submit() can go on with the other slots meanwhile.
            slot = written_ % buffers_.size();
        }
        try {
            sink_(buffers_[slot].get(), sizes_[slot]);
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            // Setting abandon_ makes the next pass return at once, so no later buffer reaches the
            // sink.
            abandon_ = true;
        }
        {
            std::lock_guard lock(mutex_);
            ++written_;
        }
        changed_.notify_all();
    }
}

void WriteBehind::throwIfFailed() {
    if (error_)
        std::rethrow_exception(error_);
}

char* WriteBehind::buffer() {
    std::unique_lock lock(mutex_);
    if (thread_.joinable())
        changed_.wait(lock, [&] { return error_ || submitted_ - written_ < buffers_.size(); });
    throwIfFailed();
    return buffers_[submitted_ % buffers_.size()].get();
}

void WriteBehind::submit(std::size_t size) {
    const std::size_t slot = submitted_ % buffers_.size();
    sizes_[slot] = size;
    if (!thread_.joinable()) {
        // The count goes up before the sink runs, so if the sink throws, the exception goes
        // straight to the caller and the next buffer() still moves on.
        ++submitted_;
        sink_(buffers_[slot].get(), size);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        ++submitted_;
    }
    changed_.notify_all();
}

void WriteBehind::finish() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // After the join, error_ is read without the lock because the writer has ended.
    throwIfFailed();
}

} // namespace shrinkle::pageloop

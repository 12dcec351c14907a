#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace shrinkle::pageloop {

/// Writes filled buffers on a second thread, in the order they were filled, so that copying the
/// bytes out to the kernel overlaps filtering the next ones. Its buffers are its own: fill the one
/// buffer() hands out, then submit() it. What the writer throws (a FileError) comes back from the
/// next buffer() or finish(); nothing is written after it. When no second thread can be started, each
/// submit() writes in line.
class WriteBehind {
public:
    using Sink = std::function<void(const char* data, std::size_t size)>;

    WriteBehind(Sink sink, std::size_t bufferSize, std::size_t depth = 2);
    /// Stops the writer without writing what it still holds (the output is being given up) and
    /// waits for the write it is in.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    /// A buffer of bufferSize bytes to fill, once the writer is done with it.
    char* buffer();
    /// Hands the first `size` bytes of the buffer last handed out to the writer.
    void submit(std::size_t size);
    /// Returns once everything submitted is written; throws what the writer threw.
    void finish();

private:
    void write();
    void throwIfFailed();

    Sink sink_;
    std::vector<std::unique_ptr<char[]>> buffers_;
    std::vector<std::size_t> sizes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t submitted_ = 0;
    std::size_t written_ = 0;
    std::exception_ptr error_; // what the writer threw
    bool stop_ = false;        // no more buffers come: write what is left, then end
    bool abandon_ = false;     // end without writing what is left
    std::thread thread_;
};

} // namespace shrinkle::pageloop

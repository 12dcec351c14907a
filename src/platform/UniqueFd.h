#pragma once

#include <utility>

namespace shrinkle::platform {

/// Owns an open file descriptor and closes it when it goes, so that no path out of a function that
/// opened a file leaks the descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&&) = delete;
    ~UniqueFd() { reset(); }

    /// The descriptor; -1 when there is none.
    int get() const { return fd_; }
    /// Closes the descriptor now; throws FileError when closing reports a failure.
    void close();
    /// Closes the descriptor now, quietly.
    void reset() noexcept;

private:
    int fd_ = -1;
};

} // namespace shrinkle::platform

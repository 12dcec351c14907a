#pragma once

namespace shrinkle::platform {

/// A descriptor that becomes readable, for poll(), once set() is called from any thread: an eventfd
/// on Linux, a pipe elsewhere.
class EventFlag {
public:
    /// Throws FileError.
    EventFlag();
    ~EventFlag();
    EventFlag(const EventFlag&) = delete;
    EventFlag& operator=(const EventFlag&) = delete;

    void set() noexcept;
    int fd() const { return read_; }

private:
    int read_ = -1;
    int write_ = -1;
};

} // namespace shrinkle::platform

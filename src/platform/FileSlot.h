#pragma once

namespace shrinkle::platform {

/// A numbered file slot held for as long as this object lives. The slots are shared by the whole
/// process, so a job started from inside another job's event processing finds slot 1 taken and
/// fails with "File already open" (55) instead of touching the first job's files.
class FileSlot {
public:
    static constexpr int count = 4;

    /// Takes slot `number` (1 .. count-1); throws FileError(55) when it is already held.
    explicit FileSlot(int number);
    ~FileSlot();
    FileSlot(const FileSlot&) = delete;
    FileSlot& operator=(const FileSlot&) = delete;

private:
    int number_;
};

} // namespace shrinkle::platform

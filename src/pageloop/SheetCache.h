#pragma once

#include "crunch/StyleFacts.h"

#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace shrinkle::pageloop {

/// The style sheets one run has read, each by its device and inode, so that a sheet every page links
/// is read and parsed once a run however many pages and names reach it. Shared by the workers of a
/// site run: one lock guards the table, and each sheet has a lock of its own that is held only while
/// it is read, so a worker waits only for a sheet it needs that another is reading.
class SheetCache {
public:
    /// What one sheet says, kept for the run; no sheet text is kept.
    struct Sheet {
        crunch::StyleFacts facts;
        std::vector<std::string> imports; ///< its @import addresses, as written
        bool known = false;               ///< false: it could not be read with certainty
    };

    /// The sheet of the file (`device`, `inode`); the first call for it fills it with `read`, which
    /// must not throw, and every later call gets what that call read.
    template <class Read> const Sheet& get(dev_t device, ino_t inode, Read&& read) {
        Entry& entry = find(device, inode);
        const std::lock_guard lock(entry.mutex);
        if (!entry.read) {
            read(entry.sheet);
            entry.read = true;
        }
        return entry.sheet;
    }

private:
    struct Entry {
        std::mutex mutex;
        bool read = false;
        Sheet sheet;
    };
    struct KeyHash {
        std::size_t operator()(const std::pair<dev_t, ino_t>& key) const noexcept {
            return std::hash<ino_t>()(key.second) * 31 + std::hash<dev_t>()(key.first);
        }
    };
    Entry& find(dev_t device, ino_t inode);

    std::mutex mutex_;
    // Entries are never removed: a reference to one stays good for the run.
    std::unordered_map<std::pair<dev_t, ino_t>, std::unique_ptr<Entry>, KeyHash> entries_;
};

} // namespace shrinkle::pageloop

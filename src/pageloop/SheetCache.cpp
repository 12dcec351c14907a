/*
 * Finds or creates a sheet's entry under the table lock, one entry per device and inode.
 */
#include "pageloop/SheetCache.h"

namespace shrinkle::pageloop {

SheetCache::Entry& SheetCache::find(dev_t device, ino_t inode) {
    const std::lock_guard lock(mutex_);
    auto& entry = entries_[{device, inode}];
    if (!entry)
        entry = std::make_unique<Entry>();
    return *entry;
}

} // namespace shrinkle::pageloop

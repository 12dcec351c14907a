#pragma once

#include <span>
#include <vector>

namespace shrinkle::site {

/// Makes durable what each of `descriptors` holds (platform::syncDurable: its file system with
/// syncfs, else the file or folder itself), in a child process that this thread waits for. On a busy
/// disk a sync can take many seconds in a sleep no signal breaks, and a process cannot end while one
/// of its threads is in one: an interrupt would wait for it. A child's sync holds nothing up; after
/// an interrupt it finishes on its own. Where no child can be made (a limit on processes), or one
/// ended before it answered, the syncs are done here. Returns each one's errno, 0 where it was synced.
std::vector<int> detachedSync(std::span<const int> descriptors);

} // namespace shrinkle::site

#pragma once

namespace shrinkle::site {

/// syncfs() of the file system that holds the open folder `folder`, done by a child process that
/// this thread waits for. On a busy disk a sync can take many seconds in a sleep no signal breaks,
/// and a process cannot end while one of its threads is in one: an interrupt would wait for it. A
/// child's sync holds nothing up; after an interrupt it finishes on its own. Where no child can be
/// made (a limit on processes), the sync is done here. Returns 0 or the sync's errno.
int detachedSync(int folder);

} // namespace shrinkle::site

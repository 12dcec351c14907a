#include "crunch/FilterVersions.h"

#if defined(__x86_64__)

#include "crunch/ExactDriver.h"
#include "crunch/Sse2.h"

// 16-byte blocks; a block with a line break to drop is written a byte at a time (Sse2::storeKept).

namespace shrinkle::crunch {

const FilterVersion sse2Filter{"sse2", exact::runWith<Sse2>, Sse2::supported};

} // namespace shrinkle::crunch

#endif

#include "crunch/FilterVersions.h"

#if defined(__x86_64__)

#include "crunch/Avx2.h"

// 32-byte blocks, each compacted by Avx2::storeKept, so up to 8 bytes past the last byte kept are
// written (the caller's outputSlack allows that). The loop is compiled here for AVX2, in this file
// alone.

SHRINKLE_AVX2_BEGIN
#include "crunch/ExactDriver.h"
SHRINKLE_AVX2_END

namespace shrinkle::crunch {

const FilterVersion avx2Filter{"avx2", exact::runWith<Avx2>, Avx2::supported};

} // namespace shrinkle::crunch

#endif

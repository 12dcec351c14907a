#include "crunch/FilterVersions.h"

#if defined(__x86_64__)

#include "crunch/Avx512.h"

// 64-byte blocks, every block compacted in a register and stored whole (Avx512::storeKept). The
// store may reach 64 bytes past the last byte kept, which the caller's outputSlack allows. The loop
// is compiled here for AVX-512, in this file alone.

SHRINKLE_AVX512_BEGIN
#include "crunch/ExactDriver.h"
SHRINKLE_AVX512_END

namespace shrinkle::crunch {

const FilterVersion avx512Filter{"avx512", exact::runWith<Avx512>, Avx512::supported};

} // namespace shrinkle::crunch

#endif

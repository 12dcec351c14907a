#include "crunch/FilterVersions.h"

#if defined(__x86_64__)

#include "crunch/Avx2.h"

// 32-byte blocks; a window of text and tags is compacted 8 bytes at a time. The tokenizer and its
// loop are compiled here for AVX2, in this file alone: they have internal linkage, so no other file
// can end up calling this copy.

SHRINKLE_AVX2_BEGIN
#include "crunch/SafeDriver.h"
SHRINKLE_AVX2_END

namespace shrinkle::crunch {

const SafeFilterVersion safeAvx2Filter{"avx2", safe::runWith<Avx2>, Avx2::supported};

} // namespace shrinkle::crunch

#endif

#include "crunch/FilterVersions.h"

#if defined(__x86_64__)

#include "crunch/Avx512.h"

// 64-byte blocks. The tokenizer and its loop are compiled here for AVX-512, in this file alone: they
// have internal linkage, so no other file can end up calling this copy.

SHRINKLE_AVX512_BEGIN
#include "crunch/SafeDriver.h"
SHRINKLE_AVX512_END

namespace shrinkle::crunch {

const SafeFilterVersion safeAvx512Filter{"avx512", safe::runWith<Avx512>, Avx512::supported};

} // namespace shrinkle::crunch

#endif

#include "crunch/FilterVersions.h"

#if defined(__x86_64__)

#include "crunch/SafeDriver.h"
#include "crunch/Sse2.h"

// 16-byte blocks; every x86-64 processor has SSE2, so nothing here needs a target of its own.

namespace shrinkle::crunch {

const SafeFilterVersion safeSse2Filter{"sse2", safe::runWith<Sse2>, Sse2::supported};

} // namespace shrinkle::crunch

#endif

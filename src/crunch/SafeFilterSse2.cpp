#include "crunch/FilterVersions.h"

#if defined(__x86_64__)

#include "crunch/SafeDriver.h"

#include <emmintrin.h>

// 16-byte blocks; every x86-64 processor has SSE2, so nothing here needs a target of its own.

namespace shrinkle::crunch {

namespace {

struct Sse2 {
    using Vector = __m128i;
    static constexpr std::size_t width = 16;
    static Vector load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(char* p, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static std::uint64_t bits(Vector v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
    static std::uint64_t eq(Vector v, char c) { return bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))); }
    static std::uint64_t atMost(Vector v, char c) {
        return bits(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(c)), v));
    }
    static Vector minus(Vector v, char c) { return _mm_sub_epi8(v, _mm_set1_epi8(c)); }
};

bool supported() {
    return true;
}

} // namespace

const SafeFilterVersion safeSse2Filter{"sse2", safe::runWith<Sse2>, supported};

} // namespace shrinkle::crunch

#endif

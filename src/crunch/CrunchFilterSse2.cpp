#include "crunch/FilterVersions.h"

#if defined(__x86_64__)

#include <emmintrin.h>

// 16-byte blocks. Clean blocks and blocks that only need tabs replaced are stored whole; a block
// holding a line break to remove goes through the plain code, which SSE2 has no quick way to beat.

namespace shrinkle::crunch {

namespace {

constexpr std::size_t width = 16;

template <bool Tabs, bool Breaks>
std::size_t crunch(const char* in, std::size_t size, char* out, FilterOptions options, PreviousByte& state) {
    char* const start = out;
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    PreviousByte previous = state;
    std::size_t i = 0;
    for (; i + width <= size; i += width) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if constexpr (Breaks) {
            const __m128i lineBreak = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr));
            if (_mm_movemask_epi8(lineBreak)) {
                if (i)
                    previous = static_cast<PreviousByte>(in[i - 1]);
                out += crunchPlain(in + i, width, out, options, previous);
                continue;
            }
        }
        if constexpr (Tabs) {
            const __m128i isTab = _mm_cmpeq_epi8(v, tab);
            v = _mm_or_si128(_mm_andnot_si128(isTab, v), _mm_and_si128(isTab, space));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        out += width;
    }
    if (i)
        previous = static_cast<PreviousByte>(in[i - 1]);
    out += crunchPlain(in + i, size - i, out, options, previous);
    state = previous;
    return static_cast<std::size_t>(out - start);
}

std::size_t run(const char* in, std::size_t size, char* out, FilterOptions options, PreviousByte& state) {
    return withOptionsFixed(options, [&]<bool Tabs, bool Breaks>() {
        return crunch<Tabs, Breaks>(in, size, out, options, state);
    });
}

// Every x86-64 processor has SSE2.
bool supported() {
    return true;
}

} // namespace

const FilterVersion sse2Filter{"sse2", run, supported};

} // namespace shrinkle::crunch

#endif

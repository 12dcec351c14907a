#include "crunch/FilterVersions.h"

#if defined(__x86_64__)

#include "crunch/Avx2.h"

// 32-byte blocks, each compacted by Avx2::storeKept, so up to 8 bytes past the last byte kept are
// written (the caller's outputSlack allows that). Every block is compacted, even one without line
// breaks: on real pages most blocks hold one, and a branch around the compaction mispredicts more
// than it saves.

namespace shrinkle::crunch {

namespace {

constexpr std::size_t width = Avx2::width;

SHRINKLE_AVX2_BEGIN

template <bool Tabs, bool Breaks>
std::size_t crunch(const char* in, std::size_t size, char* out, FilterOptions options, PreviousByte& state) {
    char* const start = out;
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i tab = _mm256_set1_epi8('\t');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    std::uint32_t lfBefore = state == '\n';
    std::size_t i = 0;
    for (; i + width <= size; i += width) {
        const __m256i v = Avx2::load(in + i);
        __m256i toSpace = Tabs ? _mm256_cmpeq_epi8(v, tab) : _mm256_setzero_si256();
        if constexpr (Breaks) {
            const __m256i isLf = _mm256_cmpeq_epi8(v, lf);
            const __m256i lineBreak = _mm256_or_si256(isLf, _mm256_cmpeq_epi8(v, cr));
            const auto lfBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(isLf));
            const auto breakBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(lineBreak));
            // Every CR and LF becomes a space; the ones not right after an LF are then dropped.
            const std::uint32_t drop = breakBits & ~((lfBits << 1) | lfBefore);
            lfBefore = lfBits >> (width - 1);
            Avx2::storeKept(_mm256_blendv_epi8(v, space, _mm256_or_si256(toSpace, lineBreak)), ~drop, out);
        } else {
            Avx2::store(out, Tabs ? _mm256_blendv_epi8(v, space, toSpace) : v);
            out += width;
        }
    }
    PreviousByte previous = i ? static_cast<PreviousByte>(in[i - 1]) : state;
    out += crunchPlain(in + i, size - i, out, options, previous);
    state = previous;
    return static_cast<std::size_t>(out - start);
}

SHRINKLE_AVX2_END

std::size_t run(const char* in, std::size_t size, char* out, FilterOptions options, PreviousByte& state) {
    return withOptionsFixed(options, [&]<bool Tabs, bool Breaks>() {
        return crunch<Tabs, Breaks>(in, size, out, options, state);
    });
}

} // namespace

const FilterVersion avx2Filter{"avx2", run, Avx2::supported};

} // namespace shrinkle::crunch

#endif

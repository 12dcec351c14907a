#include "crunch/FilterVersions.h"

#if defined(__x86_64__)

#include "crunch/Avx512.h"

// 64-byte blocks, every block compacted in a register by Avx512::compact and stored whole. The store
// may reach 64 bytes past the last byte kept, which the caller's outputSlack allows.

namespace shrinkle::crunch {

namespace {

constexpr std::size_t width = Avx512::width;

SHRINKLE_AVX512_BEGIN

/// Filters the bytes of `v` selected by `valid` into `out`. `lfBefore` says whether the byte before
/// the block was LF; returns whether its last byte was.
template <bool Tabs, bool Breaks>
__attribute__((always_inline)) inline std::uint64_t block(__m512i v, std::uint64_t valid, char*& out,
                                                          std::uint64_t lfBefore) {
    const std::uint64_t lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    std::uint64_t toSpace = Tabs ? _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t')) : 0;
    std::uint64_t keep = valid;
    if constexpr (Breaks) {
        const std::uint64_t lineBreak = lf | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
        // Every CR and LF becomes a space; the ones not right after an LF are then dropped.
        toSpace |= lineBreak;
        keep &= ~(lineBreak & ~((lf << 1) | lfBefore));
        v = Avx512::compact(v, keep, toSpace);
    } else if constexpr (Tabs) {
        v = _mm512_mask_mov_epi8(v, toSpace, _mm512_set1_epi8(' '));
    }
    if (valid == ~std::uint64_t{0})
        Avx512::store(out, v);
    else
        _mm512_mask_storeu_epi8(out, Avx512::first(_mm_popcnt_u64(keep)), v);
    out += _mm_popcnt_u64(keep);
    return lf >> (width - 1);
}

template <bool Tabs, bool Breaks>
std::size_t crunch(const char* in, std::size_t size, char* out, PreviousByte& state) {
    char* const start = out;
    std::uint64_t lfBefore = state == '\n';
    std::size_t i = 0;
    for (; i + width <= size; i += width)
        lfBefore = block<Tabs, Breaks>(Avx512::load(in + i), ~std::uint64_t{0}, out, lfBefore);
    if (i < size) {
        const std::uint64_t valid = Avx512::first(size - i);
        block<Tabs, Breaks>(_mm512_maskz_loadu_epi8(valid, in + i), valid, out, lfBefore);
    }
    if (size)
        state = static_cast<PreviousByte>(in[size - 1]);
    return static_cast<std::size_t>(out - start);
}

SHRINKLE_AVX512_END

std::size_t run(const char* in, std::size_t size, char* out, FilterOptions options, PreviousByte& state) {
    return withOptionsFixed(
        options, [&]<bool Tabs, bool Breaks>() { return crunch<Tabs, Breaks>(in, size, out, state); });
}

} // namespace

const FilterVersion avx512Filter{"avx512", run, Avx512::supported};

} // namespace shrinkle::crunch

#endif

#pragma once

// The loop of the exact filter's vector versions, over a processor's struct of vector operations
// (Sse2.h, Avx2.h, Avx512.h), as the safe filter's is in SafeDriver.h. Each version includes it in
// its own file, compiled for its own processor features: internal linkage, so that no copy built
// for one processor can stand in for another's.

#include "crunch/CrunchFilter.h"
#include "crunch/FilterVersions.h"

#include <cstddef>
#include <cstdint>

namespace shrinkle::crunch::exact {

namespace {

/// Blocks of Isa::width bytes: tabs made spaces, and every CR and LF a space, of which those not
/// right after an LF are then dropped by one compaction. Every block is compacted, even one without
/// line breaks: on real pages most blocks hold one, and a branch around the compaction mispredicts
/// more than it saves. The bytes after the last whole block go through the per-byte filter.
template <class Isa, bool Tabs, bool Breaks>
std::size_t drive(const char* in, std::size_t size, char* out, FilterOptions options, PreviousByte& state) {
    constexpr std::size_t width = Isa::width;
    constexpr std::uint64_t all = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    char* const start = out;
    std::uint64_t lfBefore = state == '\n';
    std::size_t i = 0;
    for (; i + width <= size; i += width) {
        const typename Isa::Vector v = Isa::load(in + i);
        const typename Isa::Mask toSpace = Tabs ? Isa::match(v, '\t') : Isa::none();
        if constexpr (Breaks) {
            const typename Isa::Mask lf = Isa::match(v, '\n');
            const typename Isa::Mask lineBreak = Isa::either(lf, Isa::match(v, '\r'));
            const std::uint64_t lfBits = Isa::bits(lf);
            const std::uint64_t drop = Isa::bits(lineBreak) & ~((lfBits << 1) | lfBefore);
            lfBefore = lfBits >> (width - 1);
            Isa::storeKept(Isa::spaced(v, Isa::either(toSpace, lineBreak)), ~drop & all, out);
        } else {
            Isa::store(out, Tabs ? Isa::spaced(v, toSpace) : v);
            out += width;
        }
    }
    PreviousByte previous = i ? static_cast<PreviousByte>(in[i - 1]) : state;
    out += crunchPlain(in + i, size - i, out, options, previous);
    state = previous;
    return static_cast<std::size_t>(out - start);
}

template <class Isa>
std::size_t runWith(const char* in, std::size_t size, char* out, FilterOptions options, PreviousByte& state) {
    return withOptionsFixed(options, [&]<bool Tabs, bool Breaks>() {
        return drive<Isa, Tabs, Breaks>(in, size, out, options, state);
    });
}

} // namespace

} // namespace shrinkle::crunch::exact

#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace shrinkle::crunch {

/// A check box's state: 0 unchecked, 1 checked, 2 grayed. An option is on only when checked.
constexpr bool isOn(int checkState) {
    return checkState == 1;
}

struct FilterOptions {
    bool tabsToSpaces = false;     ///< TAB (9) becomes one space
    bool removeLineBreaks = false; ///< CR (13) and LF (10) vanish, or become a space right after an LF
};

/// What the filter carries from one block to the next: the byte read last (NUL before the first).
using FilterState = unsigned char;

/// Turns `size` input bytes into their crunched pieces, appended at `out`, and returns how many
/// bytes it wrote (never more than `size`). `out` must have room for size + outputSlack bytes: the
/// vector versions store whole blocks. `state` is updated, so a stream may be cut into blocks
/// anywhere without changing the output.
using FilterFunction = std::size_t (*)(const char* in, std::size_t size, char* out, FilterOptions options,
                                       FilterState& state);

constexpr std::size_t outputSlack = 64;

/// The per-byte reference: the rules exactly as written, one byte at a time.
std::size_t crunchPlain(const char* in, std::size_t size, char* out, FilterOptions options,
                        FilterState& state);

/// The fastest version this processor runs, chosen once. SHRINKLE_FILTER=plain in the environment
/// forces the per-byte reference (any other version's name forces that one, where supported).
std::size_t crunchBlock(const char* in, std::size_t size, char* out, FilterOptions options,
                        FilterState& state);

struct FilterVersion {
    std::string_view name;
    FilterFunction run;
};

/// Every version this processor can run, the per-byte reference first and the fastest last.
std::span<const FilterVersion> supportedFilterVersions();

/// The version crunchBlock uses: chooseFilterVersion() of SHRINKLE_FILTER, taken once.
const FilterVersion& selectedFilterVersion();

/// The supported version named `request` ("plain", "sse2", "avx2", "avx512"); the fastest one when
/// `request` is null or names no supported version.
const FilterVersion& chooseFilterVersion(const char* request);

/// Calls `kernel.operator()<tabsToSpaces, removeLineBreaks>()`, so that a version's loop is compiled
/// once per pair of options and tests none of them per byte.
template <typename Kernel> std::size_t withOptionsFixed(FilterOptions options, Kernel&& kernel) {
    if (options.removeLineBreaks)
        return options.tabsToSpaces ? kernel.template operator()<true, true>()
                                    : kernel.template operator()<false, true>();
    return options.tabsToSpaces ? kernel.template operator()<true, false>()
                                : kernel.template operator()<false, false>();
}

#if defined(__x86_64__)
// The vector versions. Each one but SSE2 needs the CPU features supportedFilterVersions() checks.
std::size_t crunchSse2(const char* in, std::size_t size, char* out, FilterOptions options,
                       FilterState& state);
std::size_t crunchAvx2(const char* in, std::size_t size, char* out, FilterOptions options,
                       FilterState& state);
std::size_t crunchAvx512(const char* in, std::size_t size, char* out, FilterOptions options,
                         FilterState& state);
#endif

} // namespace shrinkle::crunch

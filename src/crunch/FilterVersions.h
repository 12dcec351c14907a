#pragma once

// The filter's versions, each defined in its own file with the processor features it needs: what
// the chooser picks from, and the helper each version's loop fixes the options with. The versions'
// files and the chooser include it; callers of the filter do not.

#include "crunch/CrunchFilter.h"

namespace shrinkle::crunch {

extern const FilterVersion plainFilter;
extern const SafeFilterVersion safePlainFilter;
extern const SmallFilterVersion smallPlainFilter;
extern const SmallFilterVersion smallStretchesFilter;
#if defined(__x86_64__)
extern const FilterVersion sse2Filter;
extern const FilterVersion avx2Filter;
extern const FilterVersion avx512Filter;
extern const SafeFilterVersion safeSse2Filter;
extern const SafeFilterVersion safeAvx2Filter;
extern const SafeFilterVersion safeAvx512Filter;
#endif

/// Calls `kernel.operator()<tabsToSpaces, removeLineBreaks>()`, so that a version's loop is compiled
/// once per pair of options and tests none of them per byte.
template <typename Kernel> std::size_t withOptionsFixed(FilterOptions options, Kernel&& kernel) {
    if (options.removeLineBreaks)
        return options.tabsToSpaces ? kernel.template operator()<true, true>()
                                    : kernel.template operator()<false, true>();
    return options.tabsToSpaces ? kernel.template operator()<true, false>()
                                : kernel.template operator()<false, false>();
}

} // namespace shrinkle::crunch

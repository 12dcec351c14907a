/*
 * Defines the per-byte reference filter and picks, once per process, the implementation each of
 * the exact, safe and small filters runs. The candidates are listed slowest first. supportedOf
 * keeps those whose supported() check passes on this processor, chooseOf picks one by name or
 * falls back to the last, and selectOf feeds it SHRINKLE_FILTER. crunchBlock, safeCrunchBlock and
 * smallCrunchBlock cache the chosen function in a static on their first call, so later changes to
 * the environment have no effect.
 */
#include "crunch/CrunchFilter.h"

#include "crunch/FilterVersions.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace shrinkle::crunch {

std::size_t crunchPlain(const char* in, std::size_t size, char* out, FilterOptions options,
                        PreviousByte& state) {
    char* const start = out;
    // state is NUL before a stream's first block, so the first byte never counts as following an
    // LF.
    unsigned char previous = state;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c == '\t') {
            *out++ = options.tabsToSpaces ? ' ' : '\t';
        } else if (c == '\r' || c == '\n') {
            // With line breaks removed, a CR or LF vanishes unless the byte before it was an LF,
            // in which case it becomes a space. So "a\r\nb" becomes "ab", while "a\n\nb" becomes
            // "a b".
            if (!options.removeLineBreaks)
                *out++ = static_cast<char>(c);
            else if (previous == '\n')
                *out++ = ' ';
        } else {
            *out++ = static_cast<char>(c);
        }
        // Every input byte, tab or kept byte alike, becomes `previous`; saving it in state lets
        // the LF rule work across block boundaries.
        previous = c;
    }
    state = previous;
    return static_cast<std::size_t>(out - start);
}

namespace {

// The per-byte versions need no processor feature.
bool always() {
    return true;
}

/// Slowest first: the last supported one is the default.
const FilterVersion* const allVersions[] = {
    &plainFilter,
#if defined(__x86_64__)
    &sse2Filter,
    &avx2Filter,
    &avx512Filter,
#endif
};
const SafeFilterVersion* const allSafeVersions[] = {
    &safePlainFilter,
#if defined(__x86_64__)
    &safeSse2Filter,
    &safeAvx2Filter,
    &safeAvx512Filter,
#endif
};
const SmallFilterVersion* const allSmallVersions[] = {
    &smallPlainFilter,
    &smallStretchesFilter,
};

template <typename Version, std::size_t count>
const std::vector<Version>& supportedOf(const Version* const (&all)[count]) {
    // Built on the first call for each list and kept for the process. Array order is preserved, so
    // the fastest supported version stays last.
    static const std::vector<Version> supported = [&] {
        std::vector<Version> list;
        for (const Version* version : all)
            if (version->supported())
                list.push_back(*version);
        return list;
    }();
    return supported;
}

const std::vector<FilterVersion>& versions() {
    return supportedOf(allVersions);
}

const std::vector<SafeFilterVersion>& safeVersions() {
    return supportedOf(allSafeVersions);
}

const std::vector<SmallFilterVersion>& smallVersions() {
    return supportedOf(allSmallVersions);
}

template <typename Version>
const Version* findVersion(const std::vector<Version>& list, const char* request) {
    for (const Version& version : list)
        if (request && version.name == request)
            return &version;
    return nullptr;
}

template <typename Version> const Version& chooseOf(const std::vector<Version>& list, const char* request) {
    const Version* found = findVersion(list, request);
    // The plain version's check always passes, so every list holds at least one version and back()
    // is the fastest supported.
    return found ? *found : list.back();
}

template <typename Version> const Version& selectOf(const std::vector<Version>& list) {
    // The environment is read only when a selected*FilterVersion static is first initialized.
    const char* request = std::getenv("SHRINKLE_FILTER");
    const Version& version = chooseOf(list, request);
    // A version only some filters have (the small filter has no avx2) is no mistake.
    if (request && !findVersion(versions(), request) && !findVersion(safeVersions(), request) &&
        !findVersion(smallVersions(), request))
        std::fprintf(stderr, "SHRINKLE_FILTER=%s names no filter version this processor runs; using %s\n",
                     request, std::string(version.name).c_str());
    return version;
}

} // namespace

const FilterVersion plainFilter{"plain", crunchPlain, always};
const SafeFilterVersion safePlainFilter{"plain", safeCrunchPlain, always};
const SmallFilterVersion smallPlainFilter{"plain", smallCrunchPlain, always};
const SmallFilterVersion smallStretchesFilter{"stretches", smallCrunchStretches, always};

std::span<const FilterVersion> supportedFilterVersions() {
    return versions();
}

std::span<const SafeFilterVersion> supportedSafeFilterVersions() {
    return safeVersions();
}

std::span<const SmallFilterVersion> supportedSmallFilterVersions() {
    return smallVersions();
}

const FilterVersion& chooseFilterVersion(const char* request) {
    return chooseOf(versions(), request);
}

const SafeFilterVersion& chooseSafeFilterVersion(const char* request) {
    return chooseOf(safeVersions(), request);
}

const SmallFilterVersion& chooseSmallFilterVersion(const char* request) {
    return chooseOf(smallVersions(), request);
}

const FilterVersion& selectedFilterVersion() {
    static const FilterVersion& chosen = selectOf(versions());
    return chosen;
}

const SafeFilterVersion& selectedSafeFilterVersion() {
    static const SafeFilterVersion& chosen = selectOf(safeVersions());
    return chosen;
}

const SmallFilterVersion& selectedSmallFilterVersion() {
    static const SmallFilterVersion& chosen = selectOf(smallVersions());
    return chosen;
}

std::size_t crunchBlock(const char* in, std::size_t size, char* out, FilterOptions options,
                        PreviousByte& state) {
    // The first call triggers selection and any report on standard error; later calls reuse the
    // pointer.
    static const FilterFunction run = selectedFilterVersion().run;
    return run(in, size, out, options, state);
}

std::size_t safeCrunchBlock(const char* in, std::size_t size, char* out, FilterOptions options,
                            SafeFilterState& state) {
    static const SafeFilterFunction run = selectedSafeFilterVersion().run;
    return run(in, size, out, options, state);
}

std::size_t smallCrunchBlock(const char* in, std::size_t size, char* out, FilterOptions options,
                             SmallFilterState& state) {
    // As in crunchBlock, the small filter's choice is made once, on the first call.
    static const auto run = selectedSmallFilterVersion().run;
    return run(in, size, out, options, state);
}

} // namespace shrinkle::crunch

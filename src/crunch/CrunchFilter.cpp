#include "crunch/CrunchFilter.h"

#include "crunch/FilterKernels.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace shrinkle::crunch {

std::size_t crunchPlain(const char* in, std::size_t size, char* out, FilterOptions options,
                        FilterState& state) {
    char* const start = out;
    unsigned char previous = state;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c == '\t') {
            *out++ = options.tabsToSpaces ? ' ' : '\t';
        } else if (c == '\r' || c == '\n') {
            if (!options.removeLineBreaks)
                *out++ = static_cast<char>(c);
            else if (previous == '\n')
                *out++ = ' ';
        } else {
            *out++ = static_cast<char>(c);
        }
        previous = c;
    }
    state = previous;
    return static_cast<std::size_t>(out - start);
}

namespace {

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

const std::vector<FilterVersion>& versions() {
    static const std::vector<FilterVersion> supported = [] {
        std::vector<FilterVersion> list;
        for (const FilterVersion* version : allVersions)
            if (version->supported())
                list.push_back(*version);
        return list;
    }();
    return supported;
}

const FilterVersion* findVersion(const char* request) {
    for (const FilterVersion& version : versions())
        if (request && version.name == request)
            return &version;
    return nullptr;
}

} // namespace

const FilterVersion plainFilter{"plain", crunchPlain, always};

std::span<const FilterVersion> supportedFilterVersions() {
    return versions();
}

const FilterVersion& chooseFilterVersion(const char* request) {
    const FilterVersion* found = findVersion(request);
    return found ? *found : versions().back();
}

const FilterVersion& selectedFilterVersion() {
    static const FilterVersion& chosen = []() -> const FilterVersion& {
        const char* request = std::getenv("SHRINKLE_FILTER");
        const FilterVersion& version = chooseFilterVersion(request);
        if (request && !findVersion(request))
            std::fprintf(stderr, "SHRINKLE_FILTER=%s names no filter version this processor runs; using %s\n",
                         request, std::string(version.name).c_str());
        return version;
    }();
    return chosen;
}

std::size_t crunchBlock(const char* in, std::size_t size, char* out, FilterOptions options,
                        FilterState& state) {
    static const FilterFunction run = selectedFilterVersion().run;
    return run(in, size, out, options, state);
}

} // namespace shrinkle::crunch

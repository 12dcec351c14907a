#include "crunch/CrunchFilter.h"

#include <cstdlib>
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

std::vector<FilterVersion> detectVersions() {
    std::vector<FilterVersion> versions{{"plain", crunchPlain}};
#if defined(__x86_64__)
    versions.push_back({"sse2", crunchSse2});
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        versions.push_back({"avx2", crunchAvx2});
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt"))
        versions.push_back({"avx512", crunchAvx512});
#endif
    return versions;
}

const std::vector<FilterVersion>& versions() {
    static const std::vector<FilterVersion> all = detectVersions();
    return all;
}

} // namespace

std::span<const FilterVersion> supportedFilterVersions() {
    return versions();
}

const FilterVersion& chooseFilterVersion(const char* request) {
    if (request) {
        for (const FilterVersion& version : versions())
            if (version.name == request)
                return version;
    }
    return versions().back();
}

const FilterVersion& selectedFilterVersion() {
    static const FilterVersion& chosen = chooseFilterVersion(std::getenv("SHRINKLE_FILTER"));
    return chosen;
}

std::size_t crunchBlock(const char* in, std::size_t size, char* out, FilterOptions options,
                        FilterState& state) {
    static const FilterFunction run = selectedFilterVersion().run;
    return run(in, size, out, options, state);
}

} // namespace shrinkle::crunch

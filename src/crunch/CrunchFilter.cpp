#include "crunch/CrunchFilter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace shrinkle::crunch {

std::size_t crunchPlain(const char* in, std::size_t size, char* out, FilterOptions options, FilterState& state) {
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
    return versions;
}

const std::vector<FilterVersion>& versions() {
    static const std::vector<FilterVersion> all = detectVersions();
    return all;
}

} // namespace

std::span<const FilterVersion> supportedFilterVersions() { return versions(); }

const FilterVersion& selectedFilterVersion() {
    static const FilterVersion& chosen = [&]() -> const FilterVersion& {
        const char* force = std::getenv("SHRINKLE_FILTER");
        if (force && std::strcmp(force, "plain") == 0)
            return versions().front();
        return versions().back();
    }();
    return chosen;
}

std::size_t crunchBlock(const char* in, std::size_t size, char* out, FilterOptions options, FilterState& state) {
    static const FilterFunction run = selectedFilterVersion().run;
    return run(in, size, out, options, state);
}

} // namespace shrinkle::crunch

#pragma once

// Runs a filter version over a stream cut into pieces, each into a guarded buffer: the shared
// harness of the exact and the safe filter's tests.

#include "crunch/CrunchFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace shrinkle::crunch {
template <typename State> void PrintTo(const BasicFilterVersion<State>& version, std::ostream* os) {
    *os << version.name;
}
} // namespace shrinkle::crunch

namespace shrinkle::test {

/// Runs `version` over the pieces of `input` cut at `cuts`, one call per piece with `state`
/// carried, each into a fresh buffer with guard bytes around the output region. Reports a piece
/// that writes more than its size + `extra` bytes, or writes beyond size + outputSlack.
template <typename State>
std::string runInPieces(const crunch::BasicFilterVersion<State>& version, std::string_view input,
                        crunch::FilterOptions options, const std::vector<std::size_t>& cuts, State& state,
                        std::size_t extra = 0) {
    constexpr char guard = '\xA5';
    constexpr std::size_t guardSize = 64;
    std::string output;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : input.size();
        const std::size_t size = to - from;
        std::vector<char> buffer(size + crunch::outputSlack + guardSize, guard);
        const std::size_t written = version.run(input.data() + from, size, buffer.data(), options, state);
        EXPECT_LE(written, size + extra) << version.name;
        const auto firstTouched =
            std::find_if(buffer.begin() + static_cast<std::ptrdiff_t>(size + crunch::outputSlack),
                         buffer.end(), [](char c) { return c != guard; });
        EXPECT_EQ(firstTouched, buffer.end())
            << version.name << " wrote past the slack at offset " << (firstTouched - buffer.begin())
            << " of a piece of " << size << " bytes";
        output.append(buffer.data(), std::min(written, size + extra));
        from = to;
    }
    return output;
}

} // namespace shrinkle::test

// The exact, the safe and the small filter in memory, each version beside memcpy of the same buffer, on
// generated HTML.

#include "HtmlCorpus.h"

#include "crunch/CrunchFilter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace shrinkle::crunch;

constexpr std::size_t sizes[] = {64 << 10, 1 << 20, 16 << 20, 150'000'000};

/// The largest input, made once; smaller runs take its beginning.
const std::string& corpus() {
    static const std::string text = shrinkle::bench::HtmlCorpus::generate(sizes[std::size(sizes) - 1]);
    return text;
}

/// The output buffer, written once before timing so that its pages are mapped.
std::vector<char> outputBuffer(std::size_t size) {
    return std::vector<char>(size + outputSlack, '\0');
}

/// One version of the exact or the safe filter, with the program's defaults: both conversions on.
template <typename State>
void filter(benchmark::State& state, const BasicFilterVersion<State>* version, bool safe) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const char* in = corpus().data();
    std::vector<char> out = outputBuffer(size);
    const FilterOptions options{true, true, safe ? FilterMode::Safe : FilterMode::Exact};
    std::size_t written = 0;
    for (auto _ : state) {
        State carried{};
        written = version->run(in, size, out.data(), options, carried);
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    // The share of the input written out.
    state.counters["kept"] = static_cast<double>(written) / static_cast<double>(size);
}

/// A version of the small filter (per-byte or with stretches), its end of stream included.
void small(benchmark::State& state, const SmallFilterVersion* version) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const char* in = corpus().data();
    std::vector<char> out = outputBuffer(size);
    const FilterOptions options{true, true, FilterMode::Small};
    std::size_t written = 0;
    for (auto _ : state) {
        SmallFilterState carried;
        written = version->run(in, size, out.data(), options, carried);
        written += smallCrunchFinish(out.data() + written, options, carried);
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["kept"] = static_cast<double>(written) / static_cast<double>(size);
}

void copy(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const char* in = corpus().data();
    std::vector<char> out = outputBuffer(size);
    for (auto _ : state) {
        std::memcpy(out.data(), in, size);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    // A copy keeps every byte; the CSV output needs the column in every row.
    state.counters["kept"] = 1.0;
}

} // namespace

int main(int argc, char** argv) {
    for (const std::size_t size : sizes) {
        const auto arg = static_cast<std::int64_t>(size);
        benchmark::RegisterBenchmark("memcpy", copy)->Arg(arg);
        for (const FilterVersion& version : supportedFilterVersions())
            benchmark::RegisterBenchmark(("filter/" + std::string(version.name)).c_str(),
                                         filter<PreviousByte>, &version, false)
                ->Arg(arg);
        for (const SafeFilterVersion& version : supportedSafeFilterVersions())
            benchmark::RegisterBenchmark(("safe/" + std::string(version.name)).c_str(),
                                         filter<SafeFilterState>, &version, true)
                ->Arg(arg);
        for (const SmallFilterVersion& version : supportedSmallFilterVersions())
            benchmark::RegisterBenchmark(("small/" + std::string(version.name)).c_str(), small, &version)
                ->Arg(arg);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    corpus();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

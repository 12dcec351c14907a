// The JavaScript minifier in memory beside memcpy of the same buffer, on a generated script of the
// kinds of statements inline scripts hold (functions, handlers, objects, templates, regular
// expressions, comments).

#include "crunch/JsMinify.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace shrinkle::crunch;

constexpr std::size_t sizes[] = {4 << 10, 64 << 10, 1 << 20, 16 << 20};

/// Whole statements up to `size` bytes, each with its own numbers in its names.
std::string generate(std::size_t size) {
    // Each '@' stands for the statement's sequence number, so names such as helper9 or table2
    // differ from one copy to the next.
    static const char* const statements[] = {
        "/* Section @: helpers for the table of contents */\n",
        "function helper@(value, options) {\n    if (!value) {\n        return null;\n    }\n"
        "    var result = value.replace(/\\s+/g, ' ').trim();\n"
        "    return options && options.upper ? result.toUpperCase() : result;\n}\n",
        "var table@ = { name: 'row @', size: @, items: [1, 2, 3], ratio: @ / 7, nested: { on: true } };\n",
        "document.querySelectorAll('.item-@').forEach(function (node) {\n"
        "    node.addEventListener('click', function (event) {\n"
        "        event.preventDefault(); // no navigation\n"
        "        toggle(node, `open-${node.id}-@`);\n    });\n});\n",
        "if (count@ > 10) /x@[/]+/i.test(text) && log(count@ / 2, \"twice @\");\n",
        "const view@ = (items) => items.map((item, i) => ({ id: i + @, label: `${item.name} (${item.size})` "
        "}));\n",
        "for (let i = 0; i < list@.length; i++) {\n    total += list@[i] * 1.5e3 - offset@--;\n}\n",
        "class Widget@ extends Base {\n    constructor(el) { super(el); this.state = { open: false }; }\n"
        "    render() { return `<div class=\"w\">${this.title}</div>`; }\n}\n",
    };
    std::string text;
    // n counts the statements written so far; statement n is entry n modulo 8 of the table, so
    // entry 1 is used again at n = 9 and named helper9.
    for (std::size_t n = 0;; ++n) {
        std::string statement = statements[n % std::size(statements)];
        // The search restarts at the front each time, which ends because the digits put in contain
        // no '@'.
        for (std::size_t at = statement.find('@'); at != std::string::npos; at = statement.find('@'))
            statement.replace(at, 1, std::to_string(n));
        // The statement that would pass size is left out whole, so the script never exceeds size
        // and always ends at a statement's end.
        if (text.size() + statement.size() > size)
            return text;
        text += statement;
    }
}

// The script is made once per benchmark, outside the timed loop, so only minifyJs is measured.
void minify(benchmark::State& state, JsKind kind) {
    const std::string script = generate(static_cast<std::size_t>(state.range(0)));
    std::vector<char> out(script.size());
    JsWhole whole = JsWhole::No;
    // An untimed first run with the whole out-parameter finds out whether minifyJs copied the
    // script unchanged.
    std::size_t written = minifyJs(script.data(), script.size(), out.data(), kind, whole);
    // A script copied whole would time a copy rather than a minification, so the benchmark reports
    // an error and stops.
    if (whole != JsWhole::No) {
        state.SkipWithError("the generated script is copied whole");
        return;
    }
    for (auto _ : state) {
        // The timed runs use the call without the out-parameter; the last run's written feeds the
        // kept counter below.
        written = minifyJs(script.data(), script.size(), out.data(), kind);
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    // Throughput counts input bytes, the same measure as the memcpy baseline, so the two are
    // compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
    // The share of the input written out.
    state.counters["kept"] = static_cast<double>(written) / static_cast<double>(script.size());
}

// The baseline copies the same generated script, of the same length, as minify works on.
void copy(benchmark::State& state) {
    const std::string script = generate(static_cast<std::size_t>(state.range(0)));
    std::vector<char> out(script.size());
    for (auto _ : state) {
        std::memcpy(out.data(), script.data(), script.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
    // Every byte is kept by a copy, and the column stays filled in the baseline rows.
    state.counters["kept"] = 1.0;
}

} // namespace

// For each size, memcpy and both script kinds are registered, so each minifier run sits beside a
// copy of the same size.
int main(int argc, char** argv) {
    for (const std::size_t size : sizes) {
        const auto arg = static_cast<std::int64_t>(size);
        benchmark::RegisterBenchmark("memcpy", copy)->Arg(arg);
        benchmark::RegisterBenchmark("js/classic", minify, JsKind::Classic)->Arg(arg);
        benchmark::RegisterBenchmark("js/module", minify, JsKind::Module)->Arg(arg);
    }
    benchmark::Initialize(&argc, argv);
    // Arguments the library does not know end the program with 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

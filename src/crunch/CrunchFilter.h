#pragma once

#include "crunch/SafeFilter.h"
#include "crunch/SmallFilter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace shrinkle::crunch {

struct StyleFacts;

/// How much of the page a crunch may change.
enum class FilterMode : std::uint8_t {
    Exact, ///< the window's byte rule: the two options everywhere, nothing else
    Safe,  ///< the two options only where they cannot change what a browser builds
    Small, ///< also what the parser rebuilds the same way: quotes, optional end tags, comments, references
};

/// Rules of the small mode that can be left out, to measure what each one is worth (bits of
/// FilterOptions::smallRulesOff).
enum SmallRule : std::uint16_t {
    SmallQuotes = 1,     ///< attribute values lose their quotes
    SmallEndTags = 2,    ///< optional end tags go
    SmallLineBreaks = 4, ///< a whitespace run in text that holds a line break is one (else a space)
    SmallCss = 8,        ///< style sheets and style attributes made small
    SmallJson = 16,      ///< JSON in scripts made small
    SmallBoxes = 32,     ///< the page's style sheets read: whitespace no box shows goes
    SmallStartTags = 64, ///< start tags the parser supplies go: html, head, body, colgroup
    SmallJs = 128,       ///< scripts lose comments and whitespace no token needs
    SmallDoctype = 256,  ///< a doctype becomes a shorter one that sets the same mode
};

struct FilterOptions {
    bool tabsToSpaces = false;     ///< TAB (9) becomes one space
    bool removeLineBreaks = false; ///< CR (13) and LF (10) vanish, or become a space right after an LF
    FilterMode mode = FilterMode::Exact;
    bool keepComments = false;      ///< the small mode keeps every comment
    std::uint16_t smallRulesOff = 0; ///< small mode: the rules left out (SmallRule bits)
    /// Small mode: what the page's style sheets say, read before the crunch; null where they are not
    /// known (a pipe, a sheet that could not be read), which keeps whitespace where CSS could show it.
    const StyleFacts* style = nullptr;
};

/// Whether style sheets are made small: in the small mode, unless its CSS rule is left out.
inline bool sheetsMadeSmall(const FilterOptions& options) {
    return options.mode == FilterMode::Small && !(options.smallRulesOff & SmallCss);
}

/// Whether scripts (.js and .mjs files) are made small: in the small mode, unless its js rule is
/// left out.
inline bool scriptsMadeSmall(const FilterOptions& options) {
    return options.mode == FilterMode::Small && !(options.smallRulesOff & SmallJs);
}

/// Whether a page's style sheets are read before its crunch: in the small mode, unless its boxes
/// rule is left out.
inline bool readsStyle(const FilterOptions& options) {
    return options.mode == FilterMode::Small && !(options.smallRulesOff & SmallBoxes);
}

/// What the filter carries from one block to the next: the byte read last (NUL before the first).
using PreviousByte = unsigned char;

/// Turns `size` input bytes into their crunched pieces, appended at `out`, and returns how many
/// bytes it wrote (never more than `size`). `out` must have room for size + outputSlack bytes: the
/// vector versions store whole blocks. `state` is updated, so a stream may be cut into blocks
/// anywhere without changing the output.
using FilterFunction = std::size_t (*)(const char* in, std::size_t size, char* out, FilterOptions options,
                                       PreviousByte& state);

constexpr std::size_t outputSlack = smallHoldLimit + 64;
static_assert(outputSlack >= safePendingLimit + 64, "the safe filter's held-back run and a vector store");
static_assert(outputSlack >= smallHoldLimit + 16, "what the small filter holds back and a vector store");

/// The per-byte reference: the rules exactly as written, one byte at a time.
std::size_t crunchPlain(const char* in, std::size_t size, char* out, FilterOptions options,
                        PreviousByte& state);

/// The fastest version this processor runs, chosen once. SHRINKLE_FILTER=plain in the environment
/// forces the per-byte reference (any other version's name forces that one, where supported).
std::size_t crunchBlock(const char* in, std::size_t size, char* out, FilterOptions options,
                        PreviousByte& state);

/// One implementation of a filter (exact, safe or small, by the state it carries) and the processor
/// features it needs.
template <typename State> struct BasicFilterVersion {
    std::string_view name;
    std::size_t (*run)(const char* in, std::size_t size, char* out, FilterOptions options, State& state);
    /// Whether this processor has what `run` needs.
    bool (*supported)();
};
using FilterVersion = BasicFilterVersion<PreviousByte>;
using SafeFilterVersion = BasicFilterVersion<SafeFilterState>;
using SmallFilterVersion = BasicFilterVersion<SmallFilterState>;

/// Every version this processor can run, the per-byte reference first and the fastest last.
std::span<const FilterVersion> supportedFilterVersions();
std::span<const SafeFilterVersion> supportedSafeFilterVersions();
std::span<const SmallFilterVersion> supportedSmallFilterVersions();

/// The version crunchBlock (safeCrunchBlock, smallCrunchBlock) uses: chooseFilterVersion() of
/// SHRINKLE_FILTER, taken once. A name that matches no supported version of any filter is reported
/// on standard error; one that another filter has picks this filter's fastest, silently.
const FilterVersion& selectedFilterVersion();
const SafeFilterVersion& selectedSafeFilterVersion();
const SmallFilterVersion& selectedSmallFilterVersion();

/// The supported version named `request` ("plain", "sse2", "avx2", "avx512"; for the small filter
/// "plain" and "stretches"); the fastest one when `request` is null or names no supported version.
const FilterVersion& chooseFilterVersion(const char* request);
const SafeFilterVersion& chooseSafeFilterVersion(const char* request);
const SmallFilterVersion& chooseSmallFilterVersion(const char* request);

/// A stream's filter, exact, safe or small as the options say: the options and the state carried
/// from one block to the next.
class StreamFilter {
public:
    explicit StreamFilter(FilterOptions options) : options_(options) {}

    /// Lets the whole stream pass unchanged in the modes that read HTML, which would misread a page
    /// in UTF-16: there a byte 10, 13 or '<' may be half of another character, and taking it out
    /// garbles the rest of the page. The exact byte rule is the window's and applies as it is.
    /// Called before the first block.
    void passWideText() { unchanged_ = options_.mode != FilterMode::Exact; }

    /// Tells the small filter what the page's style sheets say (see StyleFacts), which must outlive
    /// the stream. Called before the first block.
    void useStyle(const StyleFacts* style) { options_.style = style; }

    /// Filters the next `size` bytes of the stream into `out`, which has room for size + outputSlack.
    std::size_t run(const char* in, std::size_t size, char* out) {
        if (unchanged_) {
            std::memcpy(out, in, size);
            return size;
        }
        switch (options_.mode) {
        case FilterMode::Safe:
            return safeCrunchBlock(in, size, out, options_, safeState_);
        case FilterMode::Small:
            return smallCrunchBlock(in, size, out, options_, smallState_);
        case FilterMode::Exact:
            break;
        }
        return crunchBlock(in, size, out, options_, state_);
    }

    /// Writes what the filter still holds back once the stream has ended (at most outputSlack bytes;
    /// the exact filter holds none) and returns how many bytes that is.
    std::size_t finish(char* out) {
        if (unchanged_)
            return 0;
        switch (options_.mode) {
        case FilterMode::Safe:
            return safeCrunchFinish(out, safeState_);
        case FilterMode::Small:
            return smallCrunchFinish(out, options_, smallState_);
        case FilterMode::Exact:
            break;
        }
        return 0;
    }

private:
    FilterOptions options_;
    PreviousByte state_ = 0;
    SafeFilterState safeState_;
    SmallFilterState smallState_;
    bool unchanged_ = false;
};

} // namespace shrinkle::crunch

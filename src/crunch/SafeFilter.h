#pragma once

// The safe filter: the two options applied only where they cannot change the document a browser
// builds. It follows the HTML tokenizer far enough to know where whitespace carries meaning: the
// contents of script, style, pre, textarea, xmp, listing and plaintext (and of the other elements
// browsers read as raw text: title, iframe, noembed, noframes, noscript), quoted attribute values,
// comments, doctypes, CDATA sections and server code (<% to %>, <? to ?>) all pass unchanged. Elsewhere, in
// text and between a tag's name and attributes, a whitespace run (space, TAB, CR, LF, FF) holding a
// CR or LF becomes one space, and with no CR or LF in the run each TAB becomes a space.

#include <cstddef>
#include <cstdint>

namespace shrinkle::crunch {

struct FilterOptions;

/// The blanks of a whitespace run held back until it is known whether a line break follows.
constexpr std::size_t safePendingLimit = 32;

/// The scope entries the safe filter keeps track of; with more open, the rest of the stream stays
/// as it is.
constexpr std::size_t safeScopeLimit = 16;

/// What the safe filter carries from one block to the next: the tokenizer's state.
struct SafeFilterState {
    std::uint8_t state = 0;    ///< tokenizer state (safe::State)
    std::uint8_t back = 0;     ///< the state an end tag name that fails to match goes back to
    std::uint8_t run = 0;      ///< whitespace run in progress (safe::Run)
    std::uint8_t endTag = 0;   ///< the tag being read is an end tag
    std::uint8_t element = 0;  ///< raw-text element whose end tag is awaited (safe::Element)
    std::uint8_t matched = 0;  ///< letters of a name matched so far
    std::uint8_t nameSize = 0; ///< letters of the tag name read so far (more than fit: no known name)
    char name[16] = {};        ///< the tag name, lower case
    std::uint8_t pendingSize = 0;
    char pending[safePendingLimit] = {}; ///< the run's blanks held back, tabs already converted
    std::uint32_t preDepth = 0;          ///< open pre elements
    std::uint32_t listingDepth = 0;      ///< open listing elements
    /// The elements that decide whether "</pre>" or "</listing>" ends one, from the first scope
    /// marker opened inside a pre or listing on (safe::Scoped, 4 bits each, the last lowest)
    std::uint64_t scope = 0;
    std::uint8_t scopeSize = 0; ///< entries in `scope`; past safeScopeLimit their kinds are not kept
    // Inside a noscript, the markup reading of a browser that runs no scripts, beside the raw-text
    // reading the tokenizer follows.
    std::uint8_t noscriptState = 0;   ///< safe::NoscriptState
    std::uint8_t noscriptFlags = 0;   ///< safe::NoscriptFlag
    std::uint8_t noscriptElement = 0; ///< the raw-text element whose end tag that reading awaits
    std::uint8_t noscriptMatched = 0; ///< letters of its name matched so far
    /// The div, span and p elements that reading has open inside the noscript, 2 bits each (the last
    /// lowest), and how many.
    std::uint8_t noscriptNested = 0;
    std::uint8_t noscriptDepth = 0;
};

/// The safe filter's block function: like FilterFunction, but up to safePendingLimit bytes held
/// back by the previous block may come out first, so it writes at most size + safePendingLimit
/// bytes; `out` must have room for size + outputSlack.
using SafeFilterFunction = std::size_t (*)(const char* in, std::size_t size, char* out, FilterOptions options,
                                           SafeFilterState& state);

/// The per-byte reference: the tokenizer stepped one byte at a time.
std::size_t safeCrunchPlain(const char* in, std::size_t size, char* out, FilterOptions options,
                            SafeFilterState& state);

/// The fastest version this processor runs, chosen once by SHRINKLE_FILTER as for the exact filter.
std::size_t safeCrunchBlock(const char* in, std::size_t size, char* out, FilterOptions options,
                            SafeFilterState& state);

/// Writes what the stream still holds back at its end (at most safePendingLimit bytes; `out` must
/// have room for that many) and returns how many bytes it wrote.
std::size_t safeCrunchFinish(char* out, SafeFilterState& state);

} // namespace shrinkle::crunch

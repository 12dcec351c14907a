#pragma once

// The small filter: all that the safe filter changes, and also what an HTML parser rebuilds the
// same way from less. The contents of script, style, pre, textarea and the other elements the safe
// filter keeps pass unchanged, and so do doctypes, processing instructions and server code. Nothing
// is decoded: any bytes pass.
//
// Its rules, and where each is decided:
//   whitespace in text    a run becomes one space, or one line break where it held one:
//                         Filter::textWhitespace (SmallSteps.h)
//   whitespace in tags    a run between attributes becomes one space, none around "=" or before ">":
//                         Filter::tagByte (SmallSteps.h)
//   attribute quotes      dropped where the unquoted value reads the same: quotesMayGo (SmallRules.h)
//   optional end tags     left out where what follows closes the element the same way:
//                         endTagMayWait, endTagMayGo (SmallRules.h) over the open elements
//                         (SmallOpenElements.h); held and written by Filter (SmallMachine.h)
//   " />" of void tags    becomes ">": Filter::voidSlashGoes (SmallMachine.h)
//   comments              go, but "<!--!", "<!--#" and, with keepComments,
//                         all: Filter::commentGoes (SmallSteps.h)
//   references            "&gt;", "&quot;", "&#39;" in text become their byte, "&amp;" becomes "&"
//                         before what cannot start a reference: shortened, ampersandMayStandAlone
//                         (SmallRules.h)
//   style sheets, JSON    a style element's CSS and a script element's JSON, held up to its end tag
//                         where its type says so, and a style attribute's quoted value are made
//                         small by minifyCss (CssMinify.h) and minifyJson (JsonMinify.h):
//                         Filter::blockByte, Filter::typeByte (SmallSteps.h), blockMayStart,
//                         writeValue (SmallMachine.h)
// The per-byte filter (SmallSteps.h) is the reference; its stretches (SmallStretches.h) do the same
// over many bytes at once and are tested against it at every cut. Tag names and the sets of them
// the rules name are in SmallTags.h.

#include "crunch/SafeFilter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace shrinkle::crunch {

struct FilterOptions;

/// A quoted value longer than this keeps its quotes: the filter holds a value back until its end.
constexpr std::size_t smallValueLimit = 160;
/// A style sheet or JSON longer than this is kept as it is: the filter holds a style or script
/// element's content back until its end tag, to make it small whole.
constexpr std::size_t smallBlockLimit = 64 * 1024;
/// The most bytes the small filter holds back: a quoted value with its quotes and the byte after
/// it, or a tag's beginning, and an end tag waiting for what follows; or a style sheet or JSON.
constexpr std::size_t smallHoldLimit = smallValueLimit + 32 + smallBlockLimit;
/// Open elements followed; a deeper page leaves every end tag in place from there on.
constexpr std::size_t smallDepthLimit = 48;

/// The open elements as the tags say, while the page is made so that they match the parser's.
struct SmallTreeState {
    bool unfollowed = false; ///< the page did something not followed: every end tag stays
    bool afterBody = false;  ///< </body> came
    std::uint8_t depth = 0;
    std::uint8_t open[smallDepthLimit] = {}; ///< small::Tag, with bit 7 for one the parser implies
    std::uint32_t foreign = 0;               ///< open svg and math elements
    std::uint32_t tables = 0;                ///< open table and template elements, by their tags
    std::uint32_t anchors = 0;               ///< open a elements, by their tags
    std::uint32_t selects = 0;               ///< open select elements, by their tags
    // Where the page's style sheets are known (FilterOptions::style): bit k of each is open[k]'s.
    std::uint64_t shows = 0;    ///< the element may show whitespace (so may all inside it)
    std::uint64_t boundary = 0; ///< the element's box starts and ends lines: whitespace after it shows not
    std::uint64_t inside = 0;   ///< the box's inside starts and ends lines: whitespace at its edges shows not
    bool showsEverywhere = false; ///< an element that may show whitespace is not followed: all whitespace stays
    /// The style sheets' contexts (StyleFacts::contexts) each open element is in, its own and its
    /// ancestors'; and those of what is around the first (html, head and body, which a page may
    /// leave out).
    std::uint64_t contexts[smallDepthLimit] = {};
    std::uint64_t baseContexts = 0;
};

/// What the small filter carries from one block to the next.
struct SmallFilterState {
    SafeFilterState tokenizer;
    std::uint8_t hold = 0; ///< what the held bytes are (small::Hold)
    std::uint8_t tag = 0;  ///< the tag being read (small::Tag)
    bool endTag = false;   ///< it is an end tag
    char textSpace = 0; ///< a whitespace run in text, not yet written: ' ', or '\n' when it held a line break
    bool tagSpace = false;      ///< a whitespace run inside a tag, not yet written
    bool slashSpace = false;    ///< whitespace came before the held "/"
    bool ampersandTail = false; ///< the output ends in "&" and letters, digits or "#"
    bool textSinceTag = false;  ///< text came since the last tag ended
    bool wordSinceTag = false;  ///< text other than whitespace came since the last tag ended
    std::uint8_t declarationHead = 0; ///< 1 + the bytes of "xml" after "<?" so far; 0: none open
    char last = 0;              ///< the byte written last
    std::uint16_t heldSize = 0;
    char held[smallValueLimit + 4] = {};
    std::uint8_t endTagSize = 0; ///< an end tag held until what follows shows whether it can go
    std::uint8_t endTagName = 0;
    bool startTagHeld = false; ///< what is held there is a start tag without attributes
    bool keptAtEnd = false;    ///< the end tag held there stays at the page's end
    char endTagText[16] = {};
    SmallTreeState tree;
    std::uint8_t attrNameSize = 0; ///< the attribute's name in lower case: its first 6 bytes
    char attrName[6] = {};
    std::uint8_t typeCount = 0; ///< type attributes of the style or script start tag being read (2: more)
    std::uint8_t typeSize = 0;  ///< of the type's value in lower case, in typeText (beyond: too long)
    char typeText[24] = {};
    // A start tag's attributes that the page's style sheets may match, where those are known.
    bool styleRead = false;        ///< the page's style was looked at for the implied html and body
    bool documentStarted = false;  ///< text or a tag but <html> came: the parser keeps whitespace from here
    bool bodyStarted = false;      ///< text or a start tag that only a body holds came
    bool afterBoundary = false;    ///< the last tag ended a line box: whitespace after it shows not
    bool tagBoundary = false;      ///< the end tag being read closes an element that ends a line box
    bool spaceMayGo = false;       ///< textSpace goes if a tag follows (in a table's structure)
    bool droppedBreak = false;     ///< whitespace with a line break went, and nothing came since
    bool scriptShown = false;      ///< the raw-text element open is one that CSS may show
    std::uint8_t elementStyle = 0; ///< what the start tag's attributes say (small::ElementStyle bits)
    std::uint8_t tagNameSize = 0;  ///< the start tag's name, lower case, where it is no tag the filter knows
    char tagName[16] = {};
    std::uint8_t classSize = 0; ///< its class and id values, and the unquoted value being read
    std::uint8_t idSize = 0;
    std::uint8_t valueSize = 0;
    char classText[smallValueLimit] = {};
    char idText[smallValueLimit] = {};
    char valueText[smallValueLimit] = {};
    std::uint8_t holding = 0; ///< what `block` holds (small::Block)
    std::string block;        ///< a style or script element's content, held up to its end tag
};

static_assert(sizeof(SmallFilterState::held) + sizeof(SmallFilterState::endTagText) + smallBlockLimit + 4 <=
              smallHoldLimit);

/// The per-byte small filter: like FilterFunction, but what the previous block held back may come
/// out first, so it writes at most size + smallHoldLimit bytes; `out` must have room for
/// size + outputSlack.
std::size_t smallCrunchPlain(const char* in, std::size_t size, char* out, FilterOptions options,
                             SmallFilterState& state);

/// The same, with stretches that stepping would only copy copied at once: what the stream filter
/// runs. The per-byte version is the reference it is tested against.
std::size_t smallCrunchStretches(const char* in, std::size_t size, char* out, FilterOptions options,
                                 SmallFilterState& state);

/// The version the stream filter runs, chosen once from the versions table as for the other filters:
/// the stretches one, or the per-byte one where SHRINKLE_FILTER is "plain".
std::size_t smallCrunchBlock(const char* in, std::size_t size, char* out, FilterOptions options,
                             SmallFilterState& state);

/// Writes what the stream still holds back at its end (at most smallHoldLimit bytes) and returns how
/// many bytes it wrote.
std::size_t smallCrunchFinish(char* out, FilterOptions options, SmallFilterState& state);

} // namespace shrinkle::crunch

#pragma once

// Text and plain tags read 64 bytes at a time: masks of the bytes that matter, the tags and
// whitespace runs found from them, and what stepping the tokenizer over them would write. Internal
// linkage, as for the tokenizer: each version compiles its own copy.

#include "crunch/SafeMachine.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace shrinkle::crunch::safe {

namespace {

/// Bit i of each mask tells whether byte i of a 64-byte window is of that kind.
struct Window {
    std::uint64_t whitespace, lineBreak, tab, lt, gt, slash, equals, quote, apostrophe;
};

template <class Isa> __attribute__((always_inline)) inline Window window(const char* p) {
    Window w{};
    for (std::size_t k = 0; k < 64; k += Isa::width) {
        const typename Isa::Vector v = Isa::load(p + k);
        const std::uint64_t controls = Isa::atMost(Isa::minus(v, '\t'), '\r' - '\t') & ~Isa::eq(v, '\v');
        w.whitespace |= (controls | Isa::eq(v, ' ')) << k;
        w.lineBreak |= (Isa::eq(v, '\n') | Isa::eq(v, '\r')) << k;
        w.tab |= Isa::eq(v, '\t') << k;
        w.lt |= Isa::eq(v, '<') << k;
        w.gt |= Isa::eq(v, '>') << k;
        w.slash |= Isa::eq(v, '/') << k;
        w.equals |= Isa::eq(v, '=') << k;
        w.quote |= Isa::eq(v, '"') << k;
        w.apostrophe |= Isa::eq(v, '\'') << k;
    }
    return w;
}

/// The first byte at or after `from` that `mask` marks; 64 when there is none.
inline unsigned nextOf(std::uint64_t mask, unsigned from) {
    const std::uint64_t rest = from < 64 ? mask >> from : 0;
    return rest ? from + static_cast<unsigned>(__builtin_ctzll(rest)) : 64;
}

/// The bits [from, to) of a window, from < 64.
inline std::uint64_t bitsBetween(unsigned from, unsigned to) {
    const std::uint64_t below = to >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
    return below & ~((std::uint64_t{1} << from) - 1);
}

/// A tag read at once from a window.
struct TagScan {
    unsigned end = 0; ///< the byte after its ">"; 0 when the tag is not one that scanTag reads
    unsigned name = 0;
    unsigned nameEnd = 0;
    bool endTag = false;
    std::uint64_t quoted = 0; ///< its quoted values, quotes included
};

/// Reads a tag at once, starting at the "<" at `at` of the window at p, when it ends within the
/// window and each quote in it either opens a value or follows one (all others are left to the
/// tokenizer). The 64 bytes after the window must be readable.
inline TagScan scanTag(const Window& w, const char* p, unsigned at) {
    TagScan tag;
    unsigned i = at + 1;
    tag.endTag = p[i] == '/';
    i += tag.endTag;
    if (i >= 64 || !isLetter(static_cast<unsigned char>(p[i])))
        return tag;
    tag.name = i;
    i = nextOf(w.whitespace | w.slash | w.gt, i);
    tag.nameEnd = i;
    // From here on, up to a quote, every state of a tag ends it at ">"; so only quotes need a look.
    const std::uint64_t quotes = w.quote | w.apostrophe;
    while (true) {
        const unsigned gt = nextOf(w.gt, i);
        const unsigned quote = nextOf(quotes, i);
        if (gt < quote) {
            tag.end = gt + 1;
            return tag;
        }
        if (quote >= 64)
            return tag;
        // The tokenizer is before an attribute at i: the quote opens a value when the last byte
        // before it apart from whitespace is the only "=" since i, and comes after a name.
        const std::uint64_t before = bitsBetween(i, quote);
        const std::uint64_t solid = ~w.whitespace & before;
        if (!solid)
            return tag;
        const auto equals = 63 - static_cast<unsigned>(__builtin_clzll(solid));
        const std::uint64_t name = solid & ~(std::uint64_t{1} << equals);
        if (p[equals] != '=' || (w.equals & name) || !name ||
            p[63 - static_cast<unsigned>(__builtin_clzll(name))] == '/')
            return tag;
        const unsigned close = nextOf(p[quote] == '"' ? w.quote : w.apostrophe, quote + 1);
        if (close >= 64)
            return tag;
        tag.quoted |= bitsBetween(quote, close + 1);
        i = close + 1;
    }
}

/// What stepping over a whole tag does, at once, for the tags scanTag reads: p is at "<" in text.
/// Returns where stepping has got to, or null (and nothing written) for any other tag, which is
/// then left to the tokenizer.
template <class Isa, bool Tabs, bool Breaks>
const char* plainTag(Machine<Tabs, Breaks>& machine, const char* p, const char* end) {
    // Pieces are copied 64 bytes at a time from anywhere in the window.
    if (end - p < 128)
        return nullptr;
    const Window w = window<Isa>(p);
    const TagScan tag = scanTag(w, p, 0);
    if (!tag.end)
        return nullptr;
    unsigned copied = 0; // bytes [0, copied) are written
    const auto copyTo = [&](unsigned to) {
        std::memcpy(machine.out, p + copied, 64);
        machine.out += to - copied;
        copied = to;
    };
    if (!machine.protectedText()) {
        // Only a run holding a tab or a line break changes.
        std::uint64_t runs = w.whitespace & ~tag.quoted & bitsBetween(0, tag.end);
        while (runs) {
            const auto from = static_cast<unsigned>(__builtin_ctzll(runs));
            const unsigned to = nextOf(~runs, from);
            runs &= ~bitsBetween(from, to);
            if (nextOf(w.lineBreak | w.tab, from) < to) {
                copyTo(from);
                machine.writeRun(p + from, p + to);
                copied = to;
            }
        }
    }
    copyTo(tag.end);
    machine.s.endTag = tag.endTag;
    machine.s.nameSize = 0;
    machine.appendName(p + tag.name, p + tag.nameEnd);
    machine.emitTag();
    return p + tag.end;
}

/// A name as one little-endian word of its first 8 letters.
constexpr std::uint64_t packedName(const Name& name) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < name.size && k < 8; ++k)
        word |= std::uint64_t{static_cast<unsigned char>(name.text[k])} << (8 * k);
    return word;
}

/// The names of the elements elementOf() knows, by size (up to three of each), packed; a longer
/// size than any name has none.
constexpr auto namesBySize = [] {
    std::array<std::array<std::uint64_t, 3>, 16> table{};
    for (std::uint8_t e = ScriptElement; e <= Listing; ++e) {
        auto& slots = table[elementNames[e].size];
        *std::find(slots.begin(), slots.end(), 0) = packedName(elementNames[e]);
    }
    return table;
}();

/// Whether a start tag named [name, name + size) opens an element elementOf() knows; the 9 bytes
/// from `name` must be readable. The size is 0 for a "<" at the end of a window, whose name is all
/// in the next one.
inline bool knownElement(const char* name, unsigned size) {
    std::uint64_t word;
    std::memcpy(&word, name, sizeof word);
    // Either case of a letter becomes the lower one, and no other byte becomes a lower-case letter.
    word |= 0x2020202020202020;
    const unsigned slot = std::min(size, 15u);
    word &= slot >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * slot)) - 1;
    const auto& names = namesBySize[slot];
    // No name is empty, though the word of one is 0 as the empty slots are; only plaintext has a
    // ninth letter.
    return ((word == names[0]) | (word == names[1]) | (word == names[2])) & (slot != 0) &
           (slot != 9 || (name[8] | 0x20) == elementNames[PlaintextElement].text[8]);
}

/// Whether the version can compact a window: `Isa::compress(out, p, keep, space)` writes the bytes
/// of the 64 at p that `keep` marks, those that `space` marks as spaces, in one 64-byte store, and
/// returns how many it kept; `Isa::lowerCase(v)` sets bit 5 of each byte.
template <class Isa>
concept Compacting = requires(char* out, const char* p, typename Isa::Vector v) {
    Isa::compress(out, p, 0, 0);
    Isa::lowerCase(v);
};

/// Bit i is the parity of bits 0 to i.
inline std::uint64_t prefixXor(std::uint64_t x) {
#pragma GCC unroll 6
    for (unsigned d = 1; d < 64; d *= 2)
        x ^= x << d;
    return x;
}

/// Whether a start tag whose name begins with these three bytes (bit 5 set) may open an element
/// elementOf() knows. Held beside its vector form in tagMarks(), and checked against the names.
constexpr bool mayBeKnown(char a, char b, char c) {
    return (a == 's' && (b == 'c' || (b == 't' && c == 'y'))) || (a == 'x' && b == 'm') ||
           (a == 'i' && b == 'f') || (a == 'n' && b == 'o') || (a == 't' && (b == 'i' || b == 'e')) ||
           (a == 'p' && (b == 'l' || b == 'r')) || (a == 'l' && b == 'i' && c == 's');
}

static_assert([] {
    for (std::uint8_t e = ScriptElement; e <= Listing; ++e)
        if (!mayBeKnown(elementNames[e].text[0], elementNames[e].text[1], elementNames[e].text[2]))
            return false;
    return true;
}());

/// Bit i of each mask tells what follows byte i of a 64-byte window.
struct TagMarks {
    std::uint64_t letter1, slash1, letter2, mayBeKnown1;
    std::uint64_t bang1; ///< "!", "?" or "%": a "<" before it starts a comment, doctype or code
};

template <class Isa> __attribute__((always_inline)) inline TagMarks tagMarks(const char* p) {
    TagMarks t{};
    for (std::size_t k = 0; k < 64; k += Isa::width) {
        const typename Isa::Vector raw = Isa::load(p + k + 1);
        const typename Isa::Vector a = Isa::lowerCase(raw);
        const typename Isa::Vector b = Isa::lowerCase(Isa::load(p + k + 2));
        const typename Isa::Vector c = Isa::lowerCase(Isa::load(p + k + 3));
        t.letter1 |= Isa::atMost(Isa::minus(a, 'a'), 'z' - 'a') << k;
        t.letter2 |= Isa::atMost(Isa::minus(b, 'a'), 'z' - 'a') << k;
        t.slash1 |= Isa::eq(raw, '/') << k;
        t.bang1 |= (Isa::eq(raw, '!') | Isa::eq(raw, '?') | Isa::eq(raw, '%')) << k;
        const std::uint64_t known =
            (Isa::eq(a, 's') & (Isa::eq(b, 'c') | (Isa::eq(b, 't') & Isa::eq(c, 'y')))) |
            (Isa::eq(a, 'x') & Isa::eq(b, 'm')) | (Isa::eq(a, 'i') & Isa::eq(b, 'f')) |
            (Isa::eq(a, 'n') & Isa::eq(b, 'o')) | (Isa::eq(a, 't') & (Isa::eq(b, 'i') | Isa::eq(b, 'e'))) |
            (Isa::eq(a, 'p') & (Isa::eq(b, 'l') | Isa::eq(b, 'r'))) |
            (Isa::eq(a, 'l') & Isa::eq(b, 'i') & Isa::eq(c, 's'));
        t.mayBeKnown1 |= known << k;
    }
    return t;
}

/// Where the tags of a window lie, found by textWindow().
struct WindowTags {
    unsigned stop = 64;       ///< a "<" that starts anything but a plain tag, or the last tag, which goes on
    std::uint64_t quoted = 0; ///< quoted values, quotes included
    std::uint64_t starts = 0; ///< the tags' "<"
    std::uint64_t inside = 0; ///< from each tag's "<" up to its ">"
};

/// Finds the tags of a window all at once, with masks, when it is made as most are: no apostrophe,
/// no ">" in text, no "<" starting a tag inside one, and in tags each "=" after an attribute name
/// and followed by a double quote, each double quote opening or closing such a value. A window of
/// any other kind returns false. On such a window the masks read the same as the tokenizer: each
/// quote taken to open a value is checked to come where the tokenizer opens one, so up to the first
/// quote where they could differ, they do not.
template <class Isa> bool tagsByMasks(const Window& w, const char* p, WindowTags& tags) {
    if (w.apostrophe)
        return false;
    const TagMarks t = tagMarks<Isa>(p);
    const std::uint64_t inQuotes = prefixXor(w.quote);
    const std::uint64_t quoted = inQuotes | w.quote;
    const std::uint64_t opens = w.lt & ~quoted & (t.letter1 | (t.slash1 & t.letter2));
    const std::uint64_t others = w.lt & ~quoted & (t.bang1 | (t.slash1 & ~t.letter2));
    const std::uint64_t ends = w.gt & ~quoted;
    const std::uint64_t inside = prefixXor(opens | ends);
    unsigned stop = nextOf(others & ~inside, 0);
    // Inside a tag at the end: from its "<" on, the next window reads it. (Inside without a tag is
    // a ">" in text, which makes the window one of the other kind.)
    if ((inside >> 63) && opens)
        stop = std::min(stop, 63 - static_cast<unsigned>(__builtin_clzll(opens)));
    const std::uint64_t startTags = opens & t.letter1;
    for (std::uint64_t candidates = startTags & t.mayBeKnown1 & bitsBetween(0, stop); candidates;
         candidates &= candidates - 1) {
        const auto at = static_cast<unsigned>(__builtin_ctzll(candidates));
        if (knownElement(p + at + 1, nextOf(w.whitespace | w.slash | w.gt, at + 1) - at - 1)) {
            stop = at;
            break;
        }
    }
    const std::uint64_t nameChars = ~(w.whitespace | w.slash | w.gt);
    const std::uint64_t names = nameChars & ~(nameChars + ((startTags << 1) | ((opens & t.slash1) << 2)));
    const std::uint64_t equals = w.equals & ~quoted & inside;
    const std::uint64_t attributeChars = ~(w.whitespace | w.slash | w.quote | w.equals);
    const std::uint64_t opening = w.quote & inQuotes;
    const std::uint64_t wrong = (opens & ~inside) | (ends & inside) | ((equals << 1) & ~w.quote) |
                                (equals & names) |
                                (opening & ~(inside & (equals << 1) & (attributeChars << 2)));
    // The stop itself too: a "<" to stop at must be in text.
    if (stop == 0 || (wrong & bitsBetween(0, std::min(stop + 1, 64u))))
        return false;
    tags = {stop, quoted, opens, inside};
    return true;
}

/// What stepping over the text and plain tags at the start of the 64-byte window at p does, at once,
/// with masks, every whitespace run rewritten by one compress: in text the tokenizer is in Data with
/// no run in progress and no pre or listing open, and the 64 bytes after the window are readable. It
/// stops at a "<" that starts anything but a tag scanTag reads or one that changes how the text
/// after it is read, and before a run of whitespace that may go on past the window or holds 32
/// blanks or more. Returns where stepping has got to, or null (and nothing written) when that is p.
template <class Isa, bool Tabs, bool Breaks>
__attribute__((always_inline)) inline const char* textWindow(Machine<Tabs, Breaks>& machine, const char* p) {
    const Window w = window<Isa>(p);
    WindowTags tags;
    const bool masked = tagsByMasks<Isa>(w, p, tags);
    std::uint64_t quoted = masked ? tags.quoted : 0;
    std::uint64_t tagStarts = masked ? tags.starts : 0;
    std::uint64_t inTags = masked ? tags.inside : 0;
    unsigned stop = masked ? tags.stop : 64;
    // Tag by tag where the masks cannot tell.
    for (unsigned i = masked ? 64 : nextOf(w.lt, 0); i < 64;) {
        const auto next = static_cast<unsigned char>(p[i + 1]);
        if (next == '!' || next == '?' || next == '%') {
            stop = i;
            break;
        }
        if (next != '/' && !isLetter(next)) {
            i = nextOf(w.lt, i + 1);
            continue;
        }
        const TagScan tag = scanTag(w, p, i);
        if (!tag.end || (!tag.endTag && knownElement(p + tag.name, tag.nameEnd - tag.name))) {
            stop = i;
            break;
        }
        quoted |= tag.quoted;
        tagStarts |= std::uint64_t{1} << i;
        inTags |= bitsBetween(i, tag.end);
        i = nextOf(w.lt, tag.end);
    }
    std::uint64_t whitespace = w.whitespace & ~quoted & bitsBetween(0, stop);
    if (whitespace >> 63) {
        // The run at the end may go on; every tag before it has ended.
        const std::uint64_t other = ~whitespace;
        if (!other)
            return nullptr;
        stop = 64 - static_cast<unsigned>(__builtin_clzll(other));
        whitespace &= bitsBetween(0, stop);
    }
    if constexpr (Breaks) {
        // Blanks held back by a long run are the tokenizer's business: stop before the run, or
        // before the tag that holds it.
        std::uint64_t longRun = 0;
        if (__builtin_popcountll(whitespace) >= safePendingLimit) {
            longRun = whitespace;
#pragma GCC unroll 5
            for (unsigned d = 1; d < safePendingLimit; d *= 2)
                longRun &= longRun >> d;
        }
        if (longRun) {
            const auto at = static_cast<unsigned>(__builtin_ctzll(longRun));
            const std::uint64_t startsBefore = tagStarts & bitsBetween(0, at + 1);
            stop = (inTags >> at) & 1 ? 63 - static_cast<unsigned>(__builtin_clzll(startsBefore)) : at;
            whitespace &= bitsBetween(0, stop);
        }
    }
    if (stop == 0)
        return nullptr;
    std::uint64_t drop = 0;
    std::uint64_t space = Tabs ? w.tab & whitespace : 0;
    if constexpr (Breaks) {
        // Each run holding a line break becomes its first byte, a space: from its first line break
        // to its end by carrying through the run, then back to its start (runs are shorter than 32).
        const std::uint64_t lineBreaks = w.lineBreak & whitespace;
        std::uint64_t broken = (whitespace & ~(whitespace + lineBreaks)) | lineBreaks;
        std::uint64_t first = broken & ~(broken << 1);
        // Most runs begin with their line break.
        if ((first >> 1) & whitespace) {
            std::uint64_t through = whitespace;
#pragma GCC unroll 5
            for (unsigned d = 1; d < safePendingLimit; d *= 2) {
                broken |= (broken >> d) & through;
                through &= through >> d;
            }
            first = broken & ~(broken << 1);
        }
        drop = broken & ~first;
        space |= first;
    }
    machine.out += Isa::compress(machine.out, p, bitsBetween(0, stop) & ~drop, space);
    return p + stop;
}

} // namespace

} // namespace shrinkle::crunch::safe

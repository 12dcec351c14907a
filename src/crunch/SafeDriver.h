#pragma once

// The loop that drives the safe filter's tokenizer over a block with a version's vector shortcuts.
// Each version of the safe filter includes it in its own file, compiled for its own processor
// features, so everything here has internal linkage: no copy built for one processor can stand in
// for another's.

#include "crunch/CrunchFilter.h"
#include "crunch/FilterVersions.h"
#include "crunch/SafeFilter.h"
#include "crunch/SafeMachine.h"
#include "crunch/SafeScan.h"
#include "crunch/SafeWindow.h"

#include <cstddef>
#include <cstring>

namespace shrinkle::crunch::safe {

namespace {

/// A vector version of the safe filter: where stepping the tokenizer would only copy, stretches are
/// copied whole up to the next byte that matters in the current state; text with its plain tags is
/// read 64 bytes at a time where the version can compact a window; whitespace runs, tag names and
/// plain tags are read at once; the tokenizer steps over the other bytes that matter. The
/// per-byte version, which steps over every byte, is what these shortcuts are tested against.
template <class Isa, bool Tabs, bool Breaks>
std::size_t drive(const char* in, std::size_t size, char* start, SafeFilterState& state) {
    if constexpr (!Tabs && !Breaks) {
        // Nothing can change, wherever the tokenizer is.
        std::memcpy(start, in, size);
        return size;
    }
    Machine<Tabs, Breaks> machine(state, start);
    const char* p = in;
    const char* const end = in + size;
    while (p != end) {
        if (machine.run == NoRun) {
            switch (machine.state) {
            case Data:
                if constexpr (Compacting<Isa>) {
                    if (end - p >= 128 && !machine.protectedText()) {
                        if (const char* after = textWindow<Isa>(machine, p)) {
                            p = after;
                            continue;
                        }
                    }
                }
                if (*p != '<' && machine.protectedText()) {
                    p = copyUntil<Isa, Stop::Lt>(p, end, machine.out);
                } else if (*p != '<') {
                    const char* stop = copyUntil<Isa, Stop::Text>(p, end, machine.out);
                    // Spaces before a whitespace byte, or at the end of the block, begin a run the
                    // tokenizer has to see; a space before "<" or a letter stays as it is.
                    if (stop == end || *stop != '<') {
                        const char* from = stop;
                        while (from != p && from[-1] == ' ')
                            --from;
                        machine.out -= stop - from;
                        stop = from;
                    }
                    p = stop;
                }
                if (p != end && *p == '<') {
                    if (const char* after = plainTag<Isa>(machine, p, end)) {
                        p = after;
                        continue;
                    }
                }
                break;
            case TagName: {
                const char* stop = copyUntil<Isa, Stop::Tag>(p, end, machine.out);
                machine.appendName(p, stop);
                p = stop;
                break;
            }
            case AttrName:
            case AttrValueUnquoted:
                p = copyUntil<Isa, Stop::Tag>(p, end, machine.out);
                break;
            case AttrValueDouble:
                p = copyUntil<Isa, Stop::Quote>(p, end, machine.out);
                break;
            case AttrValueSingle:
                p = copyUntil<Isa, Stop::Apostrophe>(p, end, machine.out);
                break;
            case Bogus:
                p = copyUntil<Isa, Stop::Gt>(p, end, machine.out);
                break;
            case Comment:
                p = copyUntil<Isa, Stop::Dash>(p, end, machine.out);
                break;
            case ServerCode:
                p = copyUntil<Isa, Stop::Percent>(p, end, machine.out);
                break;
            case Instruction:
                p = copyUntil<Isa, Stop::Question>(p, end, machine.out);
                break;
            case RawText:
                // Inside a tag in a noscript, its second reading moves at more bytes than "<".
                if (machine.s.element == Noscript && !noscriptReadsText(machine.s))
                    break;
                [[fallthrough]];
            case Script:
                p = copyUntil<Isa, Stop::Lt>(p, end, machine.out);
                break;
            case ScriptEscaped:
            case ScriptDoubleEscaped:
                p = copyUntil<Isa, Stop::DashOrLt>(p, end, machine.out);
                break;
            case Plaintext:
                std::memcpy(machine.out, p, static_cast<std::size_t>(end - p));
                machine.out += end - p;
                p = end;
                break;
            default:
                break;
            }
            if (p == end)
                break;
            if (isWhitespace(static_cast<unsigned char>(*p))) {
                const char* q = p + 1;
                while (q != end && isWhitespace(static_cast<unsigned char>(*q)))
                    ++q;
                // A run that reaches the end of the block is left to the tokenizer, which holds it back.
                if (q != end) {
                    p = machine.wholeRun(p, q);
                    continue;
                }
            }
        }
        machine.step(static_cast<unsigned char>(*p++));
    }
    state = machine.saved();
    return static_cast<std::size_t>(machine.out - start);
}

/// The version's block function: drive() with the options as compile-time constants.
template <class Isa>
std::size_t runWith(const char* in, std::size_t size, char* out, FilterOptions options,
                    SafeFilterState& state) {
    return withOptionsFixed(
        options, [&]<bool Tabs, bool Breaks>() { return drive<Isa, Tabs, Breaks>(in, size, out, state); });
}

} // namespace

} // namespace shrinkle::crunch::safe

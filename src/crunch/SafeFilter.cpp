/*
 * Gives the per-byte safe filter and the end-of-stream flush; each builds a Machine from the
 * carried state, runs it, then stores its state back so the next block or call resumes where this
 * one stopped.
 */
#include "crunch/SafeFilter.h"

#include "crunch/FilterVersions.h"
#include "crunch/SafeMachine.h"

namespace shrinkle::crunch {

std::size_t safeCrunchPlain(const char* in, std::size_t size, char* out, FilterOptions options,
                            SafeFilterState& state) {
    return withOptionsFixed(options, [&]<bool Tabs, bool Breaks>() {
        safe::Machine<Tabs, Breaks> machine(state, out);
        for (std::size_t i = 0; i < size; ++i)
            machine.step(static_cast<unsigned char>(in[i]));
        state = machine.saved();
        return static_cast<std::size_t>(machine.out - out);
    });
}

std::size_t safeCrunchFinish(char* out, SafeFilterState& state) {
    // The options only decide what is held back, not how it is written.
    safe::Machine<false, true> machine(state, out);
    // Writes any blanks still held back; a run already broken by a line break wrote its space
    // earlier, so nothing more comes out.
    machine.endRun();
    state = machine.saved();
    return static_cast<std::size_t>(machine.out - out);
}

} // namespace shrinkle::crunch

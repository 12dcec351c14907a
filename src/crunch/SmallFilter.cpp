/*
 * Runs the small filter over one block: a small::Filter is built over the carried state and the
 * output, fed the input byte by byte (or, in the stretches version, a stretch at a time where one
 * applies), then saves its state so the next block resumes where this one stopped; the finish call
 * writes what is still held back.
 */
#include "crunch/SmallFilter.h"

#include "crunch/CrunchFilter.h"
#include "crunch/SmallSteps.h"
#include "crunch/SmallStretches.h"

namespace shrinkle::crunch {

namespace {

template <bool Stretches>
std::size_t smallRun(const char* in, std::size_t size, char* out, FilterOptions options,
                     SmallFilterState& state) {
    small::Filter filter(state, out, options);
    for (std::size_t i = 0; i < size;) {
        if constexpr (Stretches) {
            // A zero return means no stretch applies here; one byte is then stepped, so the loop
            // always advances.
            if (const std::size_t read = filter.stretch(in + i, size - i)) {
                i += read;
                continue;
            }
        }
        filter.step(static_cast<unsigned char>(in[i++]));
    }
    // Saving after the last byte lets the next block's Filter start from exactly this block's end.
    filter.save();
    return static_cast<std::size_t>(filter.out - out);
}

} // namespace

std::size_t smallCrunchPlain(const char* in, std::size_t size, char* out, FilterOptions options,
                             SmallFilterState& state) {
    return smallRun<false>(in, size, out, options, state);
}

std::size_t smallCrunchStretches(const char* in, std::size_t size, char* out, FilterOptions options,
                                 SmallFilterState& state) {
    return smallRun<true>(in, size, out, options, state);
}

std::size_t smallCrunchFinish(char* out, FilterOptions options, SmallFilterState& state) {
    small::Filter filter(state, out, options);
    filter.finish();
    filter.save();
    return static_cast<std::size_t>(filter.out - out);
}

} // namespace shrinkle::crunch

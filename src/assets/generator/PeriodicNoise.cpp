/*
 * Computes seeded, seamlessly repeating 2-D gradient noise and weighted sums of it over several
 * octaves. at() finds the lattice cell that holds a point and asks gradientDot for the
 * contribution of each of the cell's four corners. gradientDot turns the corner, wrapped to the
 * period and mixed with the seed, into a gradient angle. at() then blends the four contributions
 * with a smooth fade curve. octaveSum calls at() at doubling lattice counts and halving weights,
 * and turbulence and clouds differ only in the shape applied to each sample. Only the seed is
 * stored, so calls may come in any order.
 */
#include "generator/PeriodicNoise.h"

#include <cmath>
#include <numbers>

namespace shrinkle::artwork {

namespace {

// A well-mixing 32-bit integer hash (Wellons' "lowbias32"): fixed arithmetic, so the artwork does
// not depend on the standard library's random engines or distributions.
std::uint32_t mixBits(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Maps any integer, negatives included, into 0..period-1, because % keeps the sign of i; for
// example wrap(-1, 4) is ((-1 % 4) + 4) % 4 = 3. period must be positive.
int wrap(int i, int period) {
    return ((i % period) + period) % period;
}

// The quintic 6t^5 - 15t^4 + 10t^3 runs from 0 at t = 0 to 1 at t = 1, with flat first and second
// derivatives at both ends, so blends leave no crease at cell borders; fade(0.5) = 0.5.
double fade(double t) {
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

} // namespace

double PeriodicNoise::gradientDot(int ix, int iy, int period, double dx, double dy) const {
    // Corners `period` cells apart wrap to the same indices and so get the same gradient, which
    // makes the picture tile.
    const auto h = mixBits(static_cast<std::uint32_t>(wrap(ix, period)) +
                           mixBits(static_cast<std::uint32_t>(wrap(iy, period)) + mixBits(seed_)));
    // Spreads the full 32-bit hash range over 0..2π, which gives a unit gradient.
    const double angle = h * (2.0 * std::numbers::pi / 4294967296.0);
    return std::cos(angle) * dx + std::sin(angle) * dy;
}

double PeriodicNoise::at(double x, double y, int period) const {
    // floor rather than a cast, so a negative coordinate falls in the cell to its left and dx, dy
    // stay in [0, 1).
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const double dx = x - fx;
    const double dy = y - fy;
    // Each corner's gradient is dotted with the offset from that corner, so the noise is 0 at
    // every lattice point.
    const double top = std::lerp(gradientDot(ix, iy, period, dx, dy),
                                 gradientDot(ix + 1, iy, period, dx - 1.0, dy), fade(dx));
    const double bottom = std::lerp(gradientDot(ix, iy + 1, period, dx, dy - 1.0),
                                    gradientDot(ix + 1, iy + 1, period, dx - 1.0, dy - 1.0), fade(dx));
    return std::lerp(top, bottom, fade(dy));
}

template <typename Shape>
double PeriodicNoise::octaveSum(double u, double v, int cells, int octaves, Shape shape) const {
    double sum = 0.0;
    double strength = 1.0;
    double total = 0.0;
    for (int octave = 0; octave < octaves; ++octave) {
        // Passing `cells` as the period keeps every octave repeating once per tile unit, however
        // fine it is.
        sum += shape(at(u * cells, v * cells, cells)) * strength;
        total += strength;
        strength *= 0.5;
        cells *= 2;
    }
    // Dividing by the summed weights (1.75 for three octaves) keeps the level independent of the
    // octave count.
    return sum / total * 2.0;
}

double PeriodicNoise::turbulence(double u, double v, int cells, int octaves) const {
    return octaveSum(u, v, cells, octaves, [](double n) { return std::abs(n); });
}

double PeriodicNoise::clouds(double u, double v, int cells, int octaves) const {
    return octaveSum(u, v, cells, octaves, [](double n) { return n; });
}

} // namespace shrinkle::artwork

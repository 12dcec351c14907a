#pragma once

#include <cstdint>

namespace shrinkle::artwork {

/// Gradient noise on a square lattice whose gradients repeat every `period` cells, so a picture
/// built from it tiles without a seam. The same seed always gives the same noise.
class PeriodicNoise {
public:
    explicit PeriodicNoise(std::uint32_t seed) : seed_(seed) {}

    /// Noise at (x, y) in lattice cells, roughly within -0.7..0.7; repeats every `period` cells.
    double at(double x, double y, int period) const;

    /// Sum of |noise| over `octaves` octaves, each twice as fine and half as strong as the last,
    /// scaled to about 0..1. (u, v) is in tile units: the result repeats every 1.0 when the first
    /// octave has `cells` lattice cells across the tile.
    double turbulence(double u, double v, int cells, int octaves) const;

    /// Like turbulence, but summing the signed noise: soft clouds about 0 instead of creases.
    double clouds(double u, double v, int cells, int octaves) const;

private:
    double gradientDot(int ix, int iy, int period, double dx, double dy) const;
    template <typename Shape> double octaveSum(double u, double v, int cells, int octaves, Shape shape) const;

    std::uint32_t seed_;
};

} // namespace shrinkle::artwork

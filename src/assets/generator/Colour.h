#pragma once

#include <algorithm>

namespace shrinkle::artwork {

/// A colour with channels on the 0..255 scale, kept fractional while drawing so that layers can be
/// added and mixed before the one rounding step on output.
struct Colour {
    double r = 0;
    double g = 0;
    double b = 0;
};

constexpr Colour operator+(Colour a, Colour b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
constexpr Colour operator*(Colour c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

/// a at t = 0, b at t = 1.
constexpr Colour mix(Colour a, Colour b, double t) {
    return a * (1.0 - t) + b * t;
}

constexpr double clamp01(double t) {
    return std::clamp(t, 0.0, 1.0);
}

/// Hermite step from 0 at edge0 to 1 at edge1.
constexpr double smoothstep(double edge0, double edge1, double x) {
    const double t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

} // namespace shrinkle::artwork

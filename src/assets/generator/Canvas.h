#pragma once

#include "generator/Colour.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace shrinkle::artwork {

/// A picture in fractional colour, row by row from the top-left corner.
class Canvas {
public:
    Canvas(int width, int height, Colour fill = {});

    /// Every pixel is the mean of samples × samples evaluations of `shade` spread evenly over it;
    /// `shade` receives positions in pixel units (the top-left pixel covers 0..1 × 0..1).
    static Canvas render(int width, int height, int samples,
                         const std::function<Colour(double, double)>& shade);

    int width() const { return width_; }
    int height() const { return height_; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    Colour& at(int x, int y) { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }
    const Colour& at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }

    /// Lays `colour` over the pixel with the given opacity; places outside the canvas are ignored.
    void blend(int x, int y, Colour colour, double opacity);

    /// The 8-bit red, green and blue of a pixel, rounded and clamped.
    struct Rgb8 {
        std::uint8_t r, g, b;
        auto operator<=>(const Rgb8&) const = default;
    };
    Rgb8 rgb8(int x, int y) const;

private:
    int width_;
    int height_;
    std::vector<Colour> pixels_;
};

} // namespace shrinkle::artwork

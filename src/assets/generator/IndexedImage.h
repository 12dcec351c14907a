#pragma once

#include "generator/Canvas.h"

#include <cstdint>
#include <vector>

namespace shrinkle::artwork {

/// A picture of at most 256 colours: a palette and one palette index per pixel, row by row.
class IndexedImage {
public:
    /// Reduces the canvas to at most `colours` colours by median cut: the box of colours with the
    /// widest spread is halved at its median until there are enough boxes, and each box's pixels
    /// take the box's mean colour.
    static IndexedImage quantize(const Canvas& canvas, int colours);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<Canvas::Rgb8>& palette() const { return palette_; }
    std::uint8_t index(int x, int y) const { return indices_[static_cast<std::size_t>(y * width_ + x)]; }

    /// The picture in full colour again.
    Canvas expand() const;

private:
    IndexedImage(int width, int height) : width_(width), height_(height) {}

    int width_;
    int height_;
    std::vector<Canvas::Rgb8> palette_;
    std::vector<std::uint8_t> indices_;
};

} // namespace shrinkle::artwork

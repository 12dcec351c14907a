/*
 * Rasterizes one line of pixel-font text into a grid of lit cells, one cell per font pixel. It
 * then answers, for a screen position, whether the scaled cell there is lit and how far away the
 * nearest lit cell is.
 */
#include "generator/TextMask.h"

#include <algorithm>
#include <cmath>

namespace shrinkle::artwork {

TextMask::TextMask(const PixelFont& font, std::string_view text, int scale)
    : scale_(scale), columns_(font.width(text)),
      lit_(static_cast<std::size_t>(columns_ * PixelFont::lineHeight), false) {
    // columns_ comes from font.width and the grid is lineHeight rows tall, so every pixel draw
    // reports for the shown tables falls inside it.
    font.draw(text, [&](int x, int y) { lit_[static_cast<std::size_t>(y * columns_ + x)] = true; });
}

bool TextMask::lit(double x, double y) const {
    if (x < 0 || y < 0)
        return false;
    const int column = static_cast<int>(x) / scale_;
    const int row = static_cast<int>(y) / scale_;
    // Positions past the right or bottom edge count as dark.
    return column < columns_ && row < PixelFont::lineHeight && litCell(column, row);
}

double TextMask::distance(double x, double y) const {
    double best = 1e9;
    for (int row = 0; row < PixelFont::lineHeight; ++row)
        for (int column = 0; column < columns_; ++column) {
            if (!litCell(column, row))
                continue;
            // Per axis, this is the gap to the block's span [column*scale, (column+1)*scale], or 0
            // inside it; with scale 4, column 2 and x = 5 it is max(3, 0, -7) = 3.
            const double dx = std::max({column * scale_ - x, 0.0, x - (column + 1) * scale_});
            const double dy = std::max({row * scale_ - y, 0.0, y - (row + 1) * scale_});
            best = std::min(best, std::hypot(dx, dy));
        }
    return best;
}

} // namespace shrinkle::artwork

#pragma once

#include "generator/PixelFont.h"

#include <string_view>
#include <vector>

namespace shrinkle::artwork {

/// One line of pixel-font text blown up `scale` times, for asking per screen position whether it
/// is lit. Positions are relative to the top-left of the first capital.
class TextMask {
public:
    TextMask(const PixelFont& font, std::string_view text, int scale);

    int width() const { return columns_ * scale_; }

    bool lit(double x, double y) const;

    /// Distance in screen pixels from (x, y) to the nearest lit block (0 inside one).
    double distance(double x, double y) const;

private:
    bool litCell(int column, int row) const {
        return lit_[static_cast<std::size_t>(row * columns_ + column)];
    }

    int scale_;
    int columns_;
    std::vector<bool> lit_;
};

} // namespace shrinkle::artwork

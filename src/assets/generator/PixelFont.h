#pragma once

#include <functional>
#include <span>
#include <string_view>

namespace shrinkle::artwork {

/// A tiny proportional bitmap font. Capitals stand 7 rows tall on the baseline below row 6;
/// descenders use rows 7 and 8.
class PixelFont {
public:
    static constexpr int capitalHeight = 7;
    static constexpr int lineHeight = 9; ///< capitals and descenders

    /// One character's pixels: rows top to bottom separated by '/', '#' lit and '.' dark. All rows of
    /// a glyph have the same length, which is the glyph's width.
    struct Glyph {
        char character;
        std::string_view rows;
    };

    PixelFont(std::span<const Glyph> glyphs, int tracking);

    /// Upper and lower case letters with 1-pixel strokes.
    static const PixelFont& regular();
    /// Capitals with 2-pixel stems, for small headings.
    static const PixelFont& boldCapitals();

    /// Width of the text in font pixels (no tracking after the last character).
    int width(std::string_view text) const;

    /// Calls plot(x, y) for every lit pixel of the text, (0, 0) being the top-left of the first capital.
    /// Characters the font lacks are drawn as spaces.
    void draw(std::string_view text, const std::function<void(int, int)>& plot) const;

private:
    const Glyph* find(char c) const;
    static int glyphWidth(const Glyph& glyph);

    std::span<const Glyph> glyphs_;
    int tracking_;
};

} // namespace shrinkle::artwork

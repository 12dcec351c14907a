/*
 * Holds two glyph tables, in which each letter is drawn as rows of '#' and '.' separated by '/',
 * and a PixelFont that measures and draws text from one table. regular() and boldCapitals() each
 * build their font once, on the first call, and return that object afterwards. width() and draw()
 * walk the text the same way. Each character is looked up by find(), its width is taken from its
 * first row, and tracking is added between characters. A character the table lacks advances by
 * spaceWidth and draws nothing. Because the two walks stay in step, a caller can size a grid from
 * width() before draw() fills it.
 */
#include "generator/PixelFont.h"

#include <algorithm>
#include <array>

namespace shrinkle::artwork {

namespace {

// Columns a character without a glyph advances by, before tracking. Space is in neither table, so
// every space takes this path.
constexpr int spaceWidth = 3;

// Rows after the seventh sit below the baseline (Q, g, j, p, q and y have them). All rows of a
// glyph must keep one length, because glyphWidth reads only the first row.
constexpr std::array regularGlyphs{
    PixelFont::Glyph{'A', ".###./#...#/#...#/#####/#...#/#...#/#...#"},
    PixelFont::Glyph{'B', "####./#...#/#...#/####./#...#/#...#/####."},
    PixelFont::Glyph{'C', ".###./#...#/#..../#..../#..../#...#/.###."},
    PixelFont::Glyph{'D', "####./#...#/#...#/#...#/#...#/#...#/####."},
    PixelFont::Glyph{'E', "#####/#..../#..../####./#..../#..../#####"},
    PixelFont::Glyph{'F', "#####/#..../#..../####./#..../#..../#...."},
    PixelFont::Glyph{'G', ".###./#...#/#..../#.###/#...#/#...#/.####"},
    PixelFont::Glyph{'H', "#...#/#...#/#...#/#####/#...#/#...#/#...#"},
    PixelFont::Glyph{'I', "###/.#./.#./.#./.#./.#./###"},
    PixelFont::Glyph{'J', "..###/...#./...#./...#./...#./#..#./.##.."},
    PixelFont::Glyph{'K', "#...#/#..#./#.#../##.../#.#../#..#./#...#"},
    PixelFont::Glyph{'L', "#..../#..../#..../#..../#..../#..../#####"},
    PixelFont::Glyph{'M', "#...#/##.##/#.#.#/#.#.#/#...#/#...#/#...#"},
    PixelFont::Glyph{'N', "#...#/#...#/##..#/#.#.#/#..##/#...#/#...#"},
    PixelFont::Glyph{'O', ".###./#...#/#...#/#...#/#...#/#...#/.###."},
    PixelFont::Glyph{'P', "####./#...#/#...#/####./#..../#..../#...."},
    PixelFont::Glyph{'Q', ".###./#...#/#...#/#...#/#...#/#...#/.###./...##"},
    PixelFont::Glyph{'R', "####./#...#/#...#/####./#.#../#..#./#...#"},
    PixelFont::Glyph{'S', ".####/#..../#..../.###./....#/....#/####."},
    PixelFont::Glyph{'T', "#####/..#../..#../..#../..#../..#../..#.."},
    PixelFont::Glyph{'U', "#...#/#...#/#...#/#...#/#...#/#...#/.###."},
    PixelFont::Glyph{'V', "#...#/#...#/#...#/#...#/#...#/.#.#./..#.."},
    PixelFont::Glyph{'W', "#...#/#...#/#...#/#.#.#/#.#.#/#.#.#/.#.#."},
    PixelFont::Glyph{'X', "#...#/#...#/.#.#./..#../.#.#./#...#/#...#"},
    PixelFont::Glyph{'Y', "#...#/#...#/.#.#./..#../..#../..#../..#.."},
    PixelFont::Glyph{'Z', "#####/....#/...#./..#../.#.../#..../#####"},
    PixelFont::Glyph{'a', "...../...../.###./....#/.####/#...#/.####"},
    PixelFont::Glyph{'b', "#..../#..../#.##./##..#/#...#/#...#/####."},
    PixelFont::Glyph{'c', "...../...../.###./#..../#..../#...#/.###."},
    PixelFont::Glyph{'d', "....#/....#/.##.#/#..##/#...#/#...#/.####"},
    PixelFont::Glyph{'e', "...../...../.###./#...#/#####/#..../.###."},
    PixelFont::Glyph{'f', "..##/.#../.#../###./.#../.#../.#.."},
    PixelFont::Glyph{'g', "...../...../.####/#...#/#...#/#...#/.####/....#/.###."},
    PixelFont::Glyph{'h', "#..../#..../#.##./##..#/#...#/#...#/#...#"},
    PixelFont::Glyph{'i', ".#./.../##./.#./.#./.#./###"},
    PixelFont::Glyph{'j', "...#/..../..##/...#/...#/...#/...#/#..#/.##."},
    PixelFont::Glyph{'k', "#.../#.../#..#/#.#./##../#.#./#..#"},
    PixelFont::Glyph{'l', "##./.#./.#./.#./.#./.#./###"},
    PixelFont::Glyph{'m', "...../...../##.#./#.#.#/#.#.#/#.#.#/#.#.#"},
    PixelFont::Glyph{'n', "...../...../#.##./##..#/#...#/#...#/#...#"},
    PixelFont::Glyph{'o', "...../...../.###./#...#/#...#/#...#/.###."},
    PixelFont::Glyph{'p', "...../...../####./#...#/#...#/#...#/####./#..../#...."},
    PixelFont::Glyph{'q', "...../...../.####/#...#/#...#/#...#/.####/....#/....#"},
    PixelFont::Glyph{'r', "...../...../#.##./##..#/#..../#..../#...."},
    PixelFont::Glyph{'s', "...../...../.####/#..../.###./....#/####."},
    PixelFont::Glyph{'t', ".#../.#../###./.#../.#../.#.#/..#."},
    PixelFont::Glyph{'u', "...../...../#...#/#...#/#...#/#..##/.##.#"},
    PixelFont::Glyph{'v', "...../...../#...#/#...#/#...#/.#.#./..#.."},
    PixelFont::Glyph{'w', "...../...../#...#/#...#/#.#.#/#.#.#/.#.#."},
    PixelFont::Glyph{'x', "...../...../#...#/.#.#./..#../.#.#./#...#"},
    PixelFont::Glyph{'y', "...../...../#...#/#...#/#...#/#...#/.####/....#/.###."},
    PixelFont::Glyph{'z', "...../...../#####/...#./..#../.#.../#####"},
};

// Capitals only, so lower-case text given to boldCapitals() draws as spaces. Widths here run from
// 2 columns (I) to 7 (M, N, W).
constexpr std::array boldGlyphs{
    PixelFont::Glyph{'A', ".####./##..##/##..##/######/##..##/##..##/##..##"},
    PixelFont::Glyph{'B', "#####./##..##/##..##/#####./##..##/##..##/#####."},
    PixelFont::Glyph{'C', ".####./##..##/##..../##..../##..../##..##/.####."},
    PixelFont::Glyph{'D', "#####./##..##/##..##/##..##/##..##/##..##/#####."},
    PixelFont::Glyph{'E', "#####/##.../##.../####./##.../##.../#####"},
    PixelFont::Glyph{'F', "#####/##.../##.../####./##.../##.../##..."},
    PixelFont::Glyph{'G', ".####./##..##/##..../##.###/##..##/##..##/.#####"},
    PixelFont::Glyph{'H', "##..##/##..##/##..##/######/##..##/##..##/##..##"},
    PixelFont::Glyph{'I', "##/##/##/##/##/##/##"},
    PixelFont::Glyph{'J', "...##/...##/...##/...##/...##/##.##/.###."},
    PixelFont::Glyph{'K', "##..##/##.##./####../###.../####../##.##./##..##"},
    PixelFont::Glyph{'L', "##.../##.../##.../##.../##.../##.../#####"},
    PixelFont::Glyph{'M', "##...##/###.###/#######/##.#.##/##...##/##...##/##...##"},
    PixelFont::Glyph{'N', "##...##/###..##/####.##/##.####/##..###/##...##/##...##"},
    PixelFont::Glyph{'O', ".####./##..##/##..##/##..##/##..##/##..##/.####."},
    PixelFont::Glyph{'P', "#####./##..##/##..##/#####./##..../##..../##...."},
    PixelFont::Glyph{'Q', ".####./##..##/##..##/##..##/##.###/##.##./.##.##"},
    PixelFont::Glyph{'R', "#####./##..##/##..##/#####./####../##.##./##..##"},
    PixelFont::Glyph{'S', ".#####/##..../##..../.####./....##/....##/#####."},
    PixelFont::Glyph{'T', "######/..##../..##../..##../..##../..##../..##.."},
    PixelFont::Glyph{'U', "##..##/##..##/##..##/##..##/##..##/##..##/.####."},
    PixelFont::Glyph{'V', "##..##/##..##/##..##/##..##/##..##/.####./..##.."},
    PixelFont::Glyph{'W', "##...##/##...##/##...##/##.#.##/#######/###.###/##...##"},
    PixelFont::Glyph{'X', "##..##/##..##/.####./..##../.####./##..##/##..##"},
    PixelFont::Glyph{'Y', "##..##/##..##/.####./..##../..##../..##../..##.."},
    PixelFont::Glyph{'Z', "######/....##/...##./..##../.##.../##..../######"},
};

} // namespace

// The span only refers to the glyph array, which must outlive the font. Both tables here have
// static storage duration.
PixelFont::PixelFont(std::span<const Glyph> glyphs, int tracking) : glyphs_(glyphs), tracking_(tracking) {}

const PixelFont& PixelFont::regular() {
    // A function-local static is constructed once, on the first call, even if several threads make
    // that call together.
    static const PixelFont font(regularGlyphs, 1);
    return font;
}

const PixelFont& PixelFont::boldCapitals() {
    static const PixelFont font(boldGlyphs, 1);
    return font;
}

const PixelFont::Glyph* PixelFont::find(char c) const {
    // Linear search that compares each Glyph's character field. The first match wins, so a
    // character listed twice would use its first entry.
    const auto it = std::ranges::find(glyphs_, c, &Glyph::character);
    return it == glyphs_.end() ? nullptr : &*it;
}

int PixelFont::glyphWidth(const Glyph& glyph) {
    // The index of the first '/', or the whole string for a one-row glyph, where find returns npos
    // and min clamps it to size; ".#./.../##." gives 3.
    return static_cast<int>(std::min(glyph.rows.find('/'), glyph.rows.size()));
}

int PixelFont::width(std::string_view text) const {
    int total = 0;
    for (const char c : text) {
        const Glyph* glyph = find(c);
        // For example, "Hi" in the regular font gives H 5 + 1 and i 3 + 1, a total of 10.
        total += (glyph ? glyphWidth(*glyph) : spaceWidth) + tracking_;
    }
    // Takes back the last character's tracking (giving 9 for "Hi"); empty text returns 0 rather
    // than -tracking.
    return text.empty() ? 0 : total - tracking_;
}

void PixelFont::draw(std::string_view text, const std::function<void(int, int)>& plot) const {
    int left = 0;
    for (const char c : text) {
        const Glyph* glyph = find(c);
        if (!glyph) {
            // Advances exactly as width() counts, so plotted x values stay below width(text).
            left += spaceWidth + tracking_;
            continue;
        }
        int x = 0;
        int y = 0;
        for (const char pixel : glyph->rows) {
            // '/' starts the next row at column 0. y counts from the top of the glyph, so it
            // reaches 8 for glyphs with descenders.
            if (pixel == '/') {
                x = 0;
                ++y;
                continue;
            }
            // Only '#' plots; '.' or any other byte just advances x.
            if (pixel == '#')
                plot(left + x, y);
            ++x;
        }
        // The same advance that width() adds, so draw and width agree pixel for pixel.
        left += glyphWidth(*glyph) + tracking_;
    }
}

} // namespace shrinkle::artwork

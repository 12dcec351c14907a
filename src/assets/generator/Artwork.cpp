#include "generator/Artwork.h"

#include "generator/PeriodicNoise.h"
#include "generator/PixelFont.h"
#include "generator/TextMask.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace shrinkle::artwork {

namespace {

constexpr double pi = std::numbers::pi;
constexpr Colour white{255, 255, 255};
constexpr Colour frameShadow{79, 79, 79};

// Light adds up; this rolls bright sums off smoothly instead of clipping them flat.
Colour exposed(Colour light) {
    const auto roll = [](double v) { return 255.0 * (1.0 - std::exp(-std::max(v, 0.0) / 255.0)); };
    return {roll(light.r), roll(light.g), roll(light.b)};
}

// ---- the emblem -------------------------------------------------------------------------------

struct StrokePoint {
    double x, y, halfWidth;
};

// The centre line of the "S" in emblem units (the emblem spans about -0.5..0.5), upper bowl first,
// with the stroke swelling towards the spine and thinning at the two ends.
std::vector<StrokePoint> letterS() {
    constexpr double rx = 0.185;
    constexpr double ry = 0.148;
    constexpr int steps = 48;
    std::vector<StrokePoint> points;
    const auto bowl = [&](double cy, double from, double to) {
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            const double angle = (from + (to - from) * t) * pi / 180.0;
            points.push_back({rx * std::cos(angle), cy + ry * std::sin(angle), 0.0});
        }
    };
    bowl(-ry, -25.0, -270.0);
    bowl(ry, -90.0, 155.0);
    const double count = static_cast<double>(points.size() - 1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double along = static_cast<double>(i) / count; // 0 at the top end, 1 at the bottom end
        points[i].halfWidth = 0.036 + 0.036 * std::sin(along * pi);
    }
    return points;
}

// Signed distance from (x, y) to the edge of the stroke: negative inside.
double strokeDistance(const std::vector<StrokePoint>& stroke, double x, double y) {
    double best = 1e9;
    for (std::size_t i = 0; i + 1 < stroke.size(); ++i) {
        const StrokePoint& a = stroke[i];
        const StrokePoint& b = stroke[i + 1];
        const double ex = b.x - a.x;
        const double ey = b.y - a.y;
        const double t = clamp01(((x - a.x) * ex + (y - a.y) * ey) / (ex * ex + ey * ey));
        const double dx = x - (a.x + ex * t);
        const double dy = y - (a.y + ey * t);
        best = std::min(best, std::hypot(dx, dy) - std::lerp(a.halfWidth, b.halfWidth, t));
    }
    return best;
}

// A lens flare centred on (0, 0): a hot core, a warm glow, a long horizontal streak, a shorter
// vertical one and faint diagonal rays. `size` scales the whole flare.
Colour flare(double dx, double dy, double size) {
    const double x = dx / size;
    const double y = dy / size;
    const double r = std::hypot(x, y);
    Colour light = white * (2.2 * std::exp(-(r * r) / 0.0012));
    light = light + Colour{255, 190, 120} * (0.9 * std::exp(-r / 0.07));
    light = light +
            Colour{170, 200, 255} * (1.3 * std::exp(-std::abs(y) / 0.007) * std::exp(-std::abs(x) / 0.32));
    light = light +
            Colour{170, 200, 255} * (0.9 * std::exp(-std::abs(x) / 0.006) * std::exp(-std::abs(y) / 0.16));
    const double diagonal = std::min(std::abs(x - y), std::abs(x + y)) / std::numbers::sqrt2;
    light = light + Colour{200, 210, 255} * (0.35 * std::exp(-diagonal / 0.006) * std::exp(-r / 0.09));
    return light;
}

// ---- marble -----------------------------------------------------------------------------------

// Marble veining as a shade in about 0..1: contour bands of swirled noise, brightest along thin
// veins. Repeats every 1.0 in u and v.
double marble(const PeriodicNoise& noise, double u, double v) {
    const double swirl = noise.clouds(u, v, 3, 5) + 0.6 * noise.turbulence(u + 0.21, v + 0.74, 5, 4);
    const double band = 0.5 + 0.5 * std::sin(2.0 * pi * 1.7 * swirl);
    const double cloud = noise.clouds(u + 0.37, v + 0.61, 2, 4);
    return 0.1 + 0.5 * band * band + 0.25 * std::pow(band, 12.0) + 0.25 * cloud;
}

// A colour ramp through evenly spaced stops, t in 0..1.
template <std::size_t N> Colour ramp(const std::array<Colour, N>& stops, double t) {
    const double at = clamp01(t) * (N - 1);
    const auto i = std::min(static_cast<std::size_t>(at), N - 2);
    return mix(stops[i], stops[i + 1], at - static_cast<double>(i));
}

} // namespace

Canvas drawMenuButton(std::string_view word, int slice) {
    constexpr int width = 112;
    constexpr int height = 14;
    const PeriodicNoise noise(0x5eed0001U);
    constexpr std::array stone{Colour{40, 2, 4}, Colour{96, 10, 12}, Colour{132, 22, 22},
                               Colour{184, 52, 46}};
    Canvas canvas = Canvas::render(width, height, 4, [&](double x, double y) {
        const double cushion = 1.15 - 0.3 * (y / height); // lit from above
        return ramp(stone, marble(noise, x / 128.0, (y + slice * height) / 128.0)) * cushion;
    });

    const PixelFont& font = PixelFont::boldCapitals();
    const int left = (width - font.width(word)) / 2;
    constexpr int top = 3;
    font.draw(word, [&](int x, int y) { canvas.blend(left + x + 1, top + y + 1, Colour{24, 0, 0}, 0.75); });
    font.draw(word, [&](int x, int y) { canvas.at(left + x, top + y) = white; });

    // Raised: lit from the top left, so the top-right and bottom-left corners belong to the shadow.
    for (int x = 0; x < width; ++x) {
        canvas.at(x, 0) = x < width - 1 ? white : frameShadow;
        canvas.at(x, height - 1) = frameShadow;
    }
    for (int y = 1; y < height - 1; ++y) {
        canvas.at(0, y) = white;
        canvas.at(width - 1, y) = frameShadow;
    }
    return canvas;
}

Canvas drawBackgroundTile() {
    constexpr int size = 96;
    const PeriodicNoise noise(0x5eed0032U);
    constexpr std::array stone{Colour{0, 6, 2}, Colour{2, 24, 8}, Colour{8, 58, 20}, Colour{22, 96, 38},
                               Colour{70, 150, 80}};
    // Everything is a function of (u, v) with period 1 in both directions, so the tile has no seam.
    return Canvas::render(size, size, 4,
                          [&](double x, double y) { return ramp(stone, marble(noise, x / size, y / size)); });
}

Canvas drawEmblem(int width, int height) {
    const std::vector<StrokePoint> stroke = letterS();
    const double unit = std::min(width, height);
    const double pixel = 1.0 / unit;
    const StrokePoint& top = stroke.front();
    constexpr double slant = 0.22;
    const double flareX = top.x - slant * top.y + 0.02;
    const double flareY = top.y - 0.02;
    return Canvas::render(width, height, 4, [&](double px, double py) {
        const double x = (px - width / 2.0) / unit;
        const double y = (py - height / 2.0) / unit;
        const double d = strokeDistance(stroke, x + slant * y, y);
        const double inside = smoothstep(pixel * 0.5, -pixel * 0.5, d);
        const Colour face = mix(Colour{255, 255, 255}, Colour{185, 215, 255}, clamp01(y + 0.5));
        Colour light = Colour{40, 110, 255} * (0.75 * std::exp(-std::max(d, 0.0) / 0.045));
        light = light + flare(x - flareX, y - flareY, 1.0);
        return mix(exposed(light), face, inside);
    });
}

Canvas drawBanner() {
    constexpr int width = 360;
    constexpr int height = 100;
    constexpr int visibleWidth = 351; // the page hides the rightmost columns
    const PeriodicNoise noise(0x5eed0003U);

    constexpr int nameScale = 5;
    const TextMask name(PixelFont::regular(), "Quorvane", nameScale);
    const double nameLeft = (visibleWidth - name.width()) / 2.0;
    constexpr double nameTop = 22.0;
    constexpr double nameHeight = PixelFont::capitalHeight * nameScale;
    const TextMask motto(PixelFont::regular(), "software for the web", 1);
    const double mottoLeft = nameLeft + name.width() - motto.width();
    const double mottoTop = nameTop + nameHeight + 10.0;

    const double sparkleX = nameLeft + 4.0;
    const double sparkleY = nameTop + 3.0;

    return Canvas::render(width, height, 3, [&](double x, double y) {
        const double haze = noise.clouds(x / 240.0, y / 240.0, 3, 5);
        // Fades to black towards the edges, so the banner melts into the black page around it.
        const double vignette = smoothstep(0.0, 40.0, std::min(x, visibleWidth - x)) *
                                smoothstep(0.0, 12.0, y) * smoothstep(0.0, 30.0, height - y);
        Colour colour =
            mix(Colour{22, 25, 40}, Colour{6, 6, 12}, y / height) * ((1.0 + 0.35 * haze) * vignette);

        const double nx = x - nameLeft;
        const double ny = y - nameTop;
        const double halo = std::exp(-name.distance(nx, ny) / 9.0);
        colour = colour + Colour{40, 70, 140} * (0.5 * halo);
        if (name.lit(nx - 3.0, ny - 3.0))
            colour = mix(colour, Colour{0, 0, 0}, 0.7);
        if (name.lit(nx, ny))
            colour = mix(Colour{255, 255, 255}, Colour{170, 188, 220}, clamp01(ny / nameHeight));
        if (motto.lit(x - mottoLeft, y - mottoTop))
            colour = Colour{225, 36, 36};
        return colour + exposed(flare(x - sparkleX, y - sparkleY, 80.0));
    });
}

} // namespace shrinkle::artwork

/*
 * Stores fractional colours in one row-major vector and fills them by supersampling a shading
 * function; rgb8 is the only place they become bytes.
 */
#include "generator/Canvas.h"

#include <cmath>

namespace shrinkle::artwork {

Canvas::Canvas(int width, int height, Colour fill)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), fill) {}

Canvas Canvas::render(int width, int height, int samples,
                      const std::function<Colour(double, double)>& shade) {
    Canvas canvas(width, height);
    // Scales the sum of samples × samples evaluations to their mean; with samples 4 this is 1/16.
    const double weight = 1.0 / (samples * samples);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Colour sum;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx)
                    sum = sum + shade(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples);
            canvas.at(x, y) = sum * weight;
        }
    return canvas;
}

void Canvas::blend(int x, int y, Colour colour, double opacity) {
    // Unlike at(), which does no bounds check, blend can be given places off the canvas.
    if (!contains(x, y))
        return;
    Colour& pixel = at(x, y);
    pixel = mix(pixel, colour, clamp01(opacity));
}

Canvas::Rgb8 Canvas::rgb8(int x, int y) const {
    const auto channel = [](double v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    const Colour& c = at(x, y);
    return {channel(c.r), channel(c.g), channel(c.b)};
}

} // namespace shrinkle::artwork

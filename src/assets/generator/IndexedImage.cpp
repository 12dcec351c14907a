/*
 * Reduces a canvas's colours by median cut. Every pixel becomes a Sample holding its colour and
 * its position, and each box is a span over the one samples vector, so sorting a box reorders only
 * its slice and splitting just narrows spans. Once splitting stops, each box's mean colour becomes
 * a palette entry, and the stored positions let its pixels receive that entry's index. expand maps
 * indices back to colours.
 */
#include "generator/IndexedImage.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace shrinkle::artwork {

namespace {

struct Sample {
    Canvas::Rgb8 colour;
    std::size_t pixel;
};

std::uint8_t channel(const Canvas::Rgb8& c, int which) {
    return which == 0 ? c.r : which == 1 ? c.g : c.b;
}

struct ChannelSpread {
    int channel;
    int range;
};

// The channel along which the colours spread furthest, and how far.
ChannelSpread widestChannel(std::span<const Sample> box) {
    // Starting at -1 lets the first channel win even at zero spread; the strict > keeps the
    // earlier channel on ties.
    ChannelSpread widest{0, -1};
    for (int which = 0; which < 3; ++which) {
        const auto [lo, hi] =
            std::ranges::minmax(box, {}, [&](const Sample& s) { return channel(s.colour, which); });
        const int range = channel(hi.colour, which) - channel(lo.colour, which);
        if (range > widest.range)
            widest = {which, range};
    }
    return widest;
}

} // namespace

IndexedImage IndexedImage::quantize(const Canvas& canvas, int colours) {
    std::vector<Sample> samples;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            samples.push_back({canvas.rgb8(x, y), static_cast<std::size_t>(y * canvas.width() + x)});

    std::vector<std::span<Sample>> boxes{std::span<Sample>(samples)};
    // Stops at `colours` boxes or sooner when no box has any spread left, so the palette can be
    // smaller than asked.
    while (static_cast<int>(boxes.size()) < colours) {
        const auto widest = std::ranges::max_element(
            boxes, {}, [](std::span<Sample> box) { return widestChannel(box).range; });
        const ChannelSpread spread = widestChannel(*widest);
        // The widest box is uniform, so every box holds one colour and further cuts are
        // impossible.
        if (spread.range == 0)
            break;
        const int which = spread.channel;
        // A total order, so the split does not depend on how the sort treats equal keys.
        std::ranges::sort(*widest, [&](const Sample& a, const Sample& b) {
            const int ka = channel(a.colour, which);
            const int kb = channel(b.colour, which);
            return ka != kb ? ka < kb : a.colour < b.colour;
        });
        // Cut at the median but keep equal keys in one box; there is a spread, so neither side is empty.
        const std::span<Sample> box = *widest;
        const std::uint8_t key = channel(box[box.size() / 2].colour, which);
        // Sorted keys 3 3 5 5 5 9 give median key 5; the front differs, so the cut falls before
        // the first 5, giving {3 3} and {5 5 5 9}. For 5 5 5 9 the front equals the key, so the
        // cut falls at the first non-5: {5 5 5} and {9}.
        const auto cut =
            channel(box.front().colour, which) == key
                ? std::ranges::find_if(box, [&](const Sample& s) { return channel(s.colour, which) != key; })
                : std::ranges::find_if(box, [&](const Sample& s) { return channel(s.colour, which) == key; });
        const auto at = static_cast<std::size_t>(cut - box.begin());
        *widest = box.first(at);
        boxes.push_back(box.subspan(at));
    }

    IndexedImage image(canvas.width(), canvas.height());
    image.indices_.resize(samples.size());
    for (const std::span<Sample> box : boxes) {
        double r = 0, g = 0, b = 0;
        for (const Sample& s : box) {
            r += s.colour.r;
            g += s.colour.g;
            b += s.colour.b;
            // The index is the palette size before this box's entry is added, so it is this box's
            // entry number; it fits in a byte only while at most 256 boxes exist.
            image.indices_[s.pixel] = static_cast<std::uint8_t>(image.palette_.size());
        }
        const double n = static_cast<double>(box.size());
        // Each channel mean is rounded to the nearest whole value.
        const auto mean = [n](double sum) { return static_cast<std::uint8_t>(std::lround(sum / n)); };
        image.palette_.push_back({mean(r), mean(g), mean(b)});
    }
    return image;
}

Canvas IndexedImage::expand() const {
    Canvas canvas(width_, height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const Canvas::Rgb8& c = palette_[index(x, y)];
            canvas.at(x, y) = {static_cast<double>(c.r), static_cast<double>(c.g), static_cast<double>(c.b)};
        }
    return canvas;
}

} // namespace shrinkle::artwork

#pragma once

#include <QRect>

class QWidget;

namespace shrinkle::window {

/// Twips per screen pixel at 96 dots per inch: every place and size in the window is kept in twips.
inline constexpr int twipsPerPixel = 15;

constexpr int pixels(int twips) {
    return twips / twipsPerPixel;
}

/// Places `widget` at left, top (twips) in its parent's inner area, that is inside any border the
/// parent draws, and gives it width x height (twips).
void placeTwips(QWidget* widget, int left, int top, int width, int height);

} // namespace shrinkle::window

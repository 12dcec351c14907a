/*
 * Converts twip positions and sizes to whole pixels and places a widget relative to the top-left
 * of its parent's contents rectangle.
 */
#include "window/Twips.h"

#include <QWidget>

namespace shrinkle::window {

void placeTwips(QWidget* widget, int left, int top, int width, int height) {
    // A widget without a parent is placed from the origin.
    const QPoint origin =
        widget->parentWidget() ? widget->parentWidget()->contentsRect().topLeft() : QPoint();
    // pixels() truncates, so 1439 twips become 95 pixels, not 96.
    widget->setGeometry(
        QRect(origin + QPoint(pixels(left), pixels(top)), QSize(pixels(width), pixels(height))));
}

} // namespace shrinkle::window

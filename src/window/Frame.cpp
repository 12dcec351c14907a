#include "window/Frame.h"

#include <QMouseEvent>

namespace shrinkle::window {

Frame::Frame(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
}

void Frame::mouseMoveEvent(QMouseEvent* event) {
    // Moves over a control that does not track the mouse are passed on to the page; they are
    // still moves over that control.
    if (!childAt(event->position().toPoint()))
        emit mouseMoved();
}

} // namespace shrinkle::window

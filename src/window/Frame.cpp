/*
 * Turns each mouse move over the bare page into a mouseMoved signal.
 */
#include "window/Frame.h"

#include <QMouseEvent>

namespace shrinkle::window {

Frame::Frame(QWidget* parent) : QWidget(parent) {
    // Tracking makes moves arrive while no mouse button is pressed.
    setMouseTracking(true);
}

void Frame::mouseMoveEvent(QMouseEvent*) {
    emit mouseMoved();
}

} // namespace shrinkle::window

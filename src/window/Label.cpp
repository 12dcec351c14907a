/*
 * Shows a plain-text caption aligned to the top left, sizes itself when auto-size is on, and turns
 * mouse moves and left clicks finished inside it into signals.
 */
#include "window/Label.h"

#include <QMouseEvent>

namespace shrinkle::window {

Label::Label(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void Label::setCaption(const QString& caption) {
    setText(caption);
    // The caption is re-measured at once, so an auto-sized label follows its new text.
    applyAutoSize();
}

void Label::setAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    applyAutoSize();
}

void Label::setForeColor(const QColor& colour) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
}

QColor Label::foreColor() const {
    return palette().color(QPalette::WindowText);
}

void Label::applyAutoSize() {
    if (!autoSize_)
        return;
    if (wordWrap())
        resize(width(), heightForWidth(width()));
    else
        resize(sizeHint());
}

void Label::mouseMoveEvent(QMouseEvent* event) {
    // Accepted, so the move does not travel on to the parent Frame.
    event->accept();
    emit mouseMoved();
}

void Label::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing after dragging off the label sends no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace shrinkle::window

/*
 * Draws a picture over an optional fill colour inside an optional sunken border. With auto-size
 * on, the box takes the picture's size plus the border. It reports button presses, releases and
 * left clicks finished inside it as signals. The border is held as the contents margins, so each
 * setter that changes the picture, the border or auto-size re-runs the size step.
 */
#include "window/PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

namespace shrinkle::window {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    // Strong focus lets both Tab and a click give the box focus, so it can sit in the window's tab
    // chain.
    setFocusPolicy(Qt::StrongFocus);
}

void PictureBox::setPicture(const QPixmap& picture) {
    picture_ = picture;
    applyAutoSize();
    update();
}

void PictureBox::setAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    applyAutoSize();
}

void PictureBox::setBorderStyle(BorderStyle style) {
    borderStyle_ = style;
    const int border = style == BorderStyle::FixedSingle ? borderWidth : 0;
    // The margins are set before resizing so that the new size includes the border on every side.
    setContentsMargins(border, border, border, border);
    applyAutoSize();
    update();
}

void PictureBox::setBackColor(const QColor& colour) {
    backColor_ = colour;
    update();
}

void PictureBox::applyAutoSize() {
    // A null picture, such as a resource that failed to load, leaves the current size unchanged.
    if (!autoSize_ || picture_.isNull())
        return;
    const QMargins margins = contentsMargins();
    // The device-independent size divides out the pixel ratio, so a high-density pixmap keeps its
    // logical size.
    resize(picture_.deviceIndependentSize().toSize().grownBy(margins));
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect inner = contentsRect();
    if (backColor_.isValid())
        painter.fillRect(inner, backColor_);
    if (!picture_.isNull())
        painter.drawPixmap(inner.topLeft(), picture_);
    // The border is drawn last so that the picture never covers it.
    if (borderStyle_ != BorderStyle::FixedSingle)
        return;
    // The classic sunken edge: grey and black above and left, white and light grey below and right.
    const int right = width() - 1;
    const int bottom = height() - 1;
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(0, 0, right - 1, 0);
    painter.drawLine(0, 0, 0, bottom - 1);
    painter.setPen(Qt::black);
    painter.drawLine(1, 1, right - 2, 1);
    painter.drawLine(1, 1, 1, bottom - 2);
    painter.setPen(Qt::white);
    painter.drawLine(0, bottom, right, bottom);
    painter.drawLine(right, 0, right, bottom);
    painter.setPen(QColor(192, 192, 192));
    painter.drawLine(1, bottom - 1, right - 1, bottom - 1);
    painter.drawLine(right - 1, 1, right - 1, bottom - 1);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    // Sent for every button; the receiver tells the buttons apart.
    emit mouseDown(event->button());
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    emit mouseUp(event->button());
    // Completed only when the left button is released inside the box, and always after mouseUp.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace shrinkle::window

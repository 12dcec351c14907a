#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace shrinkle::window {

enum class BorderStyle {
    None = 0,
    /// Drawn as the sunken 3-D edge.
    FixedSingle = 1,
};

/// A picture in an optional sunken 3-D border. Auto-size makes the box exactly the picture plus
/// its border, so switching the border on moves the picture down and right by the border's width:
/// that is what makes a menu picture look pressed. Presses and releases of any mouse button are
/// reported; a click is a left press and release over the box.
class PictureBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int borderWidth = 2;

    explicit PictureBox(QWidget* parent);

    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }
    void setAutoSize(bool autoSize);
    void setBorderStyle(BorderStyle style);
    BorderStyle borderStyle() const { return borderStyle_; }
    /// Fills the inner area; without it only the picture is drawn.
    void setBackColor(const QColor& colour);

signals:
    void mouseDown(Qt::MouseButton button);
    void mouseUp(Qt::MouseButton button);
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyAutoSize();

    QPixmap picture_;
    QColor backColor_;
    BorderStyle borderStyle_ = BorderStyle::None;
    bool autoSize_ = false;
};

} // namespace shrinkle::window

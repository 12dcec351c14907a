#pragma once

#include <QLabel>

namespace shrinkle::window {

/// A caption drawn straight onto its parent (no background of its own). With auto-size the label
/// takes the size of its caption, or, with word wrap, keeps its width and takes the height of the
/// wrapped caption.
class Label : public QLabel {
    Q_OBJECT

public:
    explicit Label(QWidget* parent);

    void setCaption(const QString& caption);
    void setAutoSize(bool autoSize);
    void setForeColor(const QColor& colour);
    QColor foreColor() const;

signals:
    void clicked();
    /// Only sent when mouse tracking is on.
    void mouseMoved();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyAutoSize();

    bool autoSize_ = false;
};

} // namespace shrinkle::window

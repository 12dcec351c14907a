#pragma once

#include <QWidget>

namespace shrinkle::window {

/// A borderless page of controls. It reports mouse moves over itself, not over its controls.
class Frame : public QWidget {
    Q_OBJECT

public:
    explicit Frame(QWidget* parent);

signals:
    void mouseMoved();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

} // namespace shrinkle::window

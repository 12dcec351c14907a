#pragma once

#include <QWidget>

namespace shrinkle::window {

/// A borderless page of controls that reports the mouse moving over it. Moves over its controls
/// stay with them: a control that does not track the mouse is not passed them either.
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

#pragma once

#include <QCheckBox>

namespace shrinkle::window {

/// A check box with the values 0 unchecked, 1 checked and 2 grayed. The user's clicks only ever
/// check or uncheck it; the grayed state is set by the program.
class CheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit CheckBox(QWidget* parent);

    int value() const;
    void setValue(int value);

protected:
    void nextCheckState() override;
};

} // namespace shrinkle::window

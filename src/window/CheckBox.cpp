/*
 * Maps the three check states to the values 0, 1 and 2 and back, and makes a click only toggle
 * between checked and unchecked.
 */
#include "window/CheckBox.h"

namespace shrinkle::window {

CheckBox::CheckBox(QWidget* parent) : QCheckBox(parent) {}

int CheckBox::value() const {
    switch (checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    case Qt::Unchecked:
        break;
    }
    return 0;
}

void CheckBox::setValue(int value) {
    setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

// From the grayed state a click checks it.
void CheckBox::nextCheckState() {
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

} // namespace shrinkle::window

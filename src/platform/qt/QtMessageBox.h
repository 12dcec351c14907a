#pragma once

#include "platform/qt/MessageBox.h"

class QWidget;

namespace shrinkle::platform::qt {

/// Message boxes on QMessageBox, application modal, centred over `parent`.
class QtMessageBox : public MessageBox {
public:
    explicit QtMessageBox(QWidget* parent) : parent_(parent) {}

    void showCritical(const QString& text, const QString& title) override;

private:
    QWidget* parent_;
};

} // namespace shrinkle::platform::qt

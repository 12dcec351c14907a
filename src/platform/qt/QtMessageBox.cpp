/*
 * Shows a critical box with one OK button, modal to the whole application, and returns only once
 * it is closed.
 */
#include "platform/qt/QtMessageBox.h"

#include <QMessageBox>

namespace shrinkle::platform::qt {

void QtMessageBox::showCritical(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent_);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace shrinkle::platform::qt

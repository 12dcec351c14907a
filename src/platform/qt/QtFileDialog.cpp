#include "platform/qt/QtFileDialog.h"

#include <QApplication>

namespace shrinkle::platform::qt {

QtFileDialog::QtFileDialog(QWidget* parent) : dialog_(parent) {
    dialog_.setFileMode(QFileDialog::AnyFile);
    // The descriptions already name their patterns; Qt would show them a second time.
    dialog_.setOption(QFileDialog::HideNameFilterDetails);
    // Choosing an existing file asks nothing: only the crunch replaces it, and only when it succeeds.
    dialog_.setOption(QFileDialog::DontConfirmOverwrite);
}

QStringList QtFileDialog::nameFilters(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            // "*.*" means every file, as it does on Windows; to Qt it means a name with a dot.
            if (pattern == u"*.*")
                pattern = QStringLiteral("*");
        }
        filters.append(QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(u' ')));
    }
    return filters;
}

void QtFileDialog::setFilter(const QString& filter) {
    const QStringList filters = nameFilters(filter);
    dialog_.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog_.selectNameFilter(filters.first());
}

void QtFileDialog::showOpen() {
    show(QFileDialog::AcceptOpen);
}

void QtFileDialog::showSave() {
    show(QFileDialog::AcceptSave);
}

void QtFileDialog::show(QFileDialog::AcceptMode mode) {
    dialog_.setAcceptMode(mode);
    if (!fileName_.isEmpty())
        dialog_.selectFile(fileName_);
    const int result = dialog_.exec();
    // Enter accepts the dialog even while the name box's completion list shows, and that list is a
    // window of its own, which the dialog's closing leaves on the screen. Whatever popup is still
    // open belongs to the dialog: nothing else could open one while it was modal.
    while (QWidget* popup = QApplication::activePopupWidget())
        if (!popup->close())
            break;
    if (result == QDialog::Accepted && !dialog_.selectedFiles().isEmpty())
        fileName_ = dialog_.selectedFiles().first();
}

} // namespace shrinkle::platform::qt

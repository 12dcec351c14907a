#pragma once

#include "platform/qt/FileDialog.h"

#include <QFileDialog>
#include <QStringList>

namespace shrinkle::platform::qt {

/// The file dialog on QFileDialog. One QFileDialog serves both uses, so its folder and chosen
/// filter carry over too.
class QtFileDialog : public FileDialog {
public:
    explicit QtFileDialog(QWidget* parent);

    void setFilter(const QString& filter) override;
    void showOpen() override;
    void showSave() override;
    QString fileName() const override { return fileName_; }

    /// The "description|patterns|..." list as Qt name filters, "description (pattern pattern)";
    /// the pattern "*.*" becomes "*", so that it also takes names without a dot.
    static QStringList nameFilters(const QString& filter);

private:
    void show(QFileDialog::AcceptMode mode);

    QFileDialog dialog_;
    QString fileName_;
};

} // namespace shrinkle::platform::qt

#pragma once

#include "platform/qt/FileDialog.h"

#include <QList>

#include <optional>
#include <utility>

/// Stands in for the open-and-save dialog: each use takes the preset next file name as if the user
/// had chosen it, or, with none preset, acts as a cancelled dialog. Records every use.
class FakeFileDialog : public shrinkle::platform::qt::FileDialog {
public:
    struct Use {
        bool save;
        QString fileNameShown; ///< the file name the dialog came up with
    };

    void setNextFileName(const QString& name) { next_ = name; }

    void setFilter(const QString& filter) override { filter_ = filter; }
    void showOpen() override { use(false); }
    void showSave() override { use(true); }
    QString fileName() const override { return fileName_; }

    const QString& filter() const { return filter_; }
    const QList<Use>& uses() const { return uses_; }

private:
    void use(bool save) {
        uses_.append({save, fileName_});
        if (next_)
            fileName_ = *std::exchange(next_, std::nullopt);
    }

    std::optional<QString> next_;
    QString fileName_;
    QString filter_;
    QList<Use> uses_;
};

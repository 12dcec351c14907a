#pragma once

#include "FakeFileDialog.h"
#include "FakeMessageBox.h"
#include "FakeUrlOpener.h"

#include "app/SettingsStore.h"
#include "window/FormCruncher.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

/// Records every caption the window shows from now on.
class CaptionLog : public QObject {
public:
    explicit CaptionLog(QWidget& form) {
        connect(&form, &QWidget::windowTitleChanged, this,
                [this](const QString& caption) { captions.append(caption); });
    }
    QStringList captions;
};

/// A real main window with fake desktop services and its settings in a temporary folder, and ways
/// to reach its controls by name.
class WindowHarness {
public:
    WindowHarness() : WindowHarness(QString()) {}

    /// `settingsPath` empty: a fresh file in a temporary folder.
    explicit WindowHarness(const QString& settingsPath)
        : settingsPath_(settingsPath.isEmpty() ? folder_.filePath("config/Shrinkle/Shrinkle.conf")
                                               : settingsPath) {
        shrinkle::window::FormServices services;
        auto dialog = std::make_unique<FakeFileDialog>();
        auto box = std::make_unique<FakeMessageBox>();
        auto opener = std::make_unique<FakeUrlOpener>();
        dialog_ = dialog.get();
        box_ = box.get();
        opener_ = opener.get();
        services.fileDialog = std::move(dialog);
        services.messageBox = std::move(box);
        services.urlOpener = std::move(opener);
        services.endProcess = [this] {
            ++endCount_;
            if (onEnd)
                onEnd();
        };
        form_ = std::make_unique<shrinkle::window::FormCruncher>(store(), std::move(services));
    }

    shrinkle::window::FormCruncher& form() { return *form_; }
    FakeFileDialog& dialog() { return *dialog_; }
    FakeMessageBox& messageBox() { return *box_; }
    FakeUrlOpener& urlOpener() { return *opener_; }
    /// The window's settings file, for looking at what it holds.
    shrinkle::app::SettingsStore store() const {
        return shrinkle::app::SettingsStore(settingsPath_.toStdString());
    }
    /// How often the program would have ended by now.
    int endCount() const { return endCount_; }
    /// Runs when the program would end.
    std::function<void()> onEnd;

    /// The window on screen with the FILES page, reached the way a user would, without the start-up
    /// pause.
    void showFilesPage() {
        form_->show();
        QTest::mouseClick(child("pic_menu_0"), Qt::LeftButton);
    }

    template <typename T = QWidget> T* child(const QString& name) {
        T* found = form_->findChild<T*>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

private:
    QTemporaryDir folder_;
    QString settingsPath_;
    FakeFileDialog* dialog_;
    FakeMessageBox* box_;
    FakeUrlOpener* opener_;
    int endCount_ = 0;
    std::unique_ptr<shrinkle::window::FormCruncher> form_;
};

#pragma once

#include "FakeFileDialog.h"
#include "FakeMessageBox.h"

#include "window/FormCruncher.h"

#include <QTest>

#include <memory>

/// A real main window with fake desktop services, and ways to reach its controls by name.
class WindowHarness {
public:
    WindowHarness() {
        shrinkle::window::FormServices services;
        auto dialog = std::make_unique<FakeFileDialog>();
        auto box = std::make_unique<FakeMessageBox>();
        dialog_ = dialog.get();
        box_ = box.get();
        services.fileDialog = std::move(dialog);
        services.messageBox = std::move(box);
        services.endProcess = [this] {
            ++endCount_;
            if (onEnd)
                onEnd();
        };
        form_ = std::make_unique<shrinkle::window::FormCruncher>(std::move(services));
    }

    shrinkle::window::FormCruncher& form() { return *form_; }
    FakeFileDialog& dialog() { return *dialog_; }
    FakeMessageBox& messageBox() { return *box_; }
    /// How often the program would have ended by now.
    int endCount() const { return endCount_; }
    /// Runs when the program would end.
    std::function<void()> onEnd;

    template <typename T = QWidget> T* child(const QString& name) {
        T* found = form_->findChild<T*>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

private:
    FakeFileDialog* dialog_;
    FakeMessageBox* box_;
    int endCount_ = 0;
    std::unique_ptr<shrinkle::window::FormCruncher> form_;
};

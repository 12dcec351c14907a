#pragma once

#include "platform/qt/MessageBox.h"

#include <QList>

#include <functional>

/// Stands in for the message boxes: records each box and returns at once, as if OK was pressed.
class FakeMessageBox : public shrinkle::platform::qt::MessageBox {
public:
    struct Shown {
        QString text;
        QString title;
    };

    /// Runs while the box would be on screen, to look at the window at that moment.
    std::function<void()> whileShown;

    void showCritical(const QString& text, const QString& title) override {
        shown_.append({text, title});
        if (whileShown)
            whileShown();
    }

    const QList<Shown>& shown() const { return shown_; }

private:
    QList<Shown> shown_;
};

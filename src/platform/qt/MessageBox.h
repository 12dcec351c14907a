#pragma once

#include <QString>

namespace shrinkle::platform::qt {

/// Message boxes that stop the program until the user has read them.
class MessageBox {
public:
    virtual ~MessageBox() = default;

    /// A modal box with the critical-stop icon and one OK button; returns when it is closed.
    virtual void showCritical(const QString& text, const QString& title) = 0;
};

} // namespace shrinkle::platform::qt

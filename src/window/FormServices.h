#pragma once

#include "platform/qt/FileDialog.h"
#include "platform/qt/MessageBox.h"
#include "platform/qt/UrlOpener.h"

#include <functional>
#include <memory>

namespace shrinkle::window {

/// What the main window asks of its desktop. Any service left empty is the desktop's own; tests
/// fill them with fakes.
struct FormServices {
    /// The window's one open-and-save dialog, `CommonDialog1`.
    std::unique_ptr<platform::qt::FileDialog> fileDialog;
    std::unique_ptr<platform::qt::MessageBox> messageBox;
    /// Opens the link labels' targets.
    std::unique_ptr<platform::qt::UrlOpener> urlOpener;
    /// Ends the process at once, running no further code of the program.
    std::function<void()> endProcess;
};

} // namespace shrinkle::window

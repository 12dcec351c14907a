#pragma once

#include <QString>

namespace shrinkle::platform::qt {
class UrlOpener;
}

/// The program's shared routines, apart from any one window.
namespace shrinkle::window::Module1 {

/// Hands `target` (a web address or a "mailto:" address) to the user's default program for it.
/// True when the desktop took the request; nothing is shown either way. Only a pass-through to
/// `shell`, kept as the one routine through which both link groups open their targets.
bool myShellOpen(platform::qt::UrlOpener& shell, const QString& target);

} // namespace shrinkle::window::Module1

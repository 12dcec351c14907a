/*
 * Passes a link target to the URL opener and returns whether it took the request.
 */
#include "window/Module1.h"

#include "platform/qt/UrlOpener.h"

namespace shrinkle::window::Module1 {

bool myShellOpen(platform::qt::UrlOpener& shell, const QString& target) {
    return shell.openUrl(target);
}

} // namespace shrinkle::window::Module1

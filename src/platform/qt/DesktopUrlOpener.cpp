/*
 * Parses the text as a QUrl and hands it to QDesktopServices, returning its answer.
 */
#include "platform/qt/DesktopUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace shrinkle::platform::qt {

bool DesktopUrlOpener::openUrl(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}

} // namespace shrinkle::platform::qt

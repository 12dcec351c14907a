#pragma once

#include "platform/qt/UrlOpener.h"

namespace shrinkle::platform::qt {

/// Opens URLs through QDesktopServices.
class DesktopUrlOpener : public UrlOpener {
public:
    bool openUrl(const QString& url) override;
};

} // namespace shrinkle::platform::qt

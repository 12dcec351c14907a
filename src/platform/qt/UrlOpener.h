#pragma once

#include <QString>

namespace shrinkle::platform::qt {

/// Hands a URL (web page, file, "mailto:") to the user's default program for it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    /// True when the desktop accepted the request; nothing is shown either way.
    virtual bool openUrl(const QString& url) = 0;
};

} // namespace shrinkle::platform::qt

#pragma once

#include "platform/qt/UrlOpener.h"

#include <QStringList>

/// Stands in for the desktop's URL handling: records each URL and opens nothing.
class FakeUrlOpener : public shrinkle::platform::qt::UrlOpener {
public:
    bool openUrl(const QString& url) override {
        opened_.append(url);
        return true;
    }

    const QStringList& opened() const { return opened_; }

private:
    QStringList opened_;
};

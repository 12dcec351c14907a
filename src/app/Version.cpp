/*
 * Builds the program's "v" major.minor.revision text from the platform's version record and
 * captions from namePrefix, that text and a status, re-reading the record on every call.
 */
#include "app/Version.h"

namespace shrinkle::app {

std::string versionText(const platform::VersionRecord& record) {
    std::string text = "v";
    text += std::to_string(record.major);
    text += '.';
    text += std::to_string(record.minor);
    text += '.';
    text += std::to_string(record.revision);
    return text;
}

std::string myVersion() {
    return versionText(platform::programVersion());
}

std::string plainTitle() {
    return std::string(namePrefix) + myVersion();
}

std::string statusTitle(std::string_view status) {
    std::string title = plainTitle();
    // The space is added even when status is empty, so statusTitle("") ends in a trailing space.
    title += ' ';
    title += status;
    return title;
}

} // namespace shrinkle::app

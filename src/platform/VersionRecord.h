#pragma once

#include "VersionNumbers.h"

namespace shrinkle::platform {

/// The program's four-field version record (major.minor.build.revision).
struct VersionRecord {
    int major;
    int minor;
    int build;
    int revision;
};

/// The record this program was built with.
constexpr VersionRecord programVersion() {
    return {SHRINKLE_VERSION_MAJOR, SHRINKLE_VERSION_MINOR, SHRINKLE_VERSION_BUILD,
            SHRINKLE_VERSION_REVISION};
}

} // namespace shrinkle::platform

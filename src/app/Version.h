#pragma once

#include "platform/VersionRecord.h"

#include <string>
#include <string_view>

namespace shrinkle::app {

/// The fixed start of every caption with the program's name; not read from the version record.
inline constexpr std::string_view namePrefix = "Shrinkle ";

/// "v" major "." minor "." revision, from the first, second and fourth fields of `record`.
std::string versionText(const platform::VersionRecord& record);

/// The version text of this program, built afresh on every call.
std::string myVersion();

/// "Shrinkle " + version text.
std::string plainTitle();

/// Plain title, one space, then the status text (which may be empty).
std::string statusTitle(std::string_view status);

} // namespace shrinkle::app

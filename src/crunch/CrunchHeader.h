#pragma once

#include <string>
#include <string_view>

namespace shrinkle::crunch {

/// The bytes that open a crunched file: nothing for an empty comment, else
/// "<!-- " comment " -->" CR LF CR LF. The comment is written as it is, unescaped.
std::string crunchHeader(std::string_view comment);

} // namespace shrinkle::crunch

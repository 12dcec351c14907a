#pragma once

#include <string>

namespace shrinkle::app {

/// The comment a first run starts with. The LF stands before the CR.
inline const std::string stockComment = "HTML compressed with Shrinkle\n\rAre you planning to steal my code?";

/// The options and comment remembered for the user.
struct Settings {
    int lineBreakOption = 1; ///< check-box state of "Convert linefeed/carriage return"
    int tabOption = 1;       ///< check-box state of "Convert tabs to spaces"
    std::string comment = stockComment;
};

} // namespace shrinkle::app

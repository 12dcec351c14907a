#pragma once

#include <string>

namespace shrinkle::app {

/// The comment a first run starts with. The LF stands before the CR.
inline const std::string stockComment = "HTML compressed with Shrinkle\n\rAre you planning to steal my code?";

/// A check box's state: 0 unchecked, 1 checked, 2 grayed. An option is on only when checked.
constexpr bool isOn(int checkState) {
    return checkState == 1;
}

/// The options and comment remembered for the user.
struct Settings {
    int lineBreakOption = 1; ///< check-box state of "Convert linefeed/carriage return"
    int tabOption = 1;       ///< check-box state of "Convert tabs to spaces"
    std::string comment = stockComment;
};

} // namespace shrinkle::app

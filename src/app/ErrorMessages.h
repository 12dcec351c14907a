#pragma once

#include <string>

namespace shrinkle::app {

/// The text shown for a failure's error number: the fixed table, or "Error number: N".
std::string errorMessage(int number);

} // namespace shrinkle::app

#pragma once

#include <string>

namespace shrinkle::crunch {

/// The text shown for a failure's error number: the fixed table, or "Error number: N".
std::string errorMessage(int number);

} // namespace shrinkle::crunch

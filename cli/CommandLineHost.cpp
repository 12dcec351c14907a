/*
 * Keeps a critical error's message for main() to print; drops the title.
 */
#include "CommandLineHost.h"

namespace shrinkle::cli {

void CommandLineHost::showCriticalError(const std::string& message, const std::string&) {
    error_ = message;
}

} // namespace shrinkle::cli

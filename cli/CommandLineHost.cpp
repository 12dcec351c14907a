#include "CommandLineHost.h"

#include "app/Version.h"

namespace shrinkle::cli {

std::string CommandLineHost::plainTitle() {
    return app::plainTitle();
}

void CommandLineHost::showCriticalError(const std::string& message, const std::string&) {
    error_ = message;
}

} // namespace shrinkle::cli

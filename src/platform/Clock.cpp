/*
 * Turns steady_clock's time since its epoch into fractional seconds as a double.
 */
#include "platform/Clock.h"

#include <chrono>

namespace shrinkle::platform {

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace shrinkle::platform

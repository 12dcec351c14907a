#pragma once

namespace shrinkle::platform {

/// Seconds on a monotonic clock: only differences mean anything, and they never jump at midnight
/// or when the wall clock is set.
double monotonicSeconds();

} // namespace shrinkle::platform

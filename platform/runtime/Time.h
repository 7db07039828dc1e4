#pragma once

#include <limits>

namespace Selto {

/// A span of time, in seconds.
using Duration = double;
/// A moment, in seconds on the monotonic clock.
using Time = double;

/// As a deadline: off.
inline constexpr Time never = std::numeric_limits<Time>::infinity();

}  // namespace Selto

namespace Vek {

namespace System {

/// Positive, and strictly later at every reading, so that readings also put events in order.
Selto::Time currentTime();

}  // namespace System

/// While one exists, time moves only when it is told to. For tests and simulations; there can be one at a time.
class SteppedClock {
 public:
  SteppedClock();
  SteppedClock(const SteppedClock&) = delete;
  ~SteppedClock();

  static bool inUse();
  /// Runs nothing, so it may be called from anywhere, a hardware call included.
  static void advance(Selto::Duration duration);
};

}  // namespace Vek

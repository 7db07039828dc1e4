#include "platform/runtime/Time.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/runtime/Assert.h"

namespace Vek {
namespace {

Selto::Time lastReading = 0;
bool stepped = false;
/// What the real clock is shifted by, so that time goes on from where a stepped clock has left it.
Selto::Duration realClockOffset = 0;

Selto::Time realTime() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() + realClockOffset;
}

}  // namespace

Selto::Time System::currentTime() {
  const Selto::Time earliest = std::nextafter(lastReading, Selto::never);
  return lastReading = stepped ? earliest : std::max(earliest, realTime());
}

SteppedClock::SteppedClock() {
  VEK_ASSERT(!stepped);
  System::currentTime();
  stepped = true;
}

SteppedClock::~SteppedClock() {
  stepped = false;
  realClockOffset += lastReading - realTime();
}

bool SteppedClock::inUse() { return stepped; }

void SteppedClock::advance(Selto::Duration duration) {
  VEK_ASSERT(stepped && duration >= 0 && std::isfinite(duration));
  lastReading += duration;
}

}  // namespace Vek

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/runtime/Time.h"

namespace Vek {

/// The process's one event loop. An agent either calls `run`, or calls `runDue` from a loop of its own and sleeps
/// until `nextDeadline`.
namespace EventLoop {

/// One pass: fires the alarms that are due now, earliest first. What they arm waits for the next pass, so no alarm can
/// starve another.
void runDue();

/// Selto::never when nothing is armed.
Selto::Time nextDeadline();

/// Runs passes until nothing is due, and says whether it got there. Work that polls never does, hence the limit.
bool runUntilIdle(size_t maxPasses = 100'000);

/// Runs for a while, sleeping between deadlines. A stepped clock jumps from one deadline to the next instead.
void runFor(Selto::Duration duration);

/// Runs until `stop` is called or nothing is armed any more.
void run();
void stop();

}  // namespace EventLoop

/// A one-shot callback from the event loop. It may be armed, stopped or destroyed anywhere, also in its own callback.
/// State machines use Vek::Timer, which follows their switches.
class Alarm {
 public:
  explicit Alarm(std::function<void()> callback) : callback_(std::move(callback)) {}
  Alarm(const Alarm&) = delete;
  ~Alarm() { deadlineIs(Selto::never); }

  /// Selto::never when it is off, as it is again once it has fired.
  Selto::Time deadline() const { return deadline_; }
  /// Never fires inside this call, even for a time that has passed.
  void deadlineIs(Selto::Time deadline);

 private:
  friend void EventLoop::runDue();

  const std::function<void()> callback_;
  Selto::Time deadline_ = Selto::never;
  uint64_t ticket_ = 0;
};

}  // namespace Vek

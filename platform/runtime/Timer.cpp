/*
 * Keeps the deadline apart from the alarm, so that one passing while the owner does not listen is
 * not lost.
 */
#include "platform/runtime/Timer.h"

namespace Vek {

Timer::Timer(Reactor& owner, std::function<void()> handler) : Follower(owner), handler_(std::move(handler)) {}

void Timer::timeMinIs(Selto::Time deadline) {
  timeMin_ = deadline;
  alarm_.deadlineIs(deadline);
}

void Timer::fire() {
  if (!owner().listening()) return;
  // Cleared before the handler runs, which may set a new deadline.
  timeMin_ = Selto::never;
  const Selto::Ptr<Reactor> keepAlive(&owner());
  const auto handler = handler_;  // it may destroy the timer
  handler();
}

}  // namespace Vek

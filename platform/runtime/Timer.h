#pragma once

#include <functional>
#include <memory>

#include "platform/runtime/EventLoop.h"
#include "platform/runtime/Reactor.h"

namespace Vek {

/// A reactor's one-shot clock notifiee, off at first:
///
///   Vek::Timer sweeperClock_{*this, &ServicePolicySm::handleSweeperClock};
///
/// It may be armed, stopped or destroyed in its own handler. A deadline that passes while the reactor does not listen
/// is kept, and fires once it listens again.
class Timer final : private Reactor::Follower {
 public:
  Timer(Reactor& owner, std::function<void()> handler);
  template <class Owner, class Self>
  Timer(Owner& owner, void (Self::*handler)()) : Timer(owner, [&owner, handler] { (owner.*handler)(); }) {}

  /// The absolute deadline; Selto::never while it is off, and once it has fired.
  Selto::Time timeMin() const { return timeMin_; }
  void timeMinIs(Selto::Time deadline);

  bool armed() const { return timeMin_ != Selto::never; }
  /// With no delay, it fires on the next pass of the loop.
  void arm(Selto::Duration delay = 0) { timeMinIs(System::currentTime() + delay); }
  void stop() { timeMinIs(Selto::never); }

 private:
  void fire();
  void followActive(bool) override { alarm_.deadlineIs(timeMin_); }
  void followZombie(bool) override { alarm_.deadlineIs(timeMin_); }

  const std::function<void()> handler_;
  Selto::Time timeMin_ = Selto::never;
  Alarm alarm_{[this] { fire(); }};
};

}  // namespace Vek

namespace Kesh {

/// An agent's source of long, numerous timers. The event loop handles any number of them well, so the wheel's timers
/// are the loop's own.
class TimerWheel : public Selto::Node {
 public:
  template <class Owner, class Handler>
  std::unique_ptr<Vek::Timer> createTimer(Owner& owner, Handler handler) const {
    return std::make_unique<Vek::Timer>(owner, std::move(handler));
  }
};

}  // namespace Kesh

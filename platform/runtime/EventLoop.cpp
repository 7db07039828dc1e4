#include "platform/runtime/EventLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <thread>
#include <utility>

#include "platform/runtime/Assert.h"

namespace Vek {
namespace {

/// Alarms by deadline, and for equal deadlines in the order in which they were armed.
using Agenda = std::map<std::pair<Selto::Time, uint64_t>, Alarm*>;

struct Loop {
  Agenda waiting;
  Agenda thisPass;
  uint64_t tickets = 0;
  bool stopped = false;
};

// Never destroyed, for the sake of static alarms.
Loop& loop() {
  static auto& instance = *new Loop;
  return instance;
}

Agenda::iterator firstAfter(Selto::Time time) {
  return loop().waiting.upper_bound({time, std::numeric_limits<uint64_t>::max()});
}

/// Runs what is due, and then lets time pass up to the next deadline, but not beyond `limit`.
void runAndWait(Selto::Time limit) {
  if (!SteppedClock::inUse()) {
    EventLoop::runDue();
    const Selto::Time next = std::min(EventLoop::nextDeadline(), limit);
    if (loop().stopped || next == Selto::never) return;
    return std::this_thread::sleep_for(std::chrono::duration<double>(next - System::currentTime()));
  }

  // Work that polls would hold a stepped clock still, so it gets a few passes and time moves on regardless.
  EventLoop::runUntilIdle(100);
  const Selto::Time now = System::currentTime();
  const auto future = firstAfter(now);
  const Selto::Time next = future == loop().waiting.end() ? limit : std::min(future->first.first, limit);
  if (!loop().stopped && next > now && next != Selto::never) SteppedClock::advance(next - now);
}

}  // namespace

void Alarm::deadlineIs(Selto::Time deadline) {
  VEK_ASSERT(!std::isnan(deadline));
  if (deadline_ != Selto::never && !loop().waiting.erase({deadline_, ticket_})) {
    loop().thisPass.erase({deadline_, ticket_});
  }
  deadline_ = deadline;
  if (deadline == Selto::never) return;
  ticket_ = ++loop().tickets;
  loop().waiting.emplace(std::pair(deadline, ticket_), this);
}

void EventLoop::runDue() {
  Agenda& waiting = loop().waiting;
  Agenda& thisPass = loop().thisPass;
  for (const auto later = firstAfter(System::currentTime()); waiting.begin() != later;) {
    thisPass.insert(thisPass.end(), waiting.extract(waiting.begin()));
  }
  while (!thisPass.empty()) {
    Alarm* alarm = thisPass.extract(thisPass.begin()).mapped();
    alarm->deadline_ = Selto::never;
    const auto callback = alarm->callback_;  // it may destroy the alarm
    callback();
  }
}

Selto::Time EventLoop::nextDeadline() {
  return loop().waiting.empty() ? Selto::never : loop().waiting.begin()->first.first;
}

bool EventLoop::runUntilIdle(size_t maxPasses) {
  for (size_t passes = 0; nextDeadline() <= System::currentTime(); ++passes) {
    if (passes == maxPasses) return false;
    runDue();
  }
  return true;
}

void EventLoop::runFor(Selto::Duration duration) {
  const Selto::Time end = System::currentTime() + duration;
  loop().stopped = false;
  while (!loop().stopped && System::currentTime() < end) runAndWait(end);
  if (!loop().stopped && SteppedClock::inUse()) runUntilIdle(100);
}

void EventLoop::run() {
  loop().stopped = false;
  while (!loop().stopped && nextDeadline() != Selto::never) runAndWait(Selto::never);
}

void EventLoop::stop() { loop().stopped = true; }

}  // namespace Vek

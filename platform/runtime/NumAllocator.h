#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>

#include "platform/runtime/Timer.h"

namespace Vek {

/// The event loop's clock, for those who are handed theirs.
class Clock : public Selto::Node {
 public:
  Selto::Time now() const { return System::currentTime(); }
};

}  // namespace Vek

namespace Kesh {

class NumAllocatorConfig : public Selto::Node {
 public:
  NumAllocatorConfig(uint32_t first, uint32_t last, Selto::Duration holdDownTime = 0)
      : first_(first), last_(last), holdDownTime_(holdDownTime) {}

  /// Both are handed out.
  SELTO_FIXED(first, uint32_t);
  SELTO_FIXED(last, uint32_t);
  SELTO_FIXED(holdDownTime, Selto::Duration);
};

class NumAllocatorStatus : public Selto::Node {
 public:
  /// Every number is in use or held down.
  SELTO_VALUE(exhausted, Selto::unnumbered, bool);
};

/// Numbers that wait for their time, in the order in which they came.
class TimedNumberPool {
 public:
  bool isEmpty() const { return entries_.empty(); }
  /// Requires that it is not empty.
  uint32_t getEarliest() const { return entries_.front().number; }
  /// Selto::never when it is empty.
  Selto::Time earliestDue() const { return isEmpty() ? Selto::never : entries_.front().due; }

  void add(uint32_t number, Selto::Time due) { entries_.push_back({number, due}); }
  /// Says whether it was there.
  bool remove(uint32_t number);

 private:
  struct Entry {
    uint32_t number;
    Selto::Time due;
  };

  std::deque<Entry> entries_;
};

/// Hands out the numbers of a range, lowest first. A released number is held down for a while before it is free again,
/// so that those who still remember its old meaning can catch up.
class NumAllocator : public Vek::Reactor {
 public:
  NumAllocator(Selto::Ptr<const NumAllocatorConfig> config, Selto::Ptr<NumAllocatorStatus> status,
               Selto::Ptr<const Vek::Clock> clock);

  bool builtFrom(const Selto::Ptr<const NumAllocatorConfig>& config, const Selto::Ptr<NumAllocatorStatus>& status,
                 const Selto::Ptr<const Vek::Clock>& clock) const {
    return config == config_ && status == status_ && clock == clock_;
  }

  SELTO_FIXED(config, Selto::Ptr<const NumAllocatorConfig>);
  SELTO_FIXED(status, Selto::Ptr<NumAllocatorStatus>);
  SELTO_FIXED(clock, Selto::Ptr<const Vek::Clock>);
  const TimedNumberPool& holdDownPool() const { return holdDownPool_; }

  /// Nothing when no number is free.
  std::optional<uint32_t> getNumber();
  /// Ignores a number that is not in use.
  void releaseNumber(uint32_t number);
  /// Ends the number's hold-down at once. Ignores one that is not held down.
  void freeNumberInHoldDownPool(uint32_t number);

 private:
  bool exhausted() const { return freed_.empty() && firstUntouched_ > config_->last(); }
  void endDueHoldDowns();

  uint64_t firstUntouched_;
  std::set<uint32_t> inUse_;
  std::set<uint32_t> freed_;
  TimedNumberPool holdDownPool_;
  Vek::Timer holdDownTimer_{*this, &NumAllocator::endDueHoldDowns};
};

}  // namespace Kesh

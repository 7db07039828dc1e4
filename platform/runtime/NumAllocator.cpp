/*
 * Hands out the lowest free number and queues released ones in a hold-down pool, which a timer
 * empties as they fall due. The exhausted status is updated wherever numbers are taken or freed.
 */
#include "platform/runtime/NumAllocator.h"

#include <algorithm>

namespace Kesh {

bool TimedNumberPool::remove(uint32_t number) {
  const auto entry = std::ranges::find(entries_, number, &Entry::number);
  if (entry == entries_.end()) return false;
  entries_.erase(entry);
  return true;
}

NumAllocator::NumAllocator(Selto::Ptr<const NumAllocatorConfig> config, Selto::Ptr<NumAllocatorStatus> status,
                           Selto::Ptr<const Vek::Clock> clock)
    : config_(std::move(config)),
      status_(std::move(status)),
      clock_(std::move(clock)),
      firstUntouched_(config_->first()) {
  status_->exhaustedIs(exhausted());
}

std::optional<uint32_t> NumAllocator::getNumber() {
  if (exhausted()) return std::nullopt;
  // Freed numbers are all below firstUntouched_, so the smallest of them is the lowest free. The
  // 64-bit counter can pass a last of 4294967295.
  const uint32_t number =
      freed_.empty() ? static_cast<uint32_t>(firstUntouched_++) : freed_.extract(freed_.begin()).value();
  inUse_.insert(number);
  status_->exhaustedIs(exhausted());
  return number;
}

void NumAllocator::releaseNumber(uint32_t number) {
  if (inUse_.erase(number) == 0) return;
  holdDownPool_.add(number, clock_->now() + config_->holdDownTime());
  // With a hold-down time of 0 the number is due at once and freed here.
  endDueHoldDowns();
}

void NumAllocator::freeNumberInHoldDownPool(uint32_t number) {
  if (!holdDownPool_.remove(number)) return;
  freed_.insert(number);
  status_->exhaustedIs(false);
}

void NumAllocator::endDueHoldDowns() {
  while (holdDownPool_.earliestDue() <= clock_->now()) freeNumberInHoldDownPool(holdDownPool_.getEarliest());
  holdDownTimer_.timeMinIs(holdDownPool_.earliestDue());
}

}  // namespace Kesh

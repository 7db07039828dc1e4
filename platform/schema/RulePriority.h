#pragma once

#include <cstdint>
#include <limits>

#include "platform/runtime/Value.h"

namespace PolicyMap {

/// A rule's place in its policy, from 0. A lower number is an earlier rule, which has the higher hardware priority.
/// The default means no priority, and orders before all others.
struct RulePriority {
  int32_t value = -1;

  static constexpr RulePriority max() { return {std::numeric_limits<int32_t>::max()}; }

  /// These wrap.
  RulePriority operator+(uint32_t count) const { return {static_cast<int32_t>(value + count)}; }
  RulePriority operator-(uint32_t count) const { return {static_cast<int32_t>(value - count)}; }
  RulePriority& operator++() { return *this = *this + 1; }

  Selto::String stringValue() const { return Selto::format("{}", value); }

  SELTO_FIELDS(RulePriority, value);
};

}  // namespace PolicyMap

#pragma once

#include "platform/schema/RulePriority.h"

namespace PolicyMap {

/// Both ends are inclusive. The default is the unset range, whose length is 1 all the same.
struct RulePriorityRange {
  RulePriority start{};
  RulePriority end{};

  uint32_t length() const { return static_cast<uint32_t>(end.value) + 1 - static_cast<uint32_t>(start.value); }

  SELTO_FIELDS(RulePriorityRange, start, end);
};

}  // namespace PolicyMap

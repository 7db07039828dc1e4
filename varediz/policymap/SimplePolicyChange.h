#pragma once

#include "platform/runtime/Node.h"

namespace PolicyMap {

class RulePriorityData;

/// Whether the two lists hold the same rules, with the same actions, at the same priorities. A null list never does.
bool isSamePolicy(const Selto::Ptr<const RulePriorityData>& oldRules,
                  const Selto::Ptr<const RulePriorityData>& newRules);

/// Whether a change only adds rules or only removes them, and so suits a helper with `conditionalInPlaceUpdate`.
///
/// Each rule of the shorter list must be found in the longer one, with the same text and equal actions, and no earlier
/// than the rule before it. A null list never qualifies.
bool isSimplePolicyChange(const Selto::Ptr<const RulePriorityData>& oldRules,
                          const Selto::Ptr<const RulePriorityData>& newRules);

}  // namespace PolicyMap

/*
 * Reduces the interfaces' progress to a minimum and a maximum priority, then places a class's
 * range against the two. With interfaces at 20 and 50, a class at 10 to 20 is installed, 30 to 40
 * partly installed, and 60 to 70 not installed.
 */
#include "varediz/types/InstalledPriorities.h"

#include <algorithm>

#include "platform/runtime/Trace.h"
#include "varediz/types/RulePriorityData.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

void InstalledPriorities::visit(RulePriority lastInstalled) {
  VEK_TRACE(8, "InstalledPriorities({})::visit({})", *this, lastInstalled);
  lastPriorityOnAllIntfs = std::min(lastPriorityOnAllIntfs, lastInstalled);
  lastPriorityOnSomeIntfs = std::max(lastPriorityOnSomeIntfs, lastInstalled);
}

void InstalledPriorities::finish() {
  // With no interface visited the minimum still has its starting value, under which every class
  // with a range would count as installed.
  if (lastPriorityOnAllIntfs == RulePriority::max()) lastPriorityOnAllIntfs = {};
  VEK_ASSERT_AS(lastPriorityOnAllIntfs <= lastPriorityOnSomeIntfs,
                "lastPriorityOnAllIntfs() <= lastPriorityOnSomeIntfs()",
                "last priority installed on all intfs {}last priority installed on some intfs {}",
                lastPriorityOnAllIntfs, lastPriorityOnSomeIntfs);
}

ClassState InstalledPriorities::classState(const Selto::Ptr<const RulePriorityData>& data,
                                           const Selto::String& className) const {
  const RulePriorityRange* range = data ? data->classPriorityRange().find(className) : nullptr;
  if (!range) return ClassState::unknown;
  // The end is tested here but the start below, so a range that straddles the minimum is partly
  // installed.
  if (range->end <= lastPriorityOnAllIntfs) return ClassState::installed;
  return range->start <= lastPriorityOnSomeIntfs ? ClassState::partlyInstalled : ClassState::notInstalled;
}

}  // namespace PolicyMap

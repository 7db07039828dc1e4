/*
 * Answers the two calls that need a computed result, from their arguments and `hitsEvery` alone.
 */
#include "bench/CountingHelper.h"

namespace Bench {

using namespace PolicyMap;

ProgramResult CountingHelper::tryMoveRules(RulePriorityRange newRange, RulePriorityRange oldRange,
                                           const MutablePolicyPtr&, ClassMapMatchOption) {
  note(Operation::tryMoveRules);
  using enum HwPriorityShift;
  // A start that falls from 5 to 3 reports shiftHigherHwPriority, and one that rises
  // shiftLowerHwPriority.
  if (newRange.start == oldRange.start) return {.shift = shiftNone};
  return {.shift = newRange.start < oldRange.start ? shiftHigherHwPriority : shiftLowerHwPriority};
}

QosLib::ColoredCounters CountingHelper::getCountForRule(const AclRuleKey& key, const PolicyPtr&, const ClassPtr&) {
  note(Operation::getCountForRule);
  QosLib::ColoredCounters counts;
  // Testing for 0 first keeps the modulo from dividing by zero.
  if (hitsEvery != 0 && key.seq % hitsEvery == 0) {
    counts.pktHits = 1;
    counts.byteHits = 64;
  }
  return counts;
}

}  // namespace Bench

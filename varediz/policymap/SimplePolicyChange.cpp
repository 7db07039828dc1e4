/*
 * Compares two prioritized rule lists to tell whether a policy is unchanged, or changed only by
 * additions or only by removals. Both checks walk the lists in priority order and share one test
 * of rule equality, which looks at text and actions. They only read the lists and keep no state.
 */
#include "varediz/policymap/SimplePolicyChange.h"

#include "platform/schema/PolicyAction.h"
#include "varediz/types/RulePriorityData.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

namespace {

// Class names serve only to find the actions, so a rule whose class was renamed can still be the
// same.
bool sameRule(const RulePriorityData& listA, const RuleSet& a, const RulePriorityData& listB, const RuleSet& b) {
  if (a.ruleString() != b.ruleString()) return false;
  const auto actionsA = listA.classAction({a.className()});
  const auto actionsB = listB.classAction({b.className()});
  // Two absent actions are equal, one absent is a difference, and separate objects are compared by
  // content.
  return actionsA == actionsB || (actionsA && actionsB && actionsA->equalTo(*actionsB));
}

}  // namespace

bool isSamePolicy(const Selto::Ptr<const RulePriorityData>& oldRules,
                  const Selto::Ptr<const RulePriorityData>& newRules) {
  if (!oldRules || !newRules || oldRules->rule().size() != newRules->rule().size()) return false;
  // The sizes are equal by now, so this iterator cannot run past the end during the walk.
  auto other = newRules->rule().entries().begin();
  for (const auto& [priority, rule] : oldRules->rule().entries()) {
    if (other->first != priority || !sameRule(*oldRules, *rule, *newRules, *other->second)) return false;
    ++other;
  }
  return true;
}

bool isSimplePolicyChange(const Selto::Ptr<const RulePriorityData>& oldRules,
                          const Selto::Ptr<const RulePriorityData>& newRules) {
  if (!oldRules || !newRules) return false;

  const bool grows = oldRules->rule().size() <= newRules->rule().size();
  POLICY_TRACE_AND_RECORD(4, "{}", grows ? "Verify no deletes and inversion" : "Verify no adds and inversion");
  const RulePriorityData& shorter = grows ? *oldRules : *newRules;
  const RulePriorityData& longer = grows ? *newRules : *oldRules;
  VEK_ASSERT_AS(shorter.rule().size() <= longer.rule().size(), "policyA->rules() <= policyB->rules()");

  // The position never goes back, which is how an inversion is found: with A, B against B, A, the
  // search for A stops at the second entry and B is not found from there. Priorities may differ.
  auto position = longer.rule().entries().begin();
  const auto end = longer.rule().entries().end();
  for (const auto& [priority, rule] : shorter.rule().entries()) {
    while (position != end && !sameRule(shorter, *rule, longer, *position->second)) ++position;
    if (position == end) {
      POLICY_TRACE_AND_RECORD(4, "Unable to find '{}'@{}", rule->ruleString(), priority);
      return false;
    }
  }
  POLICY_TRACE_AND_RECORD(4, "Requirements for conditional in-place update satisfied");
  return true;
}

}  // namespace PolicyMap

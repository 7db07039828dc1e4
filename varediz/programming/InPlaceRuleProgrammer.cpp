/*
 * Queues one stretch for each new rule, so that the inherited run decides rule by rule what to
 * move and what to add.
 */
#include "varediz/programming/InPlaceRuleProgrammer.h"

#include "platform/runtime/Trace.h"
#include "varediz/types/RuleSet.h"

VEK_TRACE_FACILITY("PolicyProgrammer");

namespace PolicyMap {

Selto::Ptr<InPlaceRuleProgrammer> inPlaceRuleProgrammerFactory(
    const Selto::Ptr<PolicyMapGlobalData>& globalCommonData, const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
    const Selto::Ptr<RulePriorityData>& oldRules, const Selto::Ptr<RulePriorityData>& newRules,
    ClassMapMatchOption option, const ProgrammedPolicy& policyMapSm) {
  return Selto::make<InPlaceRuleProgrammer>(globalCommonData, policyCommonData, oldRules, newRules, option,
                                            policyMapSm);
}

void InPlaceRuleProgrammer::createRuleQueue() {
  const auto& rules = newRules()->rule().entries();
  ruleQueue_.clear();
  ruleQueue_.reserve(rules.size());
  newRuleColl_.reserve(rules.size());
  for (const auto& [priority, ruleSet] : rules) {
    VEK_TRACE(4, "{} priority {} {}", ruleSet->className(), priority, ruleSet->ruleString());
    // The class name is part of the key, so the same rule text under another class does not match.
    // Start and end are both the rule's own priority: a rule at 7 gives 7-7, a stretch of length
    // one.
    ruleQueue_.push_back({{ruleSet->ruleString() + ruleSet->className()}, {priority, priority}});
    newRuleColl_.insert(counterKeyOf(*ruleSet));
  }
}

}  // namespace PolicyMap

/*
 * Numbers rules in order of arrival and enters each one in two maps, by key and by priority.
 */
#include "varediz/types/RulePriorityData.h"

namespace PolicyMap {

RulePriorityData::RulePriorityData(Acl::AclType aclType) : aclType_(aclType) {}

RulePriorityData::~RulePriorityData() = default;

RulePriority RulePriorityData::currRuleIndexInc(uint32_t amount) {
  currRuleIndexIs(currRuleIndex() + amount);
  return currRuleIndex();
}

RulePriority RulePriorityData::appendRule(const Selto::Ptr<RuleSet>& ruleSet) {
  // Taken before the increment: at index 5 the rule gets 5, and the next one gets 6.
  const RulePriority assigned = currRuleIndex();
  priorityIs(ruleSet->ruleKey(), assigned);
  ruleIs(assigned, ruleSet);
  currRuleIndexInc();
  return assigned;
}

Selto::Ptr<RulePriorityData> rulePriorityDataFactory(Acl::AclType aclType) {
  return Selto::make<RulePriorityData>(aclType);
}

}  // namespace PolicyMap

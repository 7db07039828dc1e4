/*
 * Holds what concrete programmers share: the test for ending a slice and the key that identifies a
 * rule's counter request.
 */
#include "varediz/programming/PolicyProgrammer.h"

#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/PolicyMapGlobalData.h"

namespace PolicyMap {
namespace {

constexpr Selto::Duration sliceLength = 0.1;

}  // namespace

PolicyProgrammer::PolicyProgrammer(Selto::Ptr<PolicyMapGlobalData> globalCommonData)
    : globalCommonData_(std::move(globalCommonData)) {}

ProgrammingResult PolicyProgrammer::programPolicy() {
  VEK_ASSERT(false && "PolicyProgrammer::programPolicy not overridden");
}

bool PolicyProgrammer::shouldYield(Selto::Duration elapsed) const {
  // Strictly greater, so a slice of exactly 0.1 goes on; where rules are not added asynchronously,
  // no elapsed time makes a run yield.
  return globalCommonData()->aclHelper()->asyncAddRule() && elapsed > sliceLength;
}

RuleKey PolicyProgrammer::counterKeyOf(const RuleSet& ruleSet) {
  const AclRuleKey& key = ruleSet.ruleKey();
  return {key.policy, key.classMapName, key.aclName, ruleSet.ruleString()};
}

}  // namespace PolicyMap

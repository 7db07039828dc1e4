#pragma once

#include "varediz/programming/InPlaceProgrammer.h"

namespace PolicyMap {

/// The in-place programmer for which every rule is a stretch of its own. A rule that stays keeps its counter request
/// identifier.
class InPlaceRuleProgrammer : public InPlaceProgrammer {
 public:
  using InPlaceProgrammer::InPlaceProgrammer;

 protected:
  void createRuleQueue() override;
};

Selto::Ptr<InPlaceRuleProgrammer> inPlaceRuleProgrammerFactory(
    const Selto::Ptr<PolicyMapGlobalData>& globalCommonData, const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
    const Selto::Ptr<RulePriorityData>& oldRules, const Selto::Ptr<RulePriorityData>& newRules,
    ClassMapMatchOption option, const ProgrammedPolicy& policyMapSm);

}  // namespace PolicyMap

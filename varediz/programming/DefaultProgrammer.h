#pragma once

#include "varediz/programming/PolicyProgrammer.h"
#include "varediz/types/RulePriorityData.h"

namespace PolicyMap {

class PolicyMapSmCommonData;

/// Adds every rule to an empty hardware policy and commits it, all in one slice.
class DefaultProgrammer : public PolicyProgrammer {
 public:
  DefaultProgrammer(Selto::Ptr<PolicyMapGlobalData> globalCommonData,
                    Selto::Ptr<PolicyMapSmCommonData> policyCommonData, Selto::Ptr<RulePriorityData> rulePriorityData,
                    ClassMapMatchOption option);

  SELTO_FIXED(policyCommonData, Selto::Ptr<PolicyMapSmCommonData>);
  SELTO_FIXED(rulePriorityData, Selto::Ptr<RulePriorityData>);
  SELTO_FIXED(option, ClassMapMatchOption);
  /// Rules before this priority are left out. The run does not advance it.
  SELTO_VALUE(priorityBookmark, Selto::silent, RulePriority);

  ProgrammingResult programPolicy() override;

 private:
  Selto::String addRules();
  Selto::String commit();
};

Selto::Ptr<DefaultProgrammer> defaultProgrammerFactory(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                                                       const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                                                       const Selto::Ptr<RulePriorityData>& rulePriorityData,
                                                       ClassMapMatchOption option);

}  // namespace PolicyMap

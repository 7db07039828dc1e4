/*
 * Programs a policy in a single pass: it hands the rules to the ACL helper in priority order and
 * then commits them. Each rule first gets an identifier for its counter, stored in the policy's
 * common data that the helper is also given. Errors travel as strings, of which an empty one means
 * success, and the first one ends the run.
 */
#include "varediz/programming/DefaultProgrammer.h"

#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/RuleToCounterReqId.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("PolicyProgrammer");

namespace PolicyMap {

DefaultProgrammer::DefaultProgrammer(Selto::Ptr<PolicyMapGlobalData> globalCommonData,
                                     Selto::Ptr<PolicyMapSmCommonData> policyCommonData,
                                     Selto::Ptr<RulePriorityData> rulePriorityData, ClassMapMatchOption option)
    : PolicyProgrammer(std::move(globalCommonData)),
      policyCommonData_(std::move(policyCommonData)),
      rulePriorityData_(std::move(rulePriorityData)),
      option_(option) {}

Selto::Ptr<DefaultProgrammer> defaultProgrammerFactory(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                                                       const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                                                       const Selto::Ptr<RulePriorityData>& rulePriorityData,
                                                       ClassMapMatchOption option) {
  return Selto::make<DefaultProgrammer>(globalCommonData, policyCommonData, rulePriorityData, option);
}

// A failed addition skips the commit. An error from either step is both stored for the option,
// where later runs can read it, and returned to the caller.
ProgrammingResult DefaultProgrammer::programPolicy() {
  VEK_TRACE(9, "programPolicy rulePriorityData={} option={} priorityBookmark={}", rulePriorityData(), option(),
            priorityBookmark());
  Selto::String error = addRules();
  if (error.empty()) error = commit();
  if (!error.empty()) {
    policyCommonData()->programmingErrorIs(option(), error);
    return ProgrammingResult::resultError(error);
  }
  VEK_TRACE(9, "doProgramPolicy complete");
  return ProgrammingResult::resultComplete();
}

Selto::String DefaultProgrammer::addRules() {
  const auto helper = globalCommonData()->aclHelper();
  // Every rule gets an identifier, so their array is made to measure at once.
  if (const size_t rules = rulePriorityData()->rule().size(); rules > 0) {
    // The size is that of the whole list, even if the bookmark leaves some rules out.
    policyCommonData()->ruleToCounterReqIdIs(option())->ruleKeyToCounterReqIdReserve(rules);
  }
  // With rules at 10, 20 and 30 and a bookmark of 20, the rules at 20 and 30 are added.
  for (const auto& [priority, ruleSet] : rulePriorityData()->rule().from(priorityBookmark())) {
    const RuleKey counterKey = counterKeyOf(*ruleSet);
    // The identifier is stored before the rule is added, so the helper can find it in the common
    // data during the call.
    policyCommonData()->ruleToCounterReqIdIs(option())->ruleKeyToCounterReqIdIs(counterKey, Kesh::generateUniqueId());
    VEK_TRACE(9, "created rule to uniqueId mapping for {}", counterKey);

    VEK_TRACE(9, "Programming rule {} with priority {}", ruleSet->ruleKey(), priority);
    // Rules added before the failing one are not taken back here.
    if (Selto::String error = helper->addAclRule(ruleSet, policyCommonData()); !error.empty()) {
      VEK_TRACE(1, "Error programming {}: {}", ruleSet->ruleKey().toText(), error);
      return error;
    }
  }
  VEK_TRACE(9, "PolicyMapSm::doAddRules complete");
  return {};
}

// Only traces a failure; storing it is left to programPolicy.
Selto::String DefaultProgrammer::commit() {
  POLICY_RECORD_BLOCK(0, "Committing policy {}", policyCommonData()->name());
  Selto::String error = globalCommonData()->aclHelper()->commitPolicy(policyCommonData(), option());
  if (!error.empty()) VEK_TRACE(9, "Error committing policy: error='{}'", error);
  return error;
}

}  // namespace PolicyMap

/*
 * Supplies the base behaviour of the hardware helper: a working path for installing rules, and
 * neutral answers for nearly everything else. tryMoveRules goes through tryAddRules, which looks
 * up each recorded rule and hands it to addAclRule, and that sends the sub-rules one at a time to
 * the virtual addRule. The first error text that is not empty stops the path and travels back up,
 * except that a refused port range first gets a second attempt with data/mask sub-rules. A
 * platform that overrides only addRule therefore inherits the whole path.
 */
#include "varediz/programming/PolicyMapAclHelper.h"

#include <cstdlib>
#include <stdexcept>

#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/Toggles.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("PolicyMapAclHelper");

namespace PolicyMap {
namespace {

// Both passes report here, so a rule that is refused with ranges and again as data/mask leaves two
// records under the same name and sequence number.
void recordFailure(const AclRuleKey& key, const Selto::String& error) {
  POLICY_RECORD(0, "addRule {} {} {}", key.aclName, key.seq, error);
}

}  // namespace

PolicyMapAclHelper::PolicyMapAclHelper() = default;

// A derived helper's own members are already destroyed when this runs, so clearing the status map
// must not depend on them.
PolicyMapAclHelper::~PolicyMapAclHelper() { policyStatusDelAll(); }

Selto::Ptr<PolicyMapAclHelper> policyMapAclHelperFactory() { return Selto::make<PolicyMapAclHelper>(); }

bool PolicyMapAclHelper::asyncAddRule() const {
  // The toggle is read at each call, so the answer can change while the agent runs. Without
  // asyncOperations it is not consulted.
  return asyncOperations() && Vek::getToggleState(Toggles::doAddRulesAsync);
}

Selto::String PolicyMapAclHelper::recreatePolicy(const PolicyPtr& policy, ClassMapMatchOption option) {
  const Selto::String error = deletePolicy(policy, option);
  return error.empty() ? createPolicy(policy, option) : error;
}

Selto::String PolicyMapAclHelper::initInPlaceUpdate(const PolicyPtr& policy, ClassMapMatchOption option) {
  // Because the base starts again from a recreated policy, its tryMoveRules can simply add. An
  // override that keeps the installed rules must also override tryMoveRules, since nothing in the
  // base's move takes the old range out.
  return recreatePolicy(policy, option);
}

Selto::String PolicyMapAclHelper::addAclRule(const Selto::Ptr<RuleSet>& ruleSet, const PolicyPtr& policy) {
  const AclRuleKey& key = ruleSet->ruleKey();
  POLICY_RECORD_BLOCK(0, "programming subrules for {} {}", key.aclName, key.seq);
  const ClassPtr classData = policy->classData(key.classMapName);

  // Sub-rules go in one by one, and a refusal ends this loop for good. If the second of three is
  // refused, the first stays installed and the third is never sent in its range form.
  for (const auto& [subRule, flag] : ruleSet->rangeSubRule()) {
    const Selto::String error = addSubRule(*ruleSet, subRule, policy, classData);
    if (error.empty()) continue;

    VEK_TRACE(9, "addAclRule: error is{}", error);
    recordFailure(key, error);
    // Only the refused sub-rule is examined. If it has no port range, data/mask would not help,
    // and its error is final even when other sub-rules of the rule have ranges.
    const bool hasRange = subRule.l4SrcIsRange || subRule.l4DstIsRange;
    return hasRange ? fallBackToDataMask(*ruleSet, error, policy, classData) : error;
  }
  return {};
}

// Sends the whole rule again, not just the sub-rule that was refused. Where no second attempt is
// possible, the caller gets the range error back, so the refusal is not lost.
Selto::String PolicyMapAclHelper::fallBackToDataMask(RuleSet& ruleSet, const Selto::String& rangeError,
                                                     const PolicyPtr& policy, const ClassPtr& classData) {
  VEK_TRACE(9, "Failed to program. Falling back to data/mask rules.");
  POLICY_RECORD(0, "Failed with range, trying data/mask");
  if (!subRulesForL4Ports()) return rangeError;

  // The mark goes on the shared rule set before anything is sent, and it stays there even if the
  // list is empty or a sub-rule is then refused.
  ruleSet.dataMaskProgrammedIs(true);
  // Without this check an empty list would skip the loop below and report success for a rule that
  // has just been refused.
  if (ruleSet.dataMaskSubRule().empty()) return rangeError;

  for (const auto& [subRule, flag] : ruleSet.dataMaskSubRule()) {
    if (Selto::String error = addSubRule(ruleSet, subRule, policy, classData); !error.empty()) {
      recordFailure(ruleSet.ruleKey(), error);
      return error;
    }
  }
  return {};
}

Selto::String PolicyMapAclHelper::addSubRule(const RuleSet& ruleSet, const SubRuleData& subRule,
                                             const PolicyPtr& policy, const ClassPtr& classData) {
  POLICY_RECORD_BLOCK(0, "AclHelper addRule");
  return addRule(ruleSet.ruleKey(), subRule, policy, classData);
}

Selto::String PolicyMapAclHelper::tryAddRules(RulePriorityRange range, const MutablePolicyPtr& policy,
                                              ClassMapMatchOption option) {
  VEK_TRACE(4, "{}::{}: priority {}-{}", fmt::ptr(this), __func__, range.start, range.end);
  POLICY_RECORD(0, "tryAddRules: priority {}-{}", range.start, range.end);
  const auto rulePriority = policy->rulePriority(aclTypeOf(option));
  VEK_ASSERT(rulePriority);

  // Both ends are included: 5-7 installs three rules, and 7-7 installs one. Each priority in
  // between must have a recorded rule, as a gap trips the assertion. An error leaves the lower
  // priorities of the range installed.
  for (RulePriority priority = range.start; priority <= range.end; ++priority) {
    const auto ruleSet = rulePriority->rule(priority);
    VEK_ASSERT(ruleSet);
    if (Selto::String error = addAclRule(ruleSet, policy); !error.empty()) return error;
  }
  return {};
}

ProgramResult PolicyMapAclHelper::tryMoveRules(RulePriorityRange newRange, RulePriorityRange oldRange,
                                               const MutablePolicyPtr& policy, ClassMapMatchOption option) {
  if (Selto::String error = tryAddRules(newRange, policy, option); !error.empty()) return {.error = std::move(error)};
  // Comparing the starts is enough because a moved stretch keeps its length. A lower number means
  // a higher hardware priority: from 10-12 to 4-6 is shiftHigherHwPriority, and from 10-12 to
  // 20-22 is shiftLowerHwPriority.
  if (newRange.start == oldRange.start) return {.shift = HwPriorityShift::shiftNone};
  return {.shift = newRange.start < oldRange.start ? HwPriorityShift::shiftHigherHwPriority
                                                   : HwPriorityShift::shiftLowerHwPriority};
}

RulePriority PolicyMapAclHelper::getLastInstalledPriority(const PolicyPtr& policy, Ovnet::IntfId, Ovnet::IntfId,
                                                          const L3::VrfName&, ClassMapMatchOption option) const {
  const auto rules = policy->rulePriority(aclTypeOf(option));
  // The index is one past the last recorded rule, so 8 gives 7. The interfaces and the VRF are
  // ignored: the answer tells what the engine has recorded, not what the hardware holds.
  return rules ? rules->currRuleIndex() - 1 : RulePriority();
}

bool PolicyMapAclHelper::dropActionSupported() const {
  if (!std::getenv("SIMULATION_VMID")) return true;
  const char* const setting = std::getenv("OLD_ACLS_TCAM_ENABLED");
  if (!setting) return true;

  // Text that does not begin with a number reads as 0, so "off" has the same effect as "0", while
  // any other number, even a negative one, counts as enabled.
  const long enabled = std::strtol(setting, nullptr, 10);
  VEK_TRACE(9, "virtual bool PolicyMap::PolicyMapAclHelper::dropActionSupported() constreturning {}", enabled);
  return enabled != 0;
}

void PolicyMapAclHelper::handleVlanTcamIdConfig(Bridging::VlanId) {
  throw std::logic_error("PolicyMapAclHelper::handleVlanTcamIdConfig must be implemented by a derived class");
}

// The operations that succeed without doing anything.

void PolicyMapAclHelper::hwInit() {}

void PolicyMapAclHelper::validateDefaultActions(const Selto::Ptr<PolicyMapGlobalData>&, const PolicyPtr&) {}

void PolicyMapAclHelper::cacheFieldSets() {}

void PolicyMapAclHelper::cacheUdfs() {}

void PolicyMapAclHelper::maybeAddOldRules(const Selto::Ptr<const RulePriorityData>&,
                                          const Selto::Ptr<RulePriorityData>&, const MutablePolicyPtr&,
                                          ClassMapMatchOption) {}

Selto::String PolicyMapAclHelper::createPolicy(const PolicyPtr&, ClassMapMatchOption) { return {}; }

Selto::String PolicyMapAclHelper::deletePolicy(const PolicyPtr&, ClassMapMatchOption) { return {}; }

// The empty string only says that the call was accepted. With asyncOperations the platform must
// override this, because nothing here writes the asyncOperationResult that the engine waits for.
Selto::String PolicyMapAclHelper::commitPolicy(const PolicyPtr&, ClassMapMatchOption) { return {}; }

Selto::String PolicyMapAclHelper::batchCommitPolicy() { return {}; }

void PolicyMapAclHelper::setAsyncAddRuleInProgress(bool, const PolicyPtr&, ClassMapMatchOption) {}

void PolicyMapAclHelper::handlePendingOperationTimeout() {}

// Accepts each sub-rule, so the data/mask attempt never starts until a platform overrides this and
// returns an error.
Selto::String PolicyMapAclHelper::addRule(const AclRuleKey&, const SubRuleData&, const PolicyPtr&, const ClassPtr&) {
  return {};
}

Selto::String PolicyMapAclHelper::addIntfToPolicy(const PolicyPtr&, Ovnet::IntfId, Ovnet::IntfId, const L3::VrfName&,
                                                  ClassMapMatchOption) {
  return {};
}

Selto::String PolicyMapAclHelper::removeIntfFromPolicy(const PolicyPtr&, Ovnet::IntfId, Ovnet::IntfId,
                                                       const L3::VrfName&, ClassMapMatchOption) {
  return {};
}

bool PolicyMapAclHelper::intfExists(Ovnet::IntfId) const { return true; }

Selto::String PolicyMapAclHelper::beginUpdateActions(const PolicyPtr&, const ClassPtr&) { return {}; }

// A platform that sets updateActionSupported needs its own version: success from this one leaves
// the installed rules with their old actions, and no error shows it.
Selto::String PolicyMapAclHelper::updateAction(const AclRuleKey&, const SubRuleData&, const PolicyPtr&, const ClassPtr&,
                                               const L3::VrfName&) {
  return {};
}

Selto::String PolicyMapAclHelper::endUpdateActions(const PolicyPtr&, const ClassPtr&) { return {}; }

Selto::String PolicyMapAclHelper::updateNexthopGroupMatch(const AclRuleKey&, const SubRuleData&, const PolicyPtr&,
                                                          const ClassPtr&) {
  return {};
}

// Here the empty string is a missing name, not a sign of success.
Selto::String PolicyMapAclHelper::linecardName() const { return {}; }

QosLib::ColoredCounters PolicyMapAclHelper::getCountForRule(const AclRuleKey&, const PolicyPtr&, const ClassPtr&) {
  return {};
}

void PolicyMapAclHelper::showAclRule(uint32_t, uint32_t, bool, const AclRuleKey&, bool, const PolicyPtr&,
                                     const ClassPtr&) {}

void PolicyMapAclHelper::showAclSummary(uint32_t, uint32_t, const PolicyPtr&, ClassMapMatchOption) {}

Selto::Ptr<PolicyMapCounterPerInterface> PolicyMapAclHelper::getCountForRulePerInterface(const AclRuleKey&,
                                                                                         const PolicyPtr&,
                                                                                         const ClassPtr&) {
  return {};
}

Selto::String PolicyMapAclHelper::validPoliceAction(const Selto::String&, const Selto::Ptr<const PoliceAction>&) const {
  return {};
}

Selto::String PolicyMapAclHelper::validGroupPolicer(const Selto::String&, const GroupPolicer&) const { return {}; }

Selto::String PolicyMapAclHelper::validEgressRedirectAction(const Selto::String&,
                                                            const Selto::Ptr<const SetAggGroup>&) const {
  return {};
}

Selto::String PolicyMapAclHelper::validSetMacAddressAction(const Selto::Ptr<const ExternalClassMapCommonData>&,
                                                           const Selto::Ptr<const SetMacAddress>&) const {
  return {};
}

Selto::String PolicyMapAclHelper::validateUseVrfSecondaryAction(const ClassPtr&) const { return {}; }

Selto::String PolicyMapAclHelper::validateNexthopAction(const Selto::String&, const Selto::Ptr<const NexthopAction>&) {
  return {};
}

}  // namespace PolicyMap

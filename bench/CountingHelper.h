/*
 * Tallies the calls that the library makes of its hardware, one slot for each kind of operation.
 * The overrides pass through `note`, which raises the slot and hands back an empty string, so no
 * hook reports an error. A benchmark clears the tallies before the change that it times, and
 * afterwards compares them with the work expected. The counts are plain integers without a lock,
 * so calls and reads must not overlap between threads.
 */
#pragma once

#include <array>
#include <cstddef>

#include "sim/CallLog.h"
#include "varediz/programming/PolicyMapAclHelper.h"

namespace Bench {

/// A hardware helper that does nothing but count its calls, so that what a benchmark times is the library's own work.
///
/// It overrides the base where that would do more than accept: an in-place run opens without recreating the policy,
/// and a move reads no rules. Every sub-rule still reaches addRule, through the base's tryAddRules.
class CountingHelper : public PolicyMap::PolicyMapAclHelper {
 public:
  using Operation = Sim::Operation;

  // Counts since construction or the last `clear`, whichever came later.
  size_t count(Operation operation) const { return counts_[static_cast<size_t>(operation)]; }
  // Resets the tallies but leaves `hitsEvery` as it is. EditInPlace calls it once the old list has
  // settled, so that only the edit is counted.
  void clear() { counts_ = {}; }

  /// Each rule whose position in its list is a multiple of this counts one packet at each read. 0 for none.
  uint32_t hitsEvery = 0;

  void hwInit() override { note(Operation::hwInit); }
  void validateDefaultActions(const Selto::Ptr<PolicyMap::PolicyMapGlobalData>&, const PolicyPtr&) override {
    note(Operation::validateDefaultActions);
  }
  void cacheFieldSets() override { note(Operation::cacheFieldSets); }
  void cacheUdfs() override { note(Operation::cacheUdfs); }
  void maybeAddOldRules(const Selto::Ptr<const PolicyMap::RulePriorityData>&,
                        const Selto::Ptr<PolicyMap::RulePriorityData>&, const MutablePolicyPtr&,
                        PolicyMap::ClassMapMatchOption) override {
    note(Operation::maybeAddOldRules);
  }

  Selto::String createPolicy(const PolicyPtr&, PolicyMap::ClassMapMatchOption) override {
    return note(Operation::createPolicy);
  }
  Selto::String deletePolicy(const PolicyPtr&, PolicyMap::ClassMapMatchOption) override {
    return note(Operation::deletePolicy);
  }
  Selto::String recreatePolicy(const PolicyPtr&, PolicyMap::ClassMapMatchOption) override {
    return note(Operation::recreatePolicy);
  }
  // Must not pass through `recreatePolicy`: EditInPlace fails if that slot is anything but 0.
  Selto::String initInPlaceUpdate(const PolicyPtr&, PolicyMap::ClassMapMatchOption) override {
    return note(Operation::initInPlaceUpdate);
  }
  Selto::String commitPolicy(const PolicyPtr&, PolicyMap::ClassMapMatchOption) override {
    return note(Operation::commitPolicy);
  }
  Selto::String batchCommitPolicy() override { return note(Operation::batchCommitPolicy); }
  // The flag is dropped, so calls with true and with false add to the same slot.
  void setAsyncAddRuleInProgress(bool, const PolicyPtr&, PolicyMap::ClassMapMatchOption) override {
    note(Operation::setAsyncAddRuleInProgress);
  }
  void handlePendingOperationTimeout() override { note(Operation::handlePendingOperationTimeout); }

  Selto::String addRule(const PolicyMap::AclRuleKey&, const PolicyMap::SubRuleData&, const PolicyPtr&,
                        const ClassPtr&) override {
    // Install expects exactly one call here for each of its rules, 10'000 for a list of 10'000.
    return note(Operation::addRule);
  }
  Selto::String tryAddRules(PolicyMap::RulePriorityRange range, const MutablePolicyPtr& policy,
                            PolicyMap::ClassMapMatchOption option) override {
    note(Operation::tryAddRules);
    // The base breaks the range into the `addRule` calls. Without this line that slot would stay
    // at 0, and Install would report its rules as lost.
    return PolicyMapAclHelper::tryAddRules(range, policy, option);
  }
  // Does not hand over to the base, so a move adds nothing to the `addRule` slot. EditInPlace
  // relies on this: one rule inserted among 10'000 must show as one `addRule`, however many others
  // shift.
  PolicyMap::ProgramResult tryMoveRules(PolicyMap::RulePriorityRange newRange, PolicyMap::RulePriorityRange oldRange,
                                        const MutablePolicyPtr&, PolicyMap::ClassMapMatchOption) override;

  // MoveVrfPbr checks this slot and that of `removeIntfFromPolicy` together: of 1'000 interfaces
  // the 500 with odd numbers move, so each must stand at 500.
  Selto::String addIntfToPolicy(const PolicyPtr&, Ovnet::IntfId, Ovnet::IntfId, const L3::VrfName&,
                                PolicyMap::ClassMapMatchOption) override {
    return note(Operation::addIntfToPolicy);
  }
  Selto::String removeIntfFromPolicy(const PolicyPtr&, Ovnet::IntfId, Ovnet::IntfId, const L3::VrfName&,
                                     PolicyMap::ClassMapMatchOption) override {
    return note(Operation::removeIntfFromPolicy);
  }

  Selto::String beginUpdateActions(const PolicyPtr&, const ClassPtr&) override {
    return note(Operation::beginUpdateActions);
  }
  Selto::String updateAction(const PolicyMap::AclRuleKey&, const PolicyMap::SubRuleData&, const PolicyPtr&,
                             const ClassPtr&, const L3::VrfName&) override {
    return note(Operation::updateAction);
  }
  Selto::String endUpdateActions(const PolicyPtr&, const ClassPtr&) override {
    return note(Operation::endUpdateActions);
  }
  Selto::String updateNexthopGroupMatch(const PolicyMap::AclRuleKey&, const PolicyMap::SubRuleData&, const PolicyPtr&,
                                        const ClassPtr&) override {
    return note(Operation::updateNexthopGroupMatch);
  }

  QosLib::ColoredCounters getCountForRule(const PolicyMap::AclRuleKey& key, const PolicyPtr&, const ClassPtr&) override;

 private:
  // The hooks that return nothing discard the string.
  Selto::String note(Operation operation) {
    ++counts_[static_cast<size_t>(operation)];
    return {};
  }

  // Indexed by the value of the operation, and operator[] checks no bounds, so those values must
  // stay below 32.
  std::array<size_t, 32> counts_{};
};

}  // namespace Bench

#pragma once

#include <cstdint>

#include "platform/runtime/Entity.h"
#include "platform/schema/Bridging.h"
#include "platform/schema/Forward.h"
#include "platform/schema/PolicyCounters.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/Keys.h"
#include "varediz/types/OperationResults.h"
#include "varediz/types/ProgramStep.h"
#include "varediz/types/RulePriorityData.h"
#include "varediz/types/RuleSet.h"

namespace PolicyMap {

class ClassMapSmCommonData;
class ExternalClassMapCommonData;
class ExternalData;
class GroupPolicerData;
class PolicyMapCounterPerInterface;
class PolicyMapGlobalData;
class PolicyMapSmCommonData;
class VrfMapInfo;
struct GroupPolicer;

/// The hardware helper: the boundary between the engine and a switching platform.
///
/// A platform derives its helper from this class, sets the capabilities, overrides the operations that it needs and
/// hands the helper to ServicePolicySm. The base is complete, and accepts everything without doing anything. An
/// operation that returns a string returns "" for success, or else the text of the error. All calls come from the
/// event loop's thread, and the helper must write its attributes there too.
///
/// **Programming.** The hardware holds one policy for each pair of policy and match option. Whenever its rules change,
/// the engine records all of them anew in `policy->rulePriority(aclTypeOf(option))`, and calls:
///
///   1. validateDefaultActions, cacheFieldSets, cacheUdfs and maybeAddOldRules;
///   2. createPolicy if there is none yet, or else recreatePolicy or initInPlaceUpdate. One of these that fails is
///      followed at once by deletePolicy. After a refused rule, a failed commit or a failed addIntfToPolicy, which get
///      no clean-up call of their own, the next run calls deletePolicy and createPolicy instead;
///   3. addRule for every sub-rule in ascending priority or, in place, tryAddRules or tryMoveRules for every stretch;
///   4. commitPolicy, unless a rule has failed.
///
/// A policy that turns out to have no rules, or a rule that the capabilities exclude, gets deletePolicy in place of 3
/// and 4. So does each option that the classes do not match, right after its createPolicy, where an interface that is
/// bound after the policy's first programming allows it, as a fallback's interfaces are at each review. An MPLS policy
/// has no rules to add, and goes straight to its commit. When MAC rules are matched in the IP tables, they are recorded
/// under the MAC type and never added: the helper reads them there for an IP policy.
///
/// **Interfaces.** A commit applies the policy to the interfaces in `policy->logicalIntf()`. So the first interface
/// comes without addIntfToPolicy, and the last one leaves by deletePolicy. An interface that the commit has bound may
/// still get addIntfToPolicy, and removeIntfFromPolicy and deletePolicy may come for what a failed run never installed:
/// answer them with success.
///
/// **Fallbacks.** Before a primary is rewritten, the fallback of each of its interfaces is programmed, committed and
/// bound, and it leaves once a rewrite has succeeded: with batches or batch commits, once the hardware has answered
/// for it. Where a programming of the primary is refused, whatever request it was made for, the fallback comes in on
/// each interface that met the primary's table, and one that stands in already gets addIntfToPolicy again where the
/// refused programming may have been committed in front of it. So every edit needs room for the fallback's rules too.
/// A fallback that is refused fails alone, and the rewrite goes on.
///
/// **In place.** The hardware policy stays while its rules change. At the commit, `policy->step()` holds the adds and
/// moves in an order in which none overwrites a rule that is still to be moved, unless stretches have changed places
/// (see `conditionalInPlaceUpdate`). Old rules that no step moves are gone, and it is for the helper to remove them.
///
/// **Asynchronous operations.** With `asyncOperations`, every commitPolicy, addIntfToPolicy and removeIntfFromPolicy
/// must be answered in `asyncOperationResult`, during the call or later. The engine starts no other request until
/// then. Report their failures there too, and return "". The other operations stay synchronous.
///
/// **Batches.** With `batchOperations`, the engine closes each request that has not failed at once by writing a rising
/// number to `endBatchOperation`; subscribe to it to hear of each. The request ends when `batchOperationResult` reaches
/// that number, without a time-out. A request that needed no call of the hardware closes a batch all the same: report
/// it at once, or together with the batches before it.
class PolicyMapAclHelper : public Selto::Node {
 public:
  using PolicyPtr = Selto::Ptr<const PolicyMapSmCommonData>;
  using MutablePolicyPtr = Selto::Ptr<PolicyMapSmCommonData>;
  using ClassPtr = Selto::Ptr<const ClassMapSmCommonData>;

  PolicyMapAclHelper();
  ~PolicyMapAclHelper() override;

  // What the engine tells the platform.

  /// The primary and fallback policy of each interface. Set before hwInit.
  SELTO_VALUE(policyGlobalExternalData, 130, Selto::Ptr<const ExternalData>);
  SELTO_VALUE(groupPolicerData, 131, Selto::Ptr<const GroupPolicerData>);
  /// The number of the batch that has just been closed.
  SELTO_VALUE(endBatchOperation, 153, uint64_t);

  // What the platform tells the engine.

  /// Write the error, if any, and the current time. The engine takes the result by resetting it to time 0.
  SELTO_VALUE(asyncOperationResult, 150, AsyncOperationResult);
  /// The outcome of all the batches up to its `batchId`.
  SELTO_VALUE(batchOperationResult, 152, BatchOperationResult);
  /// With `batchOperations`, either of these holds the queue of requests back. While `batchInProgress` is set, the
  /// engine also holds back the changes of `policyStatus`, and passes each entry that changed on as it stands once the
  /// flag falls.
  SELTO_VALUE(batchInProgress, 154, bool);
  SELTO_VALUE(forcedPause, 155, bool);
  /// By policy name, for what happens to an installed policy outside any request. The engine mirrors its changes.
  SELTO_OWNED_MAP(policyStatus, 156, Selto::String, PolicyStatus);
  /// Names the VRFs that interfaces of the VRF kind stand for.
  SELTO_VALUE(vrfMapInfo, 157, Selto::Ptr<const VrfMapInfo>);

  // Capabilities: how the engine programs. Set them before it starts.

  /// Without it, a changed action has the whole policy programmed again.
  SELTO_VALUE(updateActionSupported, 132, bool);
  /// Publish each class's state, from getLastInstalledPriority.
  SELTO_VALUE(updateClassStateSupported, 133, bool);
  /// Call batchCommitPolicy after each run of the queue. Never set it together with `asyncOperations`.
  SELTO_VALUE(batchCommitSupported, 134, bool);
  /// Program the policy again in place of addIntfToPolicy and removeIntfFromPolicy.
  SELTO_VALUE(reprogramPolicyOnIntfChange, 135, bool);
  /// Bind the members of a port-channel, each with the port-channel as its logical interface.
  SELTO_VALUE(expandPortChannels, 136, bool);
  SELTO_VALUE(countersPerInterface, 147, bool);
  SELTO_VALUE(asyncOperations, 148, bool);
  SELTO_VALUE(batchOperations, 151, bool);
  /// Update policies in place, class by class.
  SELTO_VALUE(inPlaceUpdate, 159, bool);
  /// With `inPlaceUpdate`: rule by rule.
  SELTO_VALUE(ruleBasedInPlaceUpdate, 162, bool);
  /// With `inPlaceUpdate`: only for a change that just adds or just removes rules. Any other recreates the policy.
  SELTO_VALUE(conditionalInPlaceUpdate, 163, bool);
  /// Clear it to get cacheFieldSets.
  SELTO_VALUE(expandFieldSets, 164, bool, true);
  /// The platform follows the resolution of nexthops by itself, through their request identifiers.
  SELTO_VALUE(nexthopReqIdResolutionSupported, 167, bool);

  /// Whether an in-place run may pause between stretches: with `asyncOperations`, unless it is toggled off.
  bool asyncAddRule() const;

  // Capabilities: what a rule may say. A rule that needs one of the first four fails its policy. A match on a VLAN, a
  // VNI or TCP flags that is not supported is logged as ignored.

  SELTO_VALUE(denyRulesAllowed, 137, bool);
  SELTO_VALUE(ttlSupported, 138, bool, true);
  SELTO_VALUE(onlyTtlEqSupported, 143, bool);
  SELTO_VALUE(ecnSupported, 139, bool);
  SELTO_VALUE(vlanSupported, 140, bool, true);
  SELTO_VALUE(vniSupported, 141, bool, true);
  SELTO_VALUE(tcpFlagSupported, 142, bool, true);
  /// The platform matches "established" from the rule itself. Otherwise it becomes TCP flags of the sub-rules.
  SELTO_VALUE(establishedSupported, 145, bool);
  /// A sub-rule may have the TCP flags 0xFF, which mean ACK or RST.
  SELTO_VALUE(ackOrRstSupported, 144, bool);
  /// Expand ports into sub-rules. Otherwise the platform reads them from the rule.
  SELTO_VALUE(subRulesForL4Ports, 146, bool, true);

  // Capabilities that only the agent's own code reads.

  SELTO_VALUE(expandStructuredFilters, 158, bool);
  SELTO_VALUE(isConfigDriven, 160, bool);
  SELTO_VALUE(twoColorCounterEnabled, 161, bool);
  SELTO_VALUE(trafficPolicyMacMatchSupported, 165, bool);
  SELTO_VALUE(ethertypeSupported, 166, bool);
  SELTO_VALUE(unsharedPoliceActionSupported, 199, bool);
  SELTO_VALUE(emptyDefaultRuleSupported, 200, bool);

  // Start-up, and the preparation of a run.

  virtual void hwInit();
  virtual void validateDefaultActions(const Selto::Ptr<PolicyMapGlobalData>& globalData, const PolicyPtr& policy);
  virtual void cacheFieldSets();
  virtual void cacheUdfs();
  /// A chance to carry rules over into `newRules`, which is null for MPLS.
  virtual void maybeAddOldRules(const Selto::Ptr<const RulePriorityData>& oldRules,
                                const Selto::Ptr<RulePriorityData>& newRules, const MutablePolicyPtr& policy,
                                ClassMapMatchOption option);

  // Policies.

  virtual Selto::String createPolicy(const PolicyPtr& policy, ClassMapMatchOption option);
  /// Also clears up after a failure, so it may meet a policy that is incomplete or absent: answer success then.
  virtual Selto::String deletePolicy(const PolicyPtr& policy, ClassMapMatchOption option);
  /// Makes way for a complete new set of rules: all that the table holds goes, committed or not. The base deletes the
  /// policy and, if that succeeds, creates it.
  virtual Selto::String recreatePolicy(const PolicyPtr& policy, ClassMapMatchOption option);
  /// Opens an in-place run on a policy that exists. The base recreates it. A failure has the policy deleted.
  virtual Selto::String initInPlaceUpdate(const PolicyPtr& policy, ClassMapMatchOption option);
  /// Ends a run. A run that is cancelled has no commit; the next one simply starts over.
  virtual Selto::String commitPolicy(const PolicyPtr& policy, ClassMapMatchOption option);
  /// With `batchCommitSupported`: puts into effect what the run's requests have carried out. It comes at the end of
  /// each run of the queue that carried out a request with success or took none at all, and also while
  /// `batchInProgress` is raised, for what the run did before it was held up. With `batchOperations` the outcome is the
  /// batches' results, and the error returned here only goes into the global error. Without them, it is the outcome of
  /// every request that the commit carries: a failure fails each of them, on every interface and family, and the
  /// fallbacks of their interfaces stand in.
  virtual Selto::String batchCommitPolicy();
  /// True each time that an in-place run pauses, and false right before its commit.
  virtual void setAsyncAddRuleInProgress(bool inProgress, const PolicyPtr& policy, ClassMapMatchOption option);
  /// The awaited result has not come in time, and the engine is about to fail the request. Do not send it any more: it
  /// would be taken for that of the next operation.
  virtual void handlePendingOperationTimeout();

  // Rules.

  /// Installs one sub-rule. The policy's rule data holds the `priority(key)`, where lower comes first, and the
  /// `internalSeqToAclId(key)` by which the class's getIpRule and its twins find the rest of the rule. `classData` is
  /// null if the class has gone during a paused run.
  ///
  /// Refusing a sub-rule that has a port range brings the whole rule again, as values and masks.
  virtual Selto::String addRule(const AclRuleKey& key, const SubRuleData& subRule, const PolicyPtr& policy,
                                const ClassPtr& classData);
  /// Installs one rule through addRule: by its range sub-rules or, once a port range is refused, by its data-and-mask
  /// sub-rules. Those that went in before a failure are not taken back.
  Selto::String addAclRule(const Selto::Ptr<RuleSet>& ruleSet, const PolicyPtr& policy);
  /// Installs the recorded rules at these priorities. The base calls addAclRule for each.
  virtual Selto::String tryAddRules(RulePriorityRange range, const MutablePolicyPtr& policy,
                                    ClassMapMatchOption option);
  /// Moves a stretch of rules and says in which direction, which a success must not leave unknown. The base adds them
  /// again at `newRange`.
  ///
  /// The engine asks for a move when a stretch has kept its length and its class's actions. It does not compare the
  /// rules, so an override must read them again.
  virtual ProgramResult tryMoveRules(RulePriorityRange newRange, RulePriorityRange oldRange,
                                     const MutablePolicyPtr& policy, ClassMapMatchOption option);
  /// How far the policy is installed on one interface; -1 for not at all. The base answers with the last recorded rule.
  virtual RulePriority getLastInstalledPriority(const PolicyPtr& policy, Ovnet::IntfId intf, Ovnet::IntfId logicalIntf,
                                                const L3::VrfName& vrf, ClassMapMatchOption option) const;

  // Interfaces.

  /// May name an interface that is bound already: one that the last commit found in `policy->logicalIntf()`, or one
  /// that a fallback carries, at each review of the fallback. Take it as done.
  virtual Selto::String addIntfToPolicy(const PolicyPtr& policy, Ovnet::IntfId intf, Ovnet::IntfId logicalIntf,
                                        const L3::VrfName& vrf, ClassMapMatchOption option);
  /// May name a binding that a failed commit never made. Answer success: an error is not retried.
  virtual Selto::String removeIntfFromPolicy(const PolicyPtr& policy, Ovnet::IntfId intf, Ovnet::IntfId logicalIntf,
                                             const L3::VrfName& vrf, ClassMapMatchOption option);
  /// An interface for which this is false counts as one that no policy may go on: it gets no call and no status, and
  /// nothing asks again until its binding is written anew. The base has them all.
  virtual bool intfExists(Ovnet::IntfId intf) const;

  // Changes to installed rules. They take effect without a commit. After a failure the policy is programmed again.

  virtual Selto::String beginUpdateActions(const PolicyPtr& policy, const ClassPtr& classData);
  /// Gives one sub-rule the actions that `classData` now has for packets from `vrf`. A class that matches MPLS gets one
  /// call, with a key of the MPLS option.
  virtual Selto::String updateAction(const AclRuleKey& key, const SubRuleData& subRule, const PolicyPtr& policy,
                                     const ClassPtr& classData, const L3::VrfName& vrf);
  virtual Selto::String endUpdateActions(const PolicyPtr& policy, const ClassPtr& classData);
  /// A nexthop group on which this rule's access list matches has been resolved anew.
  virtual Selto::String updateNexthopGroupMatch(const AclRuleKey& key, const SubRuleData& subRule,
                                                const PolicyPtr& policy, const ClassPtr& classData);

  /// The base says yes, except in a simulation ("SIMULATION_VMID" is set) where "OLD_ACLS_TCAM_ENABLED" reads as 0.
  virtual bool dropActionSupported() const;
  /// For the log message about a drop action that is not supported.
  virtual Selto::String linecardName() const;

  // Counters and listings.

  /// What the rule has counted since the last call. For MPLS the key names no class, and `classData` is null.
  virtual QosLib::ColoredCounters getCountForRule(const AclRuleKey& key, const PolicyPtr& policy,
                                                  const ClassPtr& classData);
  /// Writes one rule, or a summary, to the file descriptor `fd`. `argument` comes from the caller of showAcls.
  virtual void showAclRule(uint32_t fd, uint32_t argument, bool detail, const AclRuleKey& key, bool showHeader,
                           const PolicyPtr& policy, const ClassPtr& classData);
  virtual void showAclSummary(uint32_t fd, uint32_t argument, const PolicyPtr& policy, ClassMapMatchOption option);

  // For the agent's own code. The engine calls none of these.

  /// The base raises std::logic_error.
  virtual void handleVlanTcamIdConfig(Bridging::VlanId vlanId);
  /// May be null.
  virtual Selto::Ptr<PolicyMapCounterPerInterface> getCountForRulePerInterface(const AclRuleKey& key,
                                                                               const PolicyPtr& policy,
                                                                               const ClassPtr& classData);
  virtual Selto::String validPoliceAction(const Selto::String& className,
                                          const Selto::Ptr<const PoliceAction>& action) const;
  virtual Selto::String validGroupPolicer(const Selto::String& name, const GroupPolicer& policer) const;
  virtual Selto::String validEgressRedirectAction(const Selto::String& name,
                                                  const Selto::Ptr<const SetAggGroup>& action) const;
  virtual Selto::String validSetMacAddressAction(const Selto::Ptr<const ExternalClassMapCommonData>& classSummary,
                                                 const Selto::Ptr<const SetMacAddress>& action) const;
  virtual Selto::String validateUseVrfSecondaryAction(const ClassPtr& classData) const;
  virtual Selto::String validateNexthopAction(const Selto::String& name, const Selto::Ptr<const NexthopAction>& action);

 private:
  Selto::String addSubRule(const RuleSet& ruleSet, const SubRuleData& subRule, const PolicyPtr& policy,
                           const ClassPtr& classData);
  Selto::String fallBackToDataMask(RuleSet& ruleSet, const Selto::String& rangeError, const PolicyPtr& policy,
                                   const ClassPtr& classData);
};

Selto::Ptr<PolicyMapAclHelper> policyMapAclHelperFactory();

}  // namespace PolicyMap

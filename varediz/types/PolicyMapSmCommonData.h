#pragma once

#include <map>
#include <optional>
#include <utility>

#include "platform/runtime/Entity.h"
#include "platform/schema/Forward.h"
#include "varediz/types/Keys.h"
#include "varediz/types/PolicyUpdateRequest.h"
#include "varediz/types/ProgramStep.h"

namespace PolicyMap {

class ActiveClasses;
class ClassMapSmCommonData;
class ExternalData;
class ExternalPolicyData;
class LogicalIntf;
class LogicalToActiveIntf;
class PrioCollection;
class RulePriorityData;
class RuleToCounterReqId;
class VrfMap;

/// What all who work on one policy share. Its policy-map state machine owns it, and the hardware helper receives it
/// with each operation.
///
/// Every change to the policy's classes or rules is made inside an update bracket (see UpdateBracket), whose request
/// says why. Whoever finds that a match option must be programmed again raises its rewrite counter, and the policy-map
/// state machine then posts the open bracket's request for that option. A bracket that closes without such a post
/// reports its outcome in `result`.
class PolicyMapSmCommonData : public Selto::Node {
 public:
  using IntfFlags = Selto::Ordered<Ovnet::IntfId, bool, false>;
  using RequestedIntfs = Selto::Ordered<Ovnet::IntfId, Selto::Ptr<LogicalToActiveIntf>, false>;

  explicit PolicyMapSmCommonData(PolicyMapSmKey key);
  ~PolicyMapSmCommonData() override;

  SELTO_FIXED(key, PolicyMapSmKey);
  const Selto::String& name() const { return key_.name; }
  const Selto::String& vrf() const { return key_.vrf; }
  Selto::String strDesc() const;

  SELTO_VALUE(type, 133, MapType);
  SELTO_VALUE(policyId, 134, uint16_t);
  /// For the hardware helper. Created by the constructor.
  SELTO_OWNED(externalData, 135, ExternalPolicyData);
  SELTO_VALUE(globalExternalData, 136, Selto::Ptr<const ExternalData>);
  SELTO_VALUE(policyMapActive, 137, bool);
  SELTO_VALUE(policyBeingDeleted, 138, bool);
  /// For the platform's own use.
  SELTO_VALUE(intfSetLabelUsed, 140, bool);

  // Classes, by name.

  SELTO_SHARED_MAP(classData, Selto::silent, Selto::String, ClassMapSmCommonData, name);
  SELTO_SHARED_MAP(defaultAction, 141, ClassMapMatchOption, const DefaultActions, option);
  SELTO_OWNED_MAP(prioClass, 142, Selto::String, PrioCollection);
  SELTO_VALUE(hasMacMatchRule, 143, bool);
  /// Created by the constructor.
  SELTO_OWNED(classWithSflow, 172, ActiveClasses);
  SELTO_OWNED(classWithFlowTracking, 173, ActiveClasses);

  // Where the policy has been requested, by physical interface.

  SELTO_OWNED_MAP(activeIntf4Requested, Selto::silent, Ovnet::IntfId, LogicalToActiveIntf);
  SELTO_OWNED_MAP(activeIntf6Requested, Selto::silent, Ovnet::IntfId, LogicalToActiveIntf);
  SELTO_OWNED_MAP(activeIntfMacRequested, Selto::silent, Ovnet::IntfId, LogicalToActiveIntf);
  SELTO_OWNED_MAP(activeIntfMplsRequested, Selto::silent, Ovnet::IntfId, LogicalToActiveIntf);

  /// Those four by match option.
  const RequestedIntfs& activeIntfRequested(ClassMapMatchOption option) const { return this->*requestedOf(option); }
  Selto::Ptr<LogicalToActiveIntf> activeIntfRequestedIs(ClassMapMatchOption option, Ovnet::IntfId intfId);
  Selto::Ptr<LogicalToActiveIntf> activeIntfRequestedDel(ClassMapMatchOption option, Ovnet::IntfId intfId);
  /// Takes the logical interface out of the physical one's entry, and the entry out when it is left empty.
  void activeIntfRequestedForget(ClassMapMatchOption option, Ovnet::IntfId intfId, Ovnet::IntfId logicalIntf);

  // Where the policy is applied, by physical interface.

  SELTO_MAP(intf4, Selto::silent, Ovnet::IntfId, bool);
  SELTO_MAP(intf6, Selto::silent, Ovnet::IntfId, bool);
  SELTO_MAP(intfMac, Selto::silent, Ovnet::IntfId, bool);
  SELTO_MAP(intfMpls, Selto::silent, Ovnet::IntfId, bool);
  SELTO_OWNED_MAP(logicalIntf, 152, Ovnet::IntfId, LogicalIntf);

  /// The four maps of flags by match option.
  const IntfFlags& intf(ClassMapMatchOption option) const { return this->*appliedOf(option); }
  bool intf(ClassMapMatchOption option, Ovnet::IntfId intfId) const;
  void intfIs(ClassMapMatchOption option, Ovnet::IntfId intfId, bool applied);
  bool intfDel(ClassMapMatchOption option, Ovnet::IntfId intfId);

  /// Whether `intfId` carries that option of the policy through the logical interface.
  bool intfPresent(Ovnet::IntfId intfId, Ovnet::IntfId logicalIntfId, ClassMapMatchOption option) const;
  /// The physical interfaces that the hardware lacked when their addition was carried out. They stay recorded as
  /// applied, as the request asked, but carry nothing: they get no installed status from any programming, and take no
  /// part in how far the policy's classes are installed.
  SELTO_SET(intfAbsent, Selto::silent, Ovnet::IntfId);
  /// When an interface's own binding of the option, that the hardware refused, was carried out, if it was the last
  /// request to bind or unbind it that was carried out: the outcome of one carried out before it, however late it
  /// comes, leaves it in place. The hardware dropped that binding, and a programming of the policy carried out before
  /// it had not bound the interface, so the success of such a programming does not speak for it. The time is a reading
  /// of the clock by which programmings are cached, so that it orders the binding among them.
  std::optional<Selto::Time> bindingRefused(ClassMapMatchOption option, const IntfPair& intf) const;
  void bindingRefusedIs(ClassMapMatchOption option, const IntfPair& intf, Selto::Time carriedOut) {
    bindingRefused_[{option, intf}] = carriedOut;
  }
  void bindingRefusedDel(ClassMapMatchOption option, const IntfPair& intf) { bindingRefused_.erase({option, intf}); }
  /// The other way round: a programming of the option's table that the hardware took, whether it made the table anew
  /// or updated it in place, bound with its commit every interface that the policy names. An interface's own binding
  /// carried out before it, that the hardware refused, is bound again: its refusal, however late it comes, no longer
  /// speaks for the interface. The time is that of the latest such programming, a reading of the same clock.
  void tableCommittedIs(ClassMapMatchOption option, Selto::Time programmed);
  /// Whether a programming carried out after `carriedOut` has committed the option's table.
  bool tableCommittedSince(ClassMapMatchOption option, Selto::Time carriedOut) const;

  // VRFs. The two maps are by logical interface.

  SELTO_MAP(intfVrfNameRequested, 153, Ovnet::IntfId, L3::VrfName);
  SELTO_MAP(intfVrfName, 154, Ovnet::IntfId, L3::VrfName);
  /// The VRF in which the option is bound to the physical interface through the logical one: the one that the hardware
  /// was given for that binding, or else the logical interface's.
  L3::VrfName intfVrfName(Ovnet::IntfId intfId, Ovnet::IntfId logicalIntfId, ClassMapMatchOption option) const;
  /// Created by the owner.
  SELTO_OWNED(vrfMap, 155, VrfMap);

  // What the hardware holds.

  /// False says that the remains of a failed attempt were deleted, and the option has not been created since.
  SELTO_MAP(created, 156, ClassMapMatchOption, bool);
  SELTO_MAP(programmingError, 157, ClassMapMatchOption, Selto::String);
  /// The outcome of the last operation.
  SELTO_VALUE(policyUpdateStatus, 163, PolicyUpdateStatus);
  SELTO_OWNED_MAP(ruleToCounterReqId, 164, ClassMapMatchOption, RuleToCounterReqId);
  SELTO_OWNED_MAP(rulePriority, Selto::silent, Acl::AclType, RulePriorityData);
  SELTO_COUNTER(counterPollSeqNum, 166, uint32_t);
  /// The steps of an in-place run, in an order in which none overwrites rules that are still to be moved.
  SELTO_QUEUE(step, 178, ProgramStep);

  /// Whether the option's rules are in the hardware. With `matchMacInIpDb`, MAC rules are if either IP option is.
  bool matchOptionCreated(ClassMapMatchOption option, bool matchMacInIpDb) const;

  // The rewrite counters. Their values mean nothing, and a raise outside a bracket has no effect.

  SELTO_COUNTER(rewritePolicy, 158, uint32_t);
  SELTO_COUNTER(rewritePolicy6, 159, uint32_t);
  SELTO_COUNTER(rewritePolicyMac, 160, uint32_t);
  SELTO_COUNTER(rewritePolicyMpls, 161, uint32_t);

  /// Raises the option's counter.
  void requestRewrite(ClassMapMatchOption option);

  /// Calls `visit(option, field)` for each counter, so that it can be watched.
  template <class Visitor>
  static void forEachRewriteField(Visitor visit) {
    visit(Option::ipv4, rewritePolicyField);
    visit(Option::ipv6, rewritePolicy6Field);
    visit(Option::mac, rewritePolicyMacField);
    visit(Option::mpls, rewritePolicyMplsField);
  }

  // The update bracket.

  /// That of the outermost open bracket. Its reason is `none` while there is none.
  SELTO_VALUE(updateRequest, Selto::silent, PolicyUpdateRequest);
  SELTO_COUNTER(updateRequestCount, Selto::silent, uint32_t);
  /// Set by whoever pushes an action or a nexthop-group match straight to the hardware helper.
  SELTO_VALUE(updatedAction, Selto::silent, bool);
  /// Set by the owner when it posts a rewrite.
  SELTO_VALUE(updatedAcl, Selto::silent, bool);
  /// Has the next outermost close rewrite every option in `created`.
  SELTO_VALUE(fallbackEnabled, 171, bool);
  /// `none` while a bracket is open, and after one that posted a rewrite. It is published while the request is stored.
  SELTO_VALUE(result, 162, OperationProgress);

  /// Brackets nest, and an inner one is absorbed: its changes count under the outer reason and key. The request's
  /// reason must not be `none`.
  void beginUpdate(const PolicyUpdateRequest& request);
  void endUpdate(const PolicyUpdateRequest& request);

 private:
  static RequestedIntfs PolicyMapSmCommonData::*requestedOf(ClassMapMatchOption option);
  static IntfFlags PolicyMapSmCommonData::*appliedOf(ClassMapMatchOption option);

  PolicyUpdateReason openReason() const { return updateRequest_.get().reasonType; }

  std::map<std::pair<ClassMapMatchOption, IntfPair>, Selto::Time> bindingRefused_;
  std::map<ClassMapMatchOption, Selto::Time> tableCommitted_;
};

Selto::Ptr<PolicyMapSmCommonData> policyMapSmCommonDataFactory(const PolicyMapSmKey& key);

/// Whether a request must be queued to bring one option of a policy on the physical interface `intf`, seen through the
/// logical `activeIntf`, from `active` to what `matchTypes` says. It may leave an empty record of `intf` among the
/// requested interfaces, which it is for the caller to fill.
bool needUpdateRequest(MatchTypes matchTypes, ClassMapMatchOption option, bool active, Ovnet::IntfId intf,
                       Ovnet::IntfId activeIntf, const Selto::Ptr<PolicyMapSmCommonData>& policyData, bool forceUpdate);

}  // namespace PolicyMap

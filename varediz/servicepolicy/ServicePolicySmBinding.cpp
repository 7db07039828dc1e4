// The binding of interfaces to their primary and fallback policies.

#include "platform/schema/Lag.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/servicepolicy/FallbackReviews.h"
#include "varediz/servicepolicy/ServicePolicySm.h"
#include "varediz/servicepolicy/Trace.h"
#include "varediz/types/CollectorInputs.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

VEK_TRACE_FACILITY("PolicyMapServicePolicySm");

namespace PolicyMap {

using Ovnet::IntfId;
using enum AttachType;

namespace {

/// The global `activeIntf` lists an interface under its parent for as long as it has a binding or may get it back. That
/// is how a change of the parent finds its subinterfaces.
void listUnderParent(PolicyMapGlobalData& global, IntfId intf) {
  if (const IntfId parent = Ovnet::SubIntfId::parentIntfId(intf)) global.activeIntfIs(parent)->intfIs(intf, true);
}

void unlistUnderParent(PolicyMapGlobalData& global, IntfId intf) {
  const IntfId parent = Ovnet::SubIntfId::parentIntfId(intf);
  const auto listed = global.activeIntf(parent);
  if (!listed) return;
  listed->intfDel(intf);
  if (listed->intf().empty()) global.activeIntfDel(parent);
}

}  // namespace

Selto::String ServicePolicySm::policyConfigIntf(IntfId intf, AttachType attachType) const {
  VEK_ASSERT_AS(intfConfig(), "intfConfig");
  return attachType == attachTypeFallback ? intfConfig()->intfFallback(intf) : intfConfig()->intfV2(intf).policyName;
}

std::optional<FallbackBehavior> policyConfigFallbackBehaviorImpl(IntfId intf,
                                                                 const Selto::Ptr<const IntfConfig>& intfConfig) {
  VEK_ASSERT(intfConfig);
  return intfConfig->intfV2(intf).fallbackBehavior;
}

IntfApplicationDetail ServicePolicySm::policyIntf(IntfId intf, AttachType attachType) const {
  return attachType == attachTypeFallback ? IntfApplicationDetail{intfFallbackPolicy(intf)} : intfPolicy(intf);
}

void ServicePolicySm::policyIntfIs(IntfId intf, AttachType attachType, const Selto::String& policyName,
                                   std::optional<FallbackBehavior> behavior) {
  attachType == attachTypeFallback ? intfFallbackPolicyIs(intf, policyName)
                                   : intfPolicyIs(intf, {policyName, behavior});
}

void ServicePolicySm::policyIntfDel(IntfId intf, AttachType attachType) {
  attachType == attachTypeFallback ? void(intfFallbackPolicyDel(intf)) : void(intfPolicyDel(intf));
}

bool ServicePolicySm::hasPrimaryPolicy(IntfId intf) const {
  const Selto::String primary = policyConfigIntf(intf, attachTypePrimary);
  return !primary.empty() && policyConfig()->pmapHas(primary);
}

void ServicePolicySm::answerNothingToProgram(IntfId intf) {
  updateStatus({PolicyUpdateReason::intf, intf.stringValue()}, OperationProgress::ignored);
}

void ServicePolicySm::handleIntfConfig(IntfId intf, bool policyChange, AttachType attachType) {
  SERVICE_TRACE(8, ": {}, {}", intf, attachType);
  handleIntf(intf, policyChange, attachType);
}

void ServicePolicySm::handleIntfAndIntfFallback(IntfId intf, bool policyChange) {
  SERVICE_TRACE(8, ": {} policyChange: {}", intf, policyChange);
  handleIntf(intf, policyChange, attachTypePrimary);
  handleIntf(intf, policyChange, attachTypeFallback);
  VEK_TRACE(8, "{}Exiting {}: {}", fmt::ptr(this), __func__, intf);
}

void ServicePolicySm::handleIntf(IntfId intf, bool policyChange, AttachType attachType) {
  SERVICE_TRACE(8, ": {}, {}", intf, attachType);
  if (!initialized()) return;
  const Selto::String configured = policyConfigIntf(intf, attachType);
  if (const auto sm = policyMapSmNamed(configured)) sm->updateVrfMap(intf);
  // A policy that was configured as the fallback here, but never bound, counts the interface's VRF until it looks
  // again. It would stay active, with all its actions, after the configuration has gone.
  if (attachType == attachTypeFallback) {
    for (const auto& [key, sm] : policyMapSm()) {
      if (sm->name() != configured && sm->countsAsFallback(intf)) sm->updateVrfMap(intf);
    }
  }

  if (attachType == attachTypePrimary) return handlePrimaryIntf(intf, policyChange, configured);
  if (configured.empty()) {
    if (const auto sm = policyMapSmNamed(intfFallbackPolicy(intf))) sm->updateVrfMap(intf);
  }
  if (!reviews_->fallbackConfigured(intf, configured) && policyChange) answerNothingToProgram(intf);
}

void ServicePolicySm::handlePrimaryIntf(IntfId intf, bool policyChange, const Selto::String& configured) {
  // The new policy is bound before the old one is unbound, so that the interface is never without one.
  if (configured.empty()) {
    reviews_->primaryTakenOff(intf);
    return doHandleIntf(intf, policyChange, attachTypePrimary, {});
  }
  const IntfApplicationDetail before = intfPolicy(intf);
  const bool wasBound = before.policyName == configured;
  const auto primary = policyMapSmNamed(configured);
  const bool moves = wasBound && primary && primary->movedToAnotherVrf(intf);
  const std::optional<MatchTypes> metBefore = primary ? primary->policyActive()->activeIntfGet(intf) : std::nullopt;
  doHandleIntf(intf, policyChange, attachTypePrimary, configured);
  const IntfApplicationDetail after = intfPolicy(intf);
  const bool keptPrimary = wasBound && after.policyName == configured;
  // Where it was, the primary's binding is made again for a change of the fallback behaviour, and anew for a table
  // that the interface has gained, as a routing of another address family.
  const std::optional<MatchTypes> metAfter = primary ? primary->policyActive()->activeIntfGet(intf) : std::nullopt;
  const bool gainedATable = metAfter && !metBefore.value_or(MatchTypes{}).covers(*metAfter);
  reviews_->primaryHandled(intf, policyChange, keptPrimary, moves,
                           keptPrimary && (after.fallbackBehavior != before.fallbackBehavior || gainedATable));
}

void ServicePolicySm::doHandleIntf(IntfId intf, bool policyChange, AttachType attachType,
                                   const Selto::String& policyName) {
  SERVICE_TRACE(8, ": {}", intf);
  if (!initialized()) return;
  VEK_ASSERT(intfConfig());
  const IntfApplicationDetail old = policyIntf(intf, attachType);
  // The fallback behaviour is the primary binding's: a fallback's binding has none, and would seem changed by it at
  // each review, to be unbound and bound again while it stands in.
  IntfApplicationDetail wanted{policyName, attachType == attachTypePrimary
                                               ? policyConfigFallbackBehaviorImpl(intf, intfConfig())
                                               : std::nullopt};

  if (const auto member = lagConfig()->phyIntf(intf); member && member->lag() && !policyChange) {
    VEK_TRACE(2, "Interface {} is a LAG member.", intf);
    handleIntfLag(intf, member->lag());
  }

  const MatchTypes allowed = allowedMatchTypes(intf);
  if (!allowed.any()) {
    VEK_TRACE(2, "Interface {} is not allowed", intf);
    wanted.policyName = {};
    if (old.policyName.empty()) {
      if (policyChange) answerNothingToProgram(intf);
      return;
    }
  }

  POLICY_RECORD_BLOCK(0, "handle intf {} from {} to {}", intf, old.policyName, wanted.policyName);
  VEK_TRACE(2, "{} handling intf {} change from {} to {} allowed{{4,6,mac, mpls}}={},{},{},{}", fmt::ptr(this), intf,
            old.policyName, wanted.policyName, allowed.ipv4, allowed.ipv6, allowed.mac, allowed.mpls);
  VEK_TRACE(2, "{}:: old fallback behavior: {} new fallback behavior: {}", fmt::ptr(this),
            Selto::toText(old.fallbackBehavior), Selto::toText(wanted.fallbackBehavior));
  SERVICE_TRACE(2, " {} {}", old.policyName, wanted.policyName);

  const bool removedFromOld = leavePolicy(intf, attachType, old, wanted);
  recordBinding(intf, attachType, wanted);
  if (!wanted.policyName.empty() && policyConfig()->pmapHas(wanted.policyName)) {
    enterPolicy(intf, attachType, wanted.policyName, allowed);
  } else if (policyChange && !removedFromOld) {
    answerNothingToProgram(intf);
  }
}

bool ServicePolicySm::leavePolicy(IntfId intf, AttachType attachType, const IntfApplicationDetail& old,
                                  const IntfApplicationDetail& wanted) {
  if (old.policyName.empty() || old == wanted) return false;
  // One policy may be both the primary and the fallback, and then stays active for the binding that remains.
  const AttachType other = attachType == attachTypePrimary ? attachTypeFallback : attachTypePrimary;
  if (old.policyName != wanted.policyName && policyIntf(intf, other).policyName == old.policyName) return false;

  const auto sm = policyMapSmNamed(old.policyName);
  if (!sm) return false;
  VEK_TRACE(3, "{}::doHandleIntf Removing active intf: {}", fmt::ptr(this), intf);
  sm->policyActive()->activeIntfDel(intf);
  return true;
}

void ServicePolicySm::recordBinding(IntfId intf, AttachType attachType, const IntfApplicationDetail& binding) {
  if (!binding.policyName.empty()) {
    policyIntfIs(intf, attachType, binding.policyName, binding.fallbackBehavior);
    return listUnderParent(*commonData(), intf);
  }
  policyIntfDel(intf, attachType);
  if (intfConfig()->intfV2(intf) == IntfApplicationDetail() && intfConfig()->intfFallback(intf).empty()) {
    unlistUnderParent(*commonData(), intf);
  }
}

void ServicePolicySm::enterPolicy(IntfId intf, AttachType attachType, const Selto::String& name, MatchTypes allowed) {
  const auto sm = policyMapSmNamed(name);
  if (!sm) return handlePolicyMapConfig(name);  // its creation binds the interface

  const bool unchanged = sm->policyActive()->activeIntfGet(intf) == allowed;
  if (attachType == attachTypeFallback && unchanged) {
    VEK_TRACE(2, "Force fallback re-activation on: {}", intf);
    POLICY_RECORD(0, "Force fallback re-activation on, {}", intf);
    commonData()->forceUpdateIs(true);
    sm->doHandleActiveIntf(intf, true);
    commonData()->forceUpdateIs(false);
  } else if (attachType == attachTypePrimary && intfFallbackPolicy(intf) == name) {
    // The fallback becomes the primary, and stays active. Its installation may have been skipped, as its primary was
    // programmed first.
    sm->requestAgainWhereNotCarriedOut(intf, allowed);
  } else if (unchanged && sm->movedToAnotherVrf(intf)) {
    // The entry stays as it is and so tells the policy nothing, but its binding must follow the interface.
    sm->doHandleActiveIntf(intf, true);
  } else {
    sm->policyActive()->activeIntfIs(intf, allowed);
  }
}

void ServicePolicySm::bindNewPolicy(PolicyMapSm& sm) {
  VEK_ASSERT(intfConfig());
  for (const auto& [intf, detail] : intfConfig()->intfV2()) {
    if (detail.policyName != sm.name()) continue;
    const MatchTypes allowed = allowedMatchTypes(intf);
    if (!allowed.any()) continue;
    intfPolicyIs(intf, detail);
    if (Ovnet::PortChannelIntfId::isPortChannelIntfId(intf) && Ovnet::SubIntfId::isSubIntfId(intf)) {
      listUnderParent(*commonData(), intf);
    }
    sm.policyActive()->activeIntfIs(intf, allowed);
  }
  reviews_->policyMade(sm);
}

void ServicePolicySm::handleReviewIntfFallbackPolicy(IntfId intf) {
  SERVICE_TRACE(8, ": {}", intf);
  if (commonData()->reviewIntfFallbackPolicy(intf) == 0) {
    SERVICE_TRACE(2, ":Deactivating fallback policy on {}", intf);
    doHandleIntf(intf, true, attachTypeFallback, {});
    commonData()->activeFallbackPolicyDel(intf);
  } else if (const Selto::String fallback = policyConfigIntf(intf, attachTypeFallback); fallback.empty()) {
    SERVICE_TRACE(2, ":No fallback policy on {}", intf);
  } else {
    SERVICE_TRACE(2, ":Activating fallback policy on {}", intf);
    commonData()->activeFallbackPolicyIs(intf, {fallback, {}});
    doHandleIntf(intf, true, attachTypeFallback, fallback);
  }
}

void ServicePolicySm::activateFallbackPolicy(const Selto::String& policyName) { reviews_->usedItemChanges(policyName); }

bool ServicePolicySm::switchPoliciesWithClass(const Selto::String& className, std::string_view caller) {
  const auto policies = commonData()->policiesWithClass(className);
  if (!policies || policies->policy().empty()) return false;
  for (const Selto::String& policyName : policies->policy().keys()) {
    VEK_TRACE(2, "{}::{}: Switch policy {}", fmt::ptr(this), caller, policyName);
    activateFallbackPolicy(policyName);
  }
  return true;
}

void ServicePolicySm::handleAcl(const Selto::String& name, Acl::AclType type) {
  if (!initialized()) return;
  SERVICE_TRACE(8, ": {} {}", name, type);
  bool used = false;
  if (const auto classes = commonData()->policyClassWithAcl(type, name)) {
    for (const auto& [className, policies] : classes->classPolicy()) {
      used |= switchPoliciesWithClass(className, __func__);
    }
  }
  if (used) return;
  POLICY_RECORD(0, "ignore ACL change {}", name);
  updateStatus({PolicyUpdateReason::acl, name}, OperationProgress::ignored);
}

void ServicePolicySm::handleClass(const Selto::String& name) {
  if (!initialized()) return;
  SERVICE_TRACE(8, ": {}", name);
  if (switchPoliciesWithClass(name, __func__)) return;
  POLICY_RECORD(0, "ignore class change {}", name);
  SERVICE_TRACE(2, " ignore class change {}", name);
  updateStatus({PolicyUpdateReason::classMap, name}, OperationProgress::ignored);
}

void ServicePolicySm::updatePolicyIntf(const Selto::Ptr<PolicyMapSmCommonData>& policyData, IntfId intf,
                                       IntfId activeIntf, ClassMapMatchOption option, bool remove) {
  VEK_TRACE(8, "{} intf: {}, activeIntf: {}, matchOption: {}, remove: {}", __func__, intf, activeIntf, option, remove);
  VEK_ASSERT_AS(option <= Option::mpls, "false && \"Invalid match option\"");
  const auto logical = policyData->logicalIntfIs(intf);
  const auto match = logical->matchIntfIs(option);
  if (!remove) {
    match->intfIs(activeIntf, true);
    return policyData->intfIs(option, intf, true);
  }

  match->intfDel(activeIntf);
  match->intfVrfNameDel(activeIntf);
  if (!match->intf().empty()) return;
  logical->matchIntfDel(option);
  if (logical->matchIntf().empty()) policyData->logicalIntfDel(intf);
  policyData->intfDel(option, intf);
}

void ServicePolicySm::updatePolicyIntfVrfName(const Selto::Ptr<PolicyMapSmCommonData>& policyData, IntfId intf,
                                              IntfId activeIntf, const L3::VrfName& vrf, ClassMapMatchOption option,
                                              bool remove) {
  // An addition records the VRF that the hardware was given, even where the interface has moved since: the removal
  // that its move has queued names that VRF, and a programming in between must leave the interface there. It is kept
  // for the binding too, since the members of a port-channel leave the VRF one request at a time, and a programming
  // between two of them binds each where the hardware has it.
  if (!remove) {
    if (const auto logical = policyData->logicalIntf(intf)) {
      if (const auto match = logical->matchIntf(option); match && match->intfHas(activeIntf)) {
        match->intfVrfNameIs(activeIntf, vrf);
      }
    }
    return policyData->intfVrfNameIs(activeIntf, vrf);
  }
  if (const auto requested = policyData->intfVrfNameRequestedGet(activeIntf)) {
    policyData->intfVrfNameIs(activeIntf, *requested);
  } else {
    policyData->intfVrfNameDel(activeIntf);
  }
}

}  // namespace PolicyMap

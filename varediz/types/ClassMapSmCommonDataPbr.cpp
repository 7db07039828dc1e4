// How a class publishes its forwarding actions.

#include "platform/runtime/Trace.h"
#include "platform/schema/ClassMapStatus.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/LogMessages.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

// The status is coarser than the action: `setNexthop` and `otherRouting` both show as
// `setNexthop`, and a type not listed shows as no action.
PbrActionType statusTypeOf(Umo::PbrActionType type) {
  switch (type) {
    case Umo::PbrActionType::drop:
      return PbrActionType::drop;
    case Umo::PbrActionType::setNexthop:
    case Umo::PbrActionType::otherRouting:
      return PbrActionType::setNexthop;
    case Umo::PbrActionType::setNexthopGroup:
      return PbrActionType::setNexthopGroup;
    default:
      return PbrActionType::noAction;
  }
}

// These are the types that `statusTypeOf` reports as a nexthop or nexthop group. A new routing
// type belongs in both, or its status would read as no action and a TTL would not be applied to
// it.
bool isRouting(Umo::PbrActionType type) {
  return type == Umo::PbrActionType::setNexthop || type == Umo::PbrActionType::otherRouting ||
         type == Umo::PbrActionType::setNexthopGroup;
}

}  // namespace

Selto::Ptr<PbrClassMapVrfStatus> ClassMapSmCommonData::pbrVrfStatus(const L3::VrfName& vrfName) const {
  const auto status = classMapStatus().as<PbrClassMapStatus>();
  return status ? status->pbrClassMapVrfStatus(vrfName) : nullptr;
}

Selto::Ptr<Umo::PbrAction> ClassMapSmCommonData::createPbrRoutingAction(Umo::NexthopIndex nexthopIndex,
                                                                        Umo::PbrActionType actionType, Umo::Ttl ttl,
                                                                        Umo::RequestId requestId) {
  VEK_TRACE(8, "{}::{} nexthopIndex: {} ttl: {} requestId: {} actionType {}", *this, __func__, nexthopIndex, ttl,
            requestId, actionType);
  // A default-constructed index counts as invalid. It is let through only if the helper can find
  // the nexthop by `requestId` instead.
  if (!resolvesByRequestId()) VEK_ASSERT(nexthopIndex != Umo::NexthopIndex());
  return Umo::pbrActionFactory(actionType, {nexthopIndex, ttl, requestId});
}

void ClassMapSmCommonData::setPbrForwardingAction(const L3::VrfName& vrfName, const Selto::Ptr<Umo::PbrAction>& action,
                                                  bool isDefault, const Selto::String& policyName,
                                                  ForwardingActionUpdateReason reason) {
  VEK_ASSERT_AS(initialized(), "0");
  VEK_ASSERT(action);
  VEK_TRACE(8, "{}::{}", *this, __func__);

  // Everything below works on `chosen`, so where a drop is unsupported, the published action and
  // the status both say no action.
  const auto chosen = action->actionType() == Umo::PbrActionType::drop ? dropActionOrSubstitute(policyName) : action;
  const Umo::PbrActionValue& value = chosen->value();
  // Must be read before `pbrActionIs` overwrites it, or the new action would be compared with
  // itself.
  const auto previous = pbrAction(vrfName);
  // Hardware that follows request identifiers follows the index of an answer, and nothing else that the action holds.
  const bool wasRouting = previous && isRouting(previous->actionType());
  // From a routing action with TTL 64 to another with TTL 64 this is false, even if the index
  // differs. From TTL 0 to 64, or from a drop to a routing action, it is true. It is false
  // whenever the new action is not a routing one.
  const bool unfollowed = isRouting(chosen->actionType()) && !(wasRouting && previous->value().ttl == value.ttl);
  pbrActionIs(vrfName, Umo::pbrActionFactory(chosen->actionType(), {value.nexthopIndex, value.ttl, requestId()}));

  if (isDefault) {
    defaultActionProgrammedIs(vrfName);
  } else {
    defaultActionProgrammedDel(vrfName);
  }
  if (const auto status = classMapStatus().as<PbrClassMapStatus>()) {
    // Also creates the VRF's entry if there is none, which `setPbrTtlAction` later asserts to be
    // present.
    status->pbrClassMapVrfStatusIs(vrfName)->actionTypeIs(statusTypeOf(chosen->actionType()));
  }
  // Raised last, so that whoever reacts to it finds the action, the default mark and the status
  // already up to date.
  if (needsReprogramming(vrfName, reason, unfollowed)) updateAclActionsInc(vrfName);
}

void ClassMapSmCommonData::setPbrTtlAction(const L3::VrfName& vrfName, Umo::Ttl ttl, const Selto::String&) {
  VEK_ASSERT_AS(initialized(), "0");
  VEK_TRACE(8, "{}::{}", *this, __func__);
  // Kept even when the method returns early below, so that the TTL is still at hand when a routing
  // action is built later.
  ttlActionValueIs(ttl);

  const auto current = pbrAction(vrfName);
  if (!current || !currentFwdActionResolvedHas(vrfName) || !isRouting(current->actionType())) return;

  VEK_TRACE(8, "{}::{} added TTL: {} in VRF: {}", *this, __func__, ttl, vrfName);
  // Type and index carry over and only the TTL and the request identifier are renewed: a
  // `setNexthop` with index 7 and TTL 0 becomes index 7 with TTL 64 when `ttl` is 64.
  pbrActionIs(vrfName, createPbrRoutingAction(current->value().nexthopIndex, current->actionType(), ttl, requestId()));
  if (const auto status = classMapStatus().as<PbrClassMapStatus>()) {
    const auto vrfStatus = status->pbrClassMapVrfStatus(vrfName);
    VEK_ASSERT_AS(vrfStatus, "status->pbrClassMapVrfStatus( vrfName )");
    vrfStatus->ttlIs(ttl);
  }
  // Raised without asking `needsReprogramming`, since a helper that follows request identifiers
  // picks up a new index by itself but not a new TTL.
  updateAclActionsInc(vrfName);
}

void ClassMapSmCommonData::setRedirectVxlanResolvedVtep(const L3::VrfName& vrfName, Umo::NexthopIndex nexthopIndex) {
  VEK_ASSERT(initialized());
  VEK_TRACE(8, "{}::{} vrf: {} nexthopIndex: {}", *this, __func__, vrfName, nexthopIndex);
  // The class holds a single index for this, while the status below keeps one for each VRF.
  redirectVxlanNexthopIndexIs(nexthopIndex);
  if (const auto status = classMapStatus().as<PbrClassMapStatus>()) {
    status->pbrRedirectVxlanClassMapVrfStatusIs(vrfName)->resolvedVtepNexthopIndexIs(nexthopIndex);
  }
}

Selto::Ptr<Umo::PbrAction> ClassMapSmCommonData::dropActionOrSubstitute(const Selto::String& policyName) {
  VEK_ASSERT(aclHelper());
  // Only the log message uses the name, but it is required for every drop, whether or not the
  // hardware supports one.
  VEK_ASSERT_AS(!policyName.empty(), "policyName");
  if (aclHelper()->dropActionSupported()) return pbrDropAction();
  Vek::log(LogMessages::dropActionUnsupported, policyName, aclHelper()->linecardName());
  return pbrNoAction();
}

/// A helper that follows request identifiers follows a change of resolution by itself, but only from a routing action,
/// and only its index: while the class publishes no action or drop, its rules may hold that, whenever anything rewrote
/// them, and a TTL that came while the class waited for its answer is in the class's action but not yet in its rules.
bool ClassMapSmCommonData::needsReprogramming(const L3::VrfName& vrfName, ForwardingActionUpdateReason reason,
                                              bool unfollowed) const {
  if (!resolvesByRequestId()) return true;
  VEK_TRACE(8, "Update type{}", reason);
  // Only this combination is skipped: a `ResolutionChange` between routing actions of equal TTL,
  // or to an action that is not routing. Any other reason asks for programming even if the action
  // stays the same.
  if (reason == ForwardingActionUpdateReason::ResolutionChange && !unfollowed) return false;
  VEK_TRACE(8, "Notify PD for reprogramming for {}in VRF {}", reason, vrfName);
  return true;
}

bool ClassMapSmCommonData::resolvesByRequestId() const {
  // `setPbrForwardingAction` comes through here for every action, not just for drops, so the
  // helper must be set before anything is published.
  VEK_ASSERT(aclHelper());
  return aclHelper()->nexthopReqIdResolutionSupported();
}

}  // namespace PolicyMap

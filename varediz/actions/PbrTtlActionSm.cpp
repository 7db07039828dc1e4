#include "varediz/actions/PbrTtlActionSm.h"

#include "platform/schema/ClassMapStatus.h"
#include "platform/schema/PolicyActionKinds.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

VEK_TRACE_FACILITY("Varediz");

// A rebuilt action takes the class's request identifier, which may be that of another VRF. So the action's own is put
// there first.

namespace PolicyMap {

void PbrTtlActionSm::handleInitialized() {
  traceEntry();
  assertActionType();
  initializedIs(true);
  PbrTtlActionSm::handleAction();
}

void PbrTtlActionSm::handleAction() {
  VEK_TRACE(8, "{}::{} actionType: {}", *this, __func__, actionType());
  const auto newTtlAction = actionAs<SetTtl>();
  VEK_ASSERT(newTtlAction);

  ClassMapSmCommonData& classData = *classCommonData();
  const auto forwarding = classData.pbrAction(ingressVrfName());
  if (forwarding && classData.currentFwdActionResolvedHas(ingressVrfName())) {
    classData.requestIdIs(forwarding->value().requestId);
  }
  classData.setPbrTtlAction(ingressVrfName(), newTtlAction->ttl(), policyCommonData()->name());
}

void PbrTtlActionSm::cleanup() {
  VEK_TRACE(8, "{}::{} action:{}", *this, __func__, actionType());
  assertActionType();

  ClassMapSmCommonData& classData = *classCommonData();
  if (!leavesAlone()) classData.ttlActionValueIs(0);
  const auto forwarding = classData.pbrAction(ingressVrfName());
  if (!forwarding || forwarding->value().ttl == 0) return;

  const Umo::PbrActionValue& value = forwarding->value();
  classData.requestIdIs(value.requestId);
  const auto withoutTtl =
      classData.createPbrRoutingAction(value.nexthopIndex, forwarding->actionType(), /*ttl=*/0, value.requestId);
  classData.setPbrForwardingAction(ingressVrfName(), withoutTtl, /*isDefault=*/false, policyCommonData()->name(),
                                   ForwardingActionUpdateReason::ConfigChange);
  if (const auto status = classData.pbrVrfStatus(ingressVrfName())) status->ttlIs(0);
}

void PbrTtlActionSm::assertActionType() const {
  VEK_ASSERT_AS(actionType() == ActionType::setTtl, "actionType() == PolicyMap::setTtl()");
}

}  // namespace PolicyMap

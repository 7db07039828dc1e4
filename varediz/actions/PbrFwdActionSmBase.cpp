#include "varediz/actions/PbrFwdActionSmBase.h"

#include "platform/schema/ClassMapStatus.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/Toggles.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

using Reason = ForwardingActionUpdateReason;

PbrFwdActionSmBase::PbrFwdActionSmBase(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                                       const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                                       const Selto::Ptr<ClassMapSmCommonData>& classCommonData,
                                       const Selto::Ptr<const Action>& action, const ActionSmKey& actionSmKey,
                                       const Selto::Ptr<const Kesh::TimerWheel>& timerWheel)
    : ActionSm(globalCommonData, policyCommonData, classCommonData, action, actionSmKey),
      monitorTimer_(timerWheel ? timerWheel->createTimer(*this, &PbrFwdActionSmBase::handleMonitorTimerExpired)
                               : nullptr),
      monitorDeadline_(timerWheel ? 0 : Selto::never) {}

PbrFwdActionSmBase::~PbrFwdActionSmBase() = default;

// Following the configured action.

void PbrFwdActionSmBase::handleInitialized() {
  traceEntry();
  pbrNoAction_ = classCommonData()->pbrNoAction();
  pbrDropAction_ = classCommonData()->pbrDropAction();
  doInitActionSm();
  initializedIs(true);
  handleAction();
}

void PbrFwdActionSmBase::handleAction() {
  traceEntry();
  const auto newAction = action();
  if (!newAction) {
    VEK_TRACE(7, "Null fwd Action, returning");
    return;
  }
  if (actionEqual(newAction)) {
    VEK_TRACE(7, "Fwd Action identical, returning");
    return;
  }
  VEK_ASSERT(globalCommonData()->aclHelper());
  classCommonData()->aclHelperIs(globalCommonData()->aclHelper());

  const bool wasResolved = classCommonData()->currentFwdActionResolvedDel(ingressVrfName());
  cleanupAction();
  const auto previousAction = std::exchange(oldAction_, newAction);
  if (skipUpdateAction()) {
    VEK_TRACE(7, "skip updateAction: actionType {}", actionType());
    return;
  }
  requestId_ = Umo::RequestId::invalid();
  updateAction(newAction);
  doMaybeSetPbrFwdActionWithRequestId();
  doMaybeSetPbrDropAction(globalCommonData()->pbrUnresolvedNexthopAction());
  if (!isResolved()) awaitResolution(wasResolved || !previousAction || !newAction->equalTo(*previousAction));
}

bool PbrFwdActionSmBase::actionEqual(const Selto::Ptr<const Action>& act) const {
  traceEntry();
  VEK_ASSERT(act);
  return oldAction_ && fwdActionValueEqual(act);
}

void PbrFwdActionSmBase::cleanup() {
  traceEntry();
  if (skipCleanupAction()) {
    VEK_TRACE(8, "{}::{} noAction", *this, __func__);
    return;
  }
  monitorDeadlineIs(Selto::never);
  actionIs(nullptr);
  cleanupAction();

  ClassMapSmCommonData& classData = *classCommonData();
  classData.currentFwdActionResolvedDel(ingressVrfName());
  if (policyCommonData()->policyMapActive() && !policyCommonData()->policyBeingDeleted()) {
    VEK_TRACE(7, "publishing NoAction");
    publish(classData.pbrNoAction(), /*isDefault=*/false, Reason::ConfigChange);
  } else {
    VEK_TRACE(7, "Setting action to no action. ( No call to update acl actions )");
    classData.pbrActionIs(ingressVrfName(), classData.pbrNoAction());
  }
  if (const auto status = classData.classMapStatus().as<PbrClassMapStatus>()) {
    status->pbrClassMapVrfStatusDel(ingressVrfName());
  }
}

// While the target is unresolved.

bool PbrFwdActionSmBase::isResolved() const { return classCommonData()->currentFwdActionResolvedHas(ingressVrfName()); }

void PbrFwdActionSmBase::awaitResolution(bool somethingChanged) {
  if (somethingChanged) {
    VEK_TRACE(7, "starting the timer");
    monitorDeadlineIs(Vek::System::currentTime() + timeout);
    kick();
  } else {
    VEK_TRACE(7, "Not starting timer, as no update was made to requesting action or resolution status");
    if (monitorDeadline_ == Selto::never) handleActionResolution();
  }
}

void PbrFwdActionSmBase::monitorDeadlineIs(Selto::Time deadline) {
  if (!monitorTimer_) return;
  monitorDeadline_ = deadline;
  monitorTimer_->timeMinIs(deadline);
}

void PbrFwdActionSmBase::handleMonitorTimerExpired() {
  if (!initialized()) {
    VEK_TRACE(8, "{}::{} yet to initialize, returning", *this, __func__);
    return;
  }
  VEK_TRACE(7, "{}::{}", *this, __func__);
  if (!handleActionResolution()) {
    VEK_TRACE(7, "publishing Unresolved Nexthop Action after timer expiry");
    doSetPbrActionForUnresolvedNexthop(Reason::ResolutionTimeout);
  }
  monitorDeadlineIs(Selto::never);
}

void PbrFwdActionSmBase::doSetPbrActionForUnresolvedNexthop(Reason reason) {
  if (globalCommonData()->pbrUnresolvedNexthopAction() == PbrUnresolvedNexthopAction::noAction) {
    VEK_TRACE(7, "publishing PbrNoAction");
    publish(pbrNoAction_, /*isDefault=*/true, reason);
  } else {
    VEK_TRACE(7, "publishing PbrDropAction");
    publish(pbrDropAction_, /*isDefault=*/true, reason);
  }
}

void PbrFwdActionSmBase::doMaybeSetPbrDropAction(PbrUnresolvedNexthopAction setting) {
  if (setting != PbrUnresolvedNexthopAction::dropImmediate || isResolved()) return;
  const auto status = classCommonData()->pbrVrfStatus(ingressVrfName());
  if (status && status->actionType() != PbrActionType::noAction) return;

  VEK_TRACE(8,
            "when pbrUnresolvedNexthopAction is updated to dropImmediate, if current action is noAction and nexthop is "
            "unresolved, then switch to dropAction");
  publish(pbrDropAction_, /*isDefault=*/true, Reason::ConfigChange);
}

void PbrFwdActionSmBase::handleUnresolvedNexthopAction(PbrUnresolvedNexthopAction setting) {
  doMaybeSetPbrDropAction(setting);
  // An action that was published for the sake of its identifier counts as a default even when it is resolved.
  if (classCommonData()->defaultActionProgrammedHas(ingressVrfName()) && !isResolved()) {
    doSetPbrActionForUnresolvedNexthop(Reason::ConfigChange);
  }
}

// Request identifiers.

bool PbrFwdActionSmBase::helperFollowsRequestIds() const {
  return globalCommonData()->aclHelper()->nexthopReqIdResolutionSupported();
}

bool PbrFwdActionSmBase::requestsById() const {
  return Vek::getToggleState(Toggles::policyMapLeanFA) && helperFollowsRequestIds();
}

void PbrFwdActionSmBase::requestIdIs(Umo::RequestId requestId) {
  requestId_ = requestId;
  classCommonData()->requestIdIs(requestId);
}

/// Hands the hardware the new identifier, with the index that it has now, valid or not.
void PbrFwdActionSmBase::doMaybeSetPbrFwdActionWithRequestId() {
  if (!requestId_) return;
  const auto routing = routingActionTo(classCommonData()->pbrAction(ingressVrfName())->value().nexthopIndex);
  VEK_TRACE(8, "Setting pbr action {}", __func__);
  publish(routing, /*isDefault=*/true, Reason::ConfigChange);
}

// Publishing.

void PbrFwdActionSmBase::publishResolution(Umo::NexthopIndex index) {
  ClassMapSmCommonData& classData = *classCommonData();
  if (index) {
    monitorDeadlineIs(Selto::never);
    publish(routingActionTo(index), /*isDefault=*/false, Reason::ResolutionChange);
  } else {
    VEK_ASSERT_AS(classData.pbrAction(ingressVrfName()), "classCommonData()->pbrAction( ingressVrfName() )");
    VEK_TRACE(7, "publishing Unresolved Nexthop Action");
    doSetPbrActionForUnresolvedNexthop(Reason::ResolutionChange);
    classData.currentFwdActionResolvedDel(ingressVrfName());
  }

  if (const auto status = classData.pbrVrfStatus(ingressVrfName())) {
    describeTarget(*status, static_cast<bool>(index));
    status->ttlIs(index ? classData.ttlActionValue() : 0);
  }
  if (index) classData.currentFwdActionResolvedIs(ingressVrfName());
}

Selto::Ptr<Umo::PbrAction> PbrFwdActionSmBase::routingActionTo(Umo::NexthopIndex index) const {
  const auto type = actionSmKey().actionType == ActionType::setNexthopGroup ? Umo::PbrActionType::setNexthopGroup
                                                                            : Umo::PbrActionType::setNexthop;
  return classCommonData()->createPbrRoutingAction(index, type, classCommonData()->ttlActionValue(), requestId_);
}

void PbrFwdActionSmBase::publish(const Selto::Ptr<Umo::PbrAction>& pbrAction, bool isDefault, Reason reason) {
  if (requestsById()) classCommonData()->requestIdIs(requestId_);
  classCommonData()->setPbrForwardingAction(ingressVrfName(), pbrAction, isDefault, policyCommonData()->name(), reason);
  // The class leaves a change of resolution to such a helper, but here it has nothing to follow.
  if (reason == Reason::ResolutionChange && helperFollowsRequestIds() && !requestIdFollowed()) kick();
}

}  // namespace PolicyMap

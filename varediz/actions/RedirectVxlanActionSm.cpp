#include "varediz/actions/RedirectVxlanActionSm.h"

#include "platform/schema/ClassMapStatus.h"
#include "platform/schema/PolicyActionKinds.h"
#include "varediz/notify/RedirectVxlanChangeNotificationRegistry.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/RedirectRefCounts.h"
#include "varediz/types/RedirectVxlanHwFecColl.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("Varediz");

#define TRACE_ACTION(text, ...)                                                        \
  POLICY_TRACE_AND_RECORD(8, "policy: {}, class: {}" text, policyCommonData()->name(), \
                          classCommonData()->name() __VA_OPT__(, ) __VA_ARGS__)

namespace PolicyMap {

RedirectVxlanActionSm::RedirectVxlanActionSm(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                                             const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                                             const Selto::Ptr<ClassMapSmCommonData>& classCommonData,
                                             const Selto::Ptr<const Action>& action, const ActionSmKey& actionSmKey,
                                             Selto::Ptr<RedirectVxlanHwFecRequestColl> vxlanHwFecReq,
                                             Selto::Ptr<const RedirectVxlanHwFecResponseColl> vxlanHwFecResp)
    : ActionSm(globalCommonData, policyCommonData, classCommonData, action, actionSmKey),
      vxlanHwFecReq_(std::move(vxlanHwFecReq)),
      vxlanHwFecResp_(std::move(vxlanHwFecResp)) {}

void RedirectVxlanActionSm::handleInitialized() {
  TRACE_ACTION("");
  assertActionOfType(ActionType::redirectVxlan);
  initializedIs(true);
  handleAction();
}

void RedirectVxlanActionSm::handleAction() {
  if (!initialized()) return;
  const auto redirect = actionAs<RedirectVxlan>();
  const auto wanted = redirect ? RedirectVxlanTunnelInfo::fromPolicyMapAction(redirect) : RedirectVxlanTunnelInfo();
  TRACE_ACTION(", oldHwFecId: {}, oldTunnelInfo: ({}), newTunnelInfo: ({})", hwFecId_, tunnelInfo_, wanted);
  if (wanted == tunnelInfo_) return;

  cleanupAction(/*keepRequest=*/false);
  leaveRegistry();
  tunnelInfo_ = wanted;
  setupAction();
  enterRegistry();
  kick();
}

void RedirectVxlanActionSm::handleClassMap() {
  traceEntry();
  // While the class had neither an IPv4 nor an IPv6 match, the registry told this machine nothing.
  if (renewRegistration()) updateAction(vxlanHwFecResp()->response(tunnelInfo_));
}

void RedirectVxlanActionSm::cleanup() {
  if (!initialized()) return;
  TRACE_ACTION(", ");
  const bool others = leavesAlone();
  cleanupAction(/*keepRequest=*/others);
  leaveRegistry();
  // The answer is the class's, in every VRF. With the last machine that follows it goes its request, and the index
  // that the answer gave names a next hop that nobody keeps any more.
  if (!others) classCommonData()->redirectVxlanNexthopIndexIs({});
  kick();
}

void RedirectVxlanActionSm::updateAction(Umo::NexthopIndex index) {
  if (!initialized() || index == hwFecId_) return;
  TRACE_ACTION(", tunnelInfo: ({}), old nhId: {}, new nhId: {}", tunnelInfo_, hwFecId_, index);
  hwFecId_ = index;
  classCommonData()->setRedirectVxlanResolvedVtep(ingressVrfName(), index);
}

void RedirectVxlanActionSm::setupAction() {
  TRACE_ACTION(", tunnelInfo: ({})", tunnelInfo_);
  globalCommonData()->redirectVxlanRulesRefCountIs(tunnelInfo_)->matchRuleIs(user());
  vxlanHwFecReq()->requestIs(tunnelInfo_);

  if (const auto response = vxlanHwFecResp()->responseGet(tunnelInfo_)) {
    hwFecId_ = *response;
    classCommonData()->setRedirectVxlanResolvedVtep(ingressVrfName(), hwFecId_);
  } else {
    // Or the kick would program the index of the former target.
    classCommonData()->redirectVxlanNexthopIndexIs({});
  }
}

void RedirectVxlanActionSm::cleanupAction(bool keepRequest) {
  TRACE_ACTION(", tunnelInfo: ({})", tunnelInfo_);
  if (const auto status = classCommonData()->classMapStatus().as<PbrClassMapStatus>()) {
    status->pbrRedirectVxlanClassMapVrfStatusDel(ingressVrfName());
  }
  hwFecId_ = {};

  const auto users = globalCommonData()->redirectVxlanRulesRefCount(tunnelInfo_);
  if (!users || keepRequest) return;
  users->matchRuleDel(user());
  if (!users->matchRule().empty()) return;
  vxlanHwFecReq()->requestDel(tunnelInfo_);
  globalCommonData()->redirectVxlanRulesRefCountDel(tunnelInfo_);
}

void RedirectVxlanActionSm::addToRegistry() {
  if (const auto registry = globalCommonData()->redirectVxlanChangeNotificationRegistry()) {
    registry->addNotifiee(tunnelInfo_, this);
  }
}

void RedirectVxlanActionSm::deleteFromRegistry() {
  if (const auto registry = globalCommonData()->redirectVxlanChangeNotificationRegistry()) {
    registry->deleteNotifiee(tunnelInfo_, this);
  }
}

PolicyClassNamePair RedirectVxlanActionSm::user() const {
  return {policyCommonData()->name(), classCommonData()->name()};
}

Selto::Ptr<RedirectVxlanActionSm> redirectVxlanActionSmFactory(
    const Selto::Ptr<PolicyMapGlobalData>& globalCommonData, const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
    const Selto::Ptr<ClassMapSmCommonData>& classCommonData, const Selto::Ptr<const Action>& action,
    const ActionSmKey& actionSmKey, const Selto::Ptr<RedirectVxlanHwFecRequestColl>& vxlanHwFecReq,
    const Selto::Ptr<const RedirectVxlanHwFecResponseColl>& vxlanHwFecResp) {
  return RedirectVxlanActionSm::RedirectVxlanActionSmIs(globalCommonData, policyCommonData, classCommonData, action,
                                                        actionSmKey, vxlanHwFecReq, vxlanHwFecResp);
}

}  // namespace PolicyMap

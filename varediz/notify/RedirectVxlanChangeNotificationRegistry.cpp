/*
 * Rewrites policies when the hardware response for a VXLAN redirect target changes. Actions
 * register under their tunnel info through addNotifiee, which files them by policy and IP version,
 * and leave through deleteNotifiee. The registry's constructor creates a notifier that watches the
 * same response collection the registry holds. On a change the notifier looks the tunnel info up
 * in the registry's map and, if a policy uses it, passes the current index to the filed actions
 * before asking for the rewrite.
 */
#include "varediz/notify/RedirectVxlanChangeNotificationRegistry.h"

#include "platform/schema/PolicyConfig.h"
#include "varediz/actions/RedirectVxlanActionSm.h"
#include "varediz/notify/RegistryPattern.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/RedirectVxlanHwFecColl.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("Varediz");

#define TRACE_REGISTRY(level, text, ...) \
  VEK_TRACE(level, "RedirectVxlanNotificationRegistry::{}" text, __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace PolicyMap {
namespace {

using Pattern = RegistryPattern<RedirectVxlanChangeNotification>;

void triggerRewriteOnRedirectVxlanChange(PolicyUpdateReason reason, Umo::NexthopIndex index,
                                         const Selto::Ptr<const RedirectVxlanChangeNotification>& notification) {
  const TraceRewrite trace{__func__};
  const Selto::String key = notification->tunnelInfo().stringValue();
  VEK_TRACE(8, "{} - updateReason: {}, tunnelInfo: {}", __func__, reason, key);
  // The callback runs for a policy before any of its options is rewritten, so its actions have
  // been given the new index when the rewrite is requested. An action whose class matches both
  // IPv4 and IPv6 sits in both sets and is given the same index twice.
  Pattern::rewrite(notification, reason, key, [&](Pattern::Notifiee& notifiee, const PolicyUpdateRequest& request) {
    trace(notifiee, request);
    for (const auto option : Option::ip) {
      for (const auto& actionSm : Pattern::setOf(notifiee, option)) actionSm->updateAction(index);
    }
  });
}

}  // namespace

RedirectVxlanChangeNotificationRegistry::RedirectVxlanChangeNotificationRegistry(
    Selto::Ptr<const RedirectVxlanHwFecResponseColl> vxlanHwFecResp)
    : vxlanHwFecResp_(std::move(vxlanHwFecResp)) {
  // The notifier's constructor reads vxlanHwFecResp() from this registry, so it can be created
  // only once the initializer list has set that field.
  handleInitialized();
}

RedirectVxlanChangeNotificationRegistry::~RedirectVxlanChangeNotificationRegistry() {
  // Emptying the map before the notifier goes means that a response handled in between finds no
  // policy to rewrite.
  tunnelInfoToPolicyDelAll();
  redirectVxlanNotifierSmDel();
}

void RedirectVxlanChangeNotificationRegistry::handleInitialized() {
  TRACE_REGISTRY(8, "");
  redirectVxlanNotifierSmIs(this);
}

void RedirectVxlanChangeNotificationRegistry::addNotifiee(const RedirectVxlanTunnelInfo& tunnelInfo,
                                                          const Selto::Ptr<RedirectVxlanActionSm>& actionSm) {
  TRACE_REGISTRY(8, " - adding {} to the notifiee list of tunnelInfo: {}", *actionSm, tunnelInfo);
  if (!tunnelInfo) {
    TRACE_REGISTRY(5, "empty tunnel info");
    return;
  }
  // Both counts traced below can be 0 for a new notifiee: a class that matches only MAC has no set
  // here, yet its policy is still filed.
  const auto notifiee = Pattern::addForClass(*this, tunnelInfoToPolicy_, tunnelInfo, actionSm);
  VEK_TRACE(5,
            "RedirectVxlanChangeNotification::{} - Now the policy-map with name={} has {} redirectVxlanSms in v4 rules "
            "and {} redirectVxlanSms in v6 rules matching on tunnelInfo: {}",
            __func__, notifiee->policyName(), notifiee->redirectVxlanActionSmV4().size(),
            notifiee->redirectVxlanActionSmV6().size(), tunnelInfo);
}

void RedirectVxlanChangeNotificationRegistry::deleteNotifiee(const RedirectVxlanTunnelInfo& tunnelInfo,
                                                             const Selto::Ptr<RedirectVxlanActionSm>& actionSm) {
  VEK_TRACE(8, "RedirectVxlanChangeNotificationRegistry::{} - removing {} from notifiee list of tunnelInfo {}",
            __func__, *actionSm, tunnelInfo);
  if (!tunnelInfo) {
    TRACE_REGISTRY(5, " no tunnelInfo");
    return;
  }
  // Even a policy that is not registered is traced as it leaves.
  const auto notifiee = Pattern::notifieeIs(*tunnelInfoToPolicyIs(tunnelInfo), actionSm->policyCommonData());
  // The removal has a value even for a machine that was never added, because the line above
  // creates a missing notification and notifiee. Such an empty notifiee is dropped again here, and
  // the notification with it if no other policy is left.
  const auto removal = Pattern::remove(*this, tunnelInfoToPolicy_, tunnelInfo, actionSm);
  TRACE_REGISTRY(5,
                 " - Now the policy-map with name={} has {} redirectVxlanActionSm in v4 rules and {} "
                 "redirectVxlanActionSm in v6 rules matching on tunnelInfo: {}",
                 notifiee->policyName(), notifiee->redirectVxlanActionSmV4().size(),
                 notifiee->redirectVxlanActionSmV6().size(), tunnelInfo);
  if (!removal->policyLeft) return;
  TRACE_REGISTRY(5, " - now removing policy {} from set of policies matching on tunnelInfo:{}", notifiee->policyName(),
                 tunnelInfo);
  TRACE_REGISTRY(5, " - tunnelInfo: {} contains {} policies matching on it.", tunnelInfo, removal->policies);
}

Selto::Ptr<RedirectVxlanChangeNotificationRegistry> redirectVxlanChangeNotificationRegistryFactory(
    Selto::Ptr<const RedirectVxlanHwFecResponseColl> vxlanHwFecResp) {
  return Selto::make<RedirectVxlanChangeNotificationRegistry>(std::move(vxlanHwFecResp));
}

Selto::Ptr<RedirectVxlanChangeNotifierSm> RedirectVxlanChangeNotifierSm::RedirectVxlanChangeNotifierSmIs(
    RedirectVxlanChangeNotificationRegistry* registry) {
  return Vek::makeActive<RedirectVxlanChangeNotifierSm>(registry);
}

RedirectVxlanChangeNotifierSm::RedirectVxlanChangeNotifierSm(RedirectVxlanChangeNotificationRegistry* registry)
    : RegistryReactor(registry) {
  // Setting the collection starts the watch through watchResponses. Without a registry there is
  // nothing to watch.
  if (registry) vxlanHwFecRespIs(registry->vxlanHwFecResp());
}

void RedirectVxlanChangeNotifierSm::watchResponses() {
  responseWatch_ = watch(vxlanHwFecResp(), RedirectVxlanHwFecResponseColl::responseField,
                         &RedirectVxlanChangeNotifierSm::handleHwFecResponse);
}

void RedirectVxlanChangeNotifierSm::handleHwFecResponse(const RedirectVxlanTunnelInfo& tunnelInfo) {
  POLICY_TRACE_AND_RECORD(8, "{} tunnelInfo: ({})", __func__, tunnelInfo);
  // A notifier whose registry has let go of it is treated like one whose target has no users.
  const auto notification = registry() ? registry()->tunnelInfoToPolicy(tunnelInfo) : nullptr;
  if (!notification) {
    VEK_TRACE(5, "RedirectVxlanChangeNotifierSm::{} - no policies have redirect vxlan action with tunnel: {}", __func__,
              tunnelInfo);
    return;
  }
  // The index is read from the collection now instead of being carried by the watch, so one
  // handler serves a response that comes, changes or goes.
  triggerRewriteOnRedirectVxlanChange(PolicyUpdateReason::policy, vxlanHwFecResp()->response(tunnelInfo), notification);
}

}  // namespace PolicyMap

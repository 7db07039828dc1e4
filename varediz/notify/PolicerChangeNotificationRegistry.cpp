/*
 * Keeps, for each group policer name, the policies whose police actions use it, and requests their
 * rewrite when the policer changes. Actions are added and removed through the registry, while the
 * notifier finds the entry for a changed policer and hands it to triggerRewriteOnPolicerChange.
 * The registry also holds the group policer data that a notifier picks up when it is constructed.
 */
#include "varediz/notify/PolicerChangeNotificationRegistry.h"

#include "platform/schema/PolicyConfig.h"
#include "varediz/actions/PolicerActionSm.h"
#include "varediz/notify/RegistryPattern.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("Varediz");

// Needs at least one argument after the text, because the comma before __VA_ARGS__ is fixed.
#define TRACE_REGISTRY(level, text, ...) \
  VEK_TRACE(level, "PolicerChangeNotificationRegistry::{} " text, __func__, __VA_ARGS__)

#define TRACE_USERS(notifiee, policerName)                                                                     \
  TRACE_REGISTRY(9,                                                                                            \
                 "The policy-map with name {} has {} policerActionSms in v4 rules, {} policerActionSms in v6 " \
                 "rules, and {} policerActionSms in MAC rules matching on policer name {}",                    \
                 (notifiee)->policyName(), (notifiee)->policerActionSmV4().size(),                             \
                 (notifiee)->policerActionSmV6().size(), (notifiee)->policerActionSmMac().size(), policerName)

namespace PolicyMap {
namespace {

using Pattern = RegistryPattern<PolicerChangeNotification>;

}  // namespace

PolicerChangeNotificationRegistry::PolicerChangeNotificationRegistry(Selto::Ptr<GroupPolicerData> groupPolicerData)
    : groupPolicerData_(std::move(groupPolicerData)) {}

PolicerChangeNotificationRegistry::~PolicerChangeNotificationRegistry() {
  // The notifier goes first, while the entries it looks up still exist. Its destructor empties the
  // group policer data, which the registry holds until its members are destroyed.
  policerChangeNotifierSmDel();
  policerNameToPolicyDelAll();
}

void PolicerChangeNotificationRegistry::addNotifiee(const Selto::String& policerName,
                                                    const Selto::Ptr<PolicerActionSm>& policerActionSm) {
  TRACE_REGISTRY(8, "policerName {}", policerName);
  // The name is not tested for being empty here, unlike in the mirror registry; an empty one is
  // filed like any other.
  const auto notifiee = Pattern::addForClass(*this, policerNameToPolicy_, policerName, policerActionSm);
  TRACE_USERS(notifiee, policerName);
}

void PolicerChangeNotificationRegistry::deleteNotifiee(const Selto::String& policerName,
                                                       const Selto::Ptr<PolicerActionSm>& policerActionSm) {
  TRACE_REGISTRY(8, "policerName {}", policerName);
  const auto removal = Pattern::remove(*this, policerNameToPolicy_, policerName, policerActionSm);
  // Without a removal there is no notifiee to report on, so the traces below must not be reached.
  if (!removal) return;

  TRACE_USERS(removal->notifiee, policerName);
  if (removal->policyLeft) {
    TRACE_REGISTRY(9, "Removing policy {} from set of policies matching on {}", removal->notifiee->policyName(),
                   policerName);
  }
  TRACE_REGISTRY(9, "Group policer with name {} contains {} policies matching on it", policerName, removal->policies);
}

Selto::Ptr<PolicerChangeNotificationRegistry> policerChangeNotificationRegistryFactory(
    Selto::Ptr<GroupPolicerData> groupPolicerData) {
  return Selto::make<PolicerChangeNotificationRegistry>(std::move(groupPolicerData));
}

// The callback only traces. It does not raise the action resolution version of the classes, as the
// mirror counterpart does.
void triggerRewriteOnPolicerChange(const Selto::String& policerName,
                                   const Selto::Ptr<const PolicerChangeNotification>& notification) {
  constexpr auto reason = PolicyUpdateReason::policy;
  // Taken outside the lambda, where __func__ would name the lambda's call operator instead of this
  // function.
  const std::string_view trigger = __func__;
  POLICY_TRACE_AND_RECORD(8, "{} Update reason: {}, policer name: {}", trigger, reason, policerName);
  Pattern::rewrite(notification, reason, policerName, [&](const ChangeNotifiee& notifiee, const auto& request) {
    POLICY_TRACE_AND_RECORD(4,
                            "{} Triggering rewrite of policy with name {} due to updateReason: {}, and requestKey: {}",
                            trigger, notifiee.policyName(), request.reasonType, request.reasonKey);
  });
}

}  // namespace PolicyMap

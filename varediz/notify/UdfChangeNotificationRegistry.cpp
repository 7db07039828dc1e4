/*
 * Rewrites policies when a UDF alias that they match on changes. Class matches register under an
 * alias with addNotifiee and leave with deleteNotifiee, and RegistryPattern does the bookkeeping
 * on the alias map that the registry owns. The registry starts a notifier when it is built. The
 * notifier watches the UDF config and looks up the changed alias in that map. Where it finds a
 * notification, the policies under it get a rewrite, and an alias that nobody matches on costs no
 * more than the lookup.
 */
#include "varediz/notify/UdfChangeNotificationRegistry.h"

#include "platform/runtime/Trace.h"
#include "platform/schema/Classification.h"
#include "varediz/classmap/ClassMapMatchSm.h"
#include "varediz/notify/RegistryPattern.h"

VEK_TRACE_FACILITY("Varediz");

// Puts the name of the enclosing function before the text, so it works only inside a function, and
// the text must be a string literal because it is joined at compile time. In addNotifiee, " -
// adding {}" becomes "UdfChangeNotificationRegistry::{} - adding {}", with __func__ filling the
// first pair of braces. __VA_OPT__ drops the comma where no arguments follow.
#define TRACE_REGISTRY(level, text, ...) \
  VEK_TRACE(level, "UdfChangeNotificationRegistry::{}" text, __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace PolicyMap {
namespace {

using Pattern = RegistryPattern<UdfChangeNotification>;

void triggerRewriteOnUdfChange(PolicyUpdateReason reason, const Selto::String& udfAlias,
                               const Selto::Ptr<const UdfChangeNotification>& notification) {
  // Taken here because __func__ inside the lambda below would name the lambda's call operator and
  // not this function.
  const std::string_view trigger = __func__;
  VEK_TRACE(8, "{} - updateReason: {}, alias: {}", trigger, reason, udfAlias);
  Pattern::rewrite(notification, reason, udfAlias, [&](const ChangeNotifiee& notifiee, const PolicyUpdateRequest&) {
    VEK_TRACE(4, "{} - Triggering rewrite of policy with name {} dur to updateReason: {}, and requestKey: {}", trigger,
              notifiee.policyName(), reason, udfAlias);
  });
}

}  // namespace

UdfChangeNotificationRegistry::UdfChangeNotificationRegistry(Selto::Ptr<const Classification::UdfConfig> udfConfig)
    : udfConfig_(std::move(udfConfig)) {
  // Runs once udfConfig_ is set, because the notifier that it starts reads the config from this
  // registry in its own constructor.
  handleInitialized();
}

UdfChangeNotificationRegistry::~UdfChangeNotificationRegistry() {
  // The aliases go first, so a notifier that is still there in between finds no notification to
  // rewrite for. The notifier follows while the registry that it points to still exists.
  udfAliasToPolicyDelAll();
  udfChangeNotifierSmDel();
}

void UdfChangeNotificationRegistry::handleInitialized() {
  TRACE_REGISTRY(8, "");
  udfChangeNotifierSmIs(this);
}

void UdfChangeNotificationRegistry::addNotifiee(const Selto::String& udfAlias,
                                                const Selto::Ptr<ClassMapMatchSm>& matchSm) {
  TRACE_REGISTRY(8, " - adding {} to the notifiee list of alias {}", *matchSm, udfAlias);
  // A notifiee has just two sets, so the option is folded to two values before filing. A MAC
  // match, for example, is counted among the v6 ones.
  const auto option = matchSm->option() == Option::ipv4 ? Option::ipv4 : Option::ipv6;
  const auto notifiee = Pattern::add(*this, udfAliasToPolicy_, udfAlias, matchSm, option);
  TRACE_REGISTRY(5,
                 " - Now the policy-map with name={} has {} v4 classMapMatchSms and {} v6 classMapMatchSms matching on "
                 "udf with alias: {}",
                 notifiee->policyName(), notifiee->matchSmV4().size(), notifiee->matchSmV6().size(), udfAlias);
}

void UdfChangeNotificationRegistry::deleteNotifiee(const Selto::String& udfAlias,
                                                   const Selto::Ptr<ClassMapMatchSm>& matchSm) {
  TRACE_REGISTRY(8, " - deleting {} from notifiee list of alias {}", *matchSm, udfAlias);
  // No option is given here, unlike in addNotifiee, so the caller need not know which of the two
  // sets holds the match.
  const auto removal = Pattern::remove(*this, udfAliasToPolicy_, udfAlias, matchSm);
  if (!removal) return;

  // The removal carries the notifiee along, so its name and remaining counts can be traced even
  // when the policy has just lost its last match on the alias.
  const auto& notifiee = *removal->notifiee;
  TRACE_REGISTRY(5,
                 " - Now the policy-map with name={} has {} classMapMatchSms in v4 rules and {} classMapMatchSms in v6 "
                 "rules matching on alias: {}",
                 notifiee.policyName(), notifiee.matchSmV4().size(), notifiee.matchSmV6().size(), udfAlias);
  // policyLeft tells that the policy has departed from the alias, not that it remains. The two
  // traces below report that departure and the number of policies that still match.
  if (!removal->policyLeft) return;
  TRACE_REGISTRY(5, " - now removing policy {} from set of policies matching on {}", notifiee.policyName(), udfAlias);
  TRACE_REGISTRY(5, " - udf with name {} contains {} policies matching on it", udfAlias, removal->policies);
}

Selto::Ptr<UdfChangeNotificationRegistry> udfChangeNotificationRegistryFactory(
    Selto::Ptr<const Classification::UdfConfig> udfConfig) {
  return Selto::make<UdfChangeNotificationRegistry>(std::move(udfConfig));
}

Selto::Ptr<UdfChangeNotifierSm> UdfChangeNotifierSm::UdfChangeNotifierSmIs(UdfChangeNotificationRegistry* registry) {
  return Vek::makeActive<UdfChangeNotifierSm>(registry);
}

UdfChangeNotifierSm::UdfChangeNotifierSm(UdfChangeNotificationRegistry* registry) : RegistryReactor(registry) {
  // Setting the config is what starts the watch, through watchUdfConfig. Without a registry there
  // is no config to take, and the notifier watches nothing.
  if (registry) udfConfigIs(registry->udfConfig());
}

void UdfChangeNotifierSm::watchUdfConfig() {
  // The new watch replaces the one held before, so after a change of config the notifier follows
  // the current one.
  udfWatch_ = watch(udfConfig(), Classification::UdfConfig::udfField, &UdfChangeNotifierSm::handleUdf);
}

void UdfChangeNotifierSm::handleUdf(const Selto::String& udfAlias) {
  VEK_TRACE(8, "UdfChangeNotifierSm::{} - alias: {}", __func__, udfAlias);
  // A missing registry and an alias without policies end the same way, with a trace and no
  // rewrite.
  const auto notification = registry() ? registry()->udfAliasToPolicy(udfAlias) : nullptr;
  if (!notification) {
    VEK_TRACE(5, "UdfChangeNotifierSm::{} - no policies have udf with alias: {}", __func__, udfAlias);
    return;
  }
  // The config is asked after the change, so the word in the trace tells whether the alias exists
  // now. The rewrite below is the same in both cases.
  VEK_TRACE(2, "UdfChangeNotifierSm::{} - handling {} of udf: {}", __func__,
            udfConfig()->udfHas(udfAlias) ? "creation" : "deletion", udfAlias);
  triggerRewriteOnUdfChange(PolicyUpdateReason::policy, udfAlias, notification);
}

}  // namespace PolicyMap

/*
 * Turns changes of application profiles and applications into rewrites of the policies that match
 * on them. Changes come in through watches on two collections of the recognition configuration,
 * through the version watches of the per-entry children, and through the destructors of those
 * children. The handlers look the name up in the registry, and where it has no users they leave
 * only a trace. A profile's users are registered again before their rewrite, while an
 * application's go straight to it.
 */
#include "varediz/notify/AppProfileChangeNotifierSm.h"

#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

using Registry = AppProfileChangeNotificationRegistry;

/// Rewrites the users of a profile, and says whether it has any.
bool rewriteProfileUsers(Registry* registry, const Selto::String& profileName) {
  // A null registry, which is what registry() gives once the registry has gone, counts as a
  // profile without users.
  const auto notification = registry ? registry->appProfileToPolicy(profileName) : nullptr;
  if (!notification) return false;

  // The profile may have gained applications since its users registered, and they must follow those from now on.
  for (const auto& [policyData, notifiee] : notification->appProfileChangeNotifiee()) {
    for (const auto& matchSm : notifiee->matchSmV4()) registry->addNotifiee(profileName, matchSm);
    for (const auto& matchSm : notifiee->matchSmV6()) registry->addNotifiee(profileName, matchSm);
  }
  // This comes after the loops, so that the added registrations are in place when the users are
  // rewritten.
  triggerRewriteOnAppProfileChange(PolicyUpdateReason::appProfile, profileName, notification);
  return true;
}

}  // namespace

Selto::Ptr<AppProfileSm> AppProfileSm::AppProfileSmIs(Selto::Ptr<const Classification::AppProfile> appProfileCfg,
                                                      Registry* registry) {
  return Vek::makeActive<AppProfileSm>(std::move(appProfileCfg), registry);
}

AppProfileSm::AppProfileSm(Selto::Ptr<const Classification::AppProfile> appProfileCfg, Registry* registry)
    : RegistryReactor(registry), appProfileCfg_(std::move(appProfileCfg)) {
  // The watch is set on the member, because the parameter has been moved from by now.
  versionWatch_ =
      watch(appProfileCfg_, Classification::AppProfile::versionField, &AppProfileSm::handleAppProfileVersion);
}

// Members and base are still alive in this body, so the handler can read the name and the
// registry.
AppProfileSm::~AppProfileSm() { handleAppProfileVersion(); }

void AppProfileSm::handleAppProfileVersion() {
  POLICY_TRACE_AND_RECORD(8, "Handling configuration of app-profile with name {} ", profileName());
  if (!rewriteProfileUsers(registry(), profileName())) {
    POLICY_TRACE_AND_RECORD(2, "No policies are matching on {}", profileName());
  }
}

Selto::Ptr<AppConfigSm> AppConfigSm::AppConfigSmIs(Selto::Ptr<const Classification::AppConfig> appConfig,
                                                   Registry* registry) {
  return Vek::makeActive<AppConfigSm>(std::move(appConfig), registry);
}

AppConfigSm::AppConfigSm(Selto::Ptr<const Classification::AppConfig> appConfig, Registry* registry)
    : RegistryReactor(registry), appConfig_(std::move(appConfig)) {
  versionWatch_ = watch(appConfig_, Classification::AppConfig::versionField, &AppConfigSm::handleAppConfigVersion);
}

AppConfigSm::~AppConfigSm() { handleAppConfigVersion(); }

// Goes through the registry's notifier, where AppProfileSm asks the registry itself. Without a
// notifier, a new version of the application therefore rewrites nothing.
void AppConfigSm::handleAppConfigVersion() {
  POLICY_TRACE_AND_RECORD(8, "");
  // A registry that is being destroyed has already let go of its notifier.
  const auto notifier = registry() ? registry()->appProfileChangeNotifierSm() : nullptr;
  if (notifier) notifier->handleAppConfig(appName());
}

Selto::Ptr<AppProfileChangeNotifierSm> AppProfileChangeNotifierSm::AppProfileChangeNotifierSmIs(Registry* registry) {
  return Vek::makeActive<AppProfileChangeNotifierSm>(registry);
}

AppProfileChangeNotifierSm::AppProfileChangeNotifierSm(Registry* registry) : RegistryReactor(registry) {
  // Without a registry there is no configuration to take.
  if (registry) appRecConfigIs(registry->appRecConfig());
}

AppProfileChangeNotifierSm::~AppProfileChangeNotifierSm() {
  // The switch goes off while the maps are still filled, so that it can reach the children. Their
  // last rewrite needs no watch, since their destructors call the handlers directly.
  hasNotificationActiveIs(false);
  appConfigSmDelAll();
  appProfileSmDelAll();
}

void AppProfileChangeNotifierSm::watchAppRecConfig() {
  using Config = Classification::AppRecognitionConfig;
  appWatch_ = watch(appRecConfig(), Config::appField, &AppProfileChangeNotifierSm::handleAppConfig);
  appProfileWatch_ =
      watch(appRecConfig(), Config::appProfileField, &AppProfileChangeNotifierSm::handleAppProfileConfig);
}

void AppProfileChangeNotifierSm::handleNotificationSwitch(bool active) {
  for (const auto& [name, child] : appConfigSm()) child->hasNotificationActiveIs(active);
  for (const auto& [name, child] : appProfileSm()) child->hasNotificationActiveIs(active);
}

Selto::Ptr<AppConfigSm> AppProfileChangeNotifierSm::appConfigSmIs(
    const Selto::Ptr<const Classification::AppConfig>& appConfig, Registry* registry) {
  if (!appConfig) Selto::raiseNullArgument("appConfig");
  const Selto::String& name = appConfig->name();
  if (!appConfigSmHas(name)) appConfigSmIs(name, AppConfigSm::AppConfigSmIs(appConfig, registry));

  const auto child = appConfigSm(name);
  // The name alone is the key. If entry A named "x" has a child and entry B, also named "x", is
  // passed in, the lookup finds A's child, and this check raises rather than return a machine that
  // follows the wrong entry.
  if (child->appConfig() != appConfig || child->registry() != registry) Selto::raiseReinstantiation("appConfigSm");
  return child;
}

Selto::Ptr<AppProfileSm> AppProfileChangeNotifierSm::appProfileSmIs(
    const Selto::Ptr<const Classification::AppProfile>& appProfileCfg, Registry* registry) {
  if (!appProfileCfg) Selto::raiseNullArgument("appProfileCfg");
  const Selto::String& name = appProfileCfg->name();
  if (!appProfileSmHas(name)) appProfileSmIs(name, AppProfileSm::AppProfileSmIs(appProfileCfg, registry));

  const auto child = appProfileSm(name);
  if (child->appProfileCfg() != appProfileCfg || child->registry() != registry) {
    Selto::raiseReinstantiation("appProfileSm");
  }
  return child;
}

// Only the name is needed, so an added, a replaced and a removed profile all take the same path.
void AppProfileChangeNotifierSm::handleAppProfileConfig(const Selto::String& profileName) {
  POLICY_TRACE_AND_RECORD(8, " handling configuration of app-profile with name: {} ", profileName);
  if (!rewriteProfileUsers(registry(), profileName)) {
    POLICY_TRACE_AND_RECORD(2, " No policies are matching on {} ", profileName);
  }
}

// Reached from the watch on the application collection and from AppConfigSm, for a new version or
// at its end.
void AppProfileChangeNotifierSm::handleAppConfig(const Selto::String& appName) {
  POLICY_TRACE_AND_RECORD(8, "Handling configuration of app-profile with name {} ", appName);
  const auto notification = registry() ? registry()->appConfigToPolicy(appName) : nullptr;
  if (!notification) {
    POLICY_TRACE_AND_RECORD(2, " No policies are matching on appName {} ", appName);
    return;
  }
  triggerRewriteOnAppConfigChange(PolicyUpdateReason::application, appName, notification);
}

}  // namespace PolicyMap

/*
 * Records which match state machines depend on which application profile and, through it, on which
 * applications, and starts rewrites of the affected policies. `addNotifiee` files a machine under
 * the profile, then under each application that the profile lists, and notes those applications
 * per profile. `deleteNotifiee` works from that note and not from the configuration. Under a
 * profile or an application the machines are grouped by policy and then by match option. The two
 * trigger functions at the end take one such entry and hand it to the shared pattern.
 */
#include "varediz/notify/AppProfileChangeNotificationRegistry.h"

#include "varediz/classmap/ClassMapMatchSm.h"
#include "varediz/notify/AppProfileChangeNotifierSm.h"
#include "varediz/notify/RegistryPattern.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("Varediz");

/// The ring buffer names the machine by its address alone.
#define TRACE_AND_RECORD_USER(level, text, matchSm, profileName) \
  do {                                                           \
    VEK_TRACE(level, text, *matchSm, profileName);               \
    POLICY_RECORD(level, text, matchSm, profileName);            \
  } while (false)

namespace PolicyMap {
namespace {

using Profiles = RegistryPattern<AppProfileChangeNotification>;
using Apps = RegistryPattern<AppConfigChangeNotification>;

/// `relation` says how the policy uses the item.
template <class Notifiee>
void traceUsers(const Notifiee& notifiee, std::string_view relation, const Selto::String& name) {
  // Serves both kinds of notifiee: one holds its machines in sets, the other as the keys of maps,
  // so `size()` counts machines in either. A machine that reaches an application through two
  // profiles counts once.
  POLICY_TRACE_AND_RECORD(9, "The policy-map with name {} has {} v4 classMapMatchSms and v6 classMapMatchSms {} {} {} ",
                          notifiee.policyName(), notifiee.matchSmV4().size(), notifiee.matchSmV6().size(), relation,
                          name);
}

void tracePolicyLeft(const ChangeNotifiee& notifiee, const Selto::String& name) {
  POLICY_TRACE_AND_RECORD(5, "Now removing policy with name {}  from set of policies matching on {}",
                          notifiee.policyName(), name);
}

}  // namespace

AppProfileChangeNotificationRegistry::AppProfileChangeNotificationRegistry(
    Selto::Ptr<const Classification::AppRecognitionConfig> appRecConfig)
    : appRecConfig_(std::move(appRecConfig)) {
  handleInitialized();
}

AppProfileChangeNotificationRegistry::~AppProfileChangeNotificationRegistry() {
  // The users go first, or the end of the notifier's children would rewrite them.
  appProfileToPolicyDelAll();
  appConfigToPolicyDelAll();
  profileToAppCollDelAll();
  appProfileChangeNotifierSmDel();
}

void AppProfileChangeNotificationRegistry::handleInitialized() {
  POLICY_TRACE_AND_RECORD(5, "{}", __func__);
  appProfileChangeNotifierSmIs(this);
}

void AppProfileChangeNotificationRegistry::addNotifiee(const Selto::String& profileName,
                                                       const Selto::Ptr<ClassMapMatchSm>& matchSm) {
  TRACE_AND_RECORD_USER(5, "adding {} to notifiee list of {} ", matchSm, profileName);
  const auto notifiee = Profiles::add(*this, appProfileToPolicy_, profileName, matchSm, matchSm->option());
  traceUsers(*notifiee, "matching on AppProfile with profileName", profileName);

  // The machine is already filed under the profile by now, so it stays registered even if there is
  // no configuration or no such profile. It then has no applications until a later call finds the
  // profile.
  const auto profile = appRecConfig() ? appRecConfig()->appProfile(profileName) : nullptr;
  if (!profile) {
    POLICY_TRACE_AND_RECORD(5, "The profileName {} not found", profileName);
    return;
  }
  POLICY_TRACE_AND_RECORD(5, "Build apps for the profileName {} ", profileName);
  for (const auto& appName : profile->app()) addAppNotifiee(appName, profileName, matchSm);
}

void AppProfileChangeNotificationRegistry::addAppNotifiee(const Selto::String& appName,
                                                          const Selto::String& profileName,
                                                          const Selto::Ptr<ClassMapMatchSm>& matchSm) {
  const auto notifiee = Apps::notifieeIs(*appConfigToPolicyIs(appName), matchSm->policyCommonData());
  // The value under a machine is the set of profiles that bring it to this application. If P1 and
  // P2 both list A, a machine registered for both has {P1, P2} under A.
  Apps::setOf(*notifiee, matchSm->option()).create(*notifiee, "matchSm", matchSm)->profileNameIs(profileName);
  // `deleteNotifiee` walks this collection, so an application left out here would keep the machine
  // after its profile registration had gone.
  profileToAppCollIs(profileName)->appIs(appName);
  POLICY_TRACE_AND_RECORD(5, "App {} in profileName {} ", appName, profileName);
}

void AppProfileChangeNotificationRegistry::deleteNotifiee(const Selto::String& profileName,
                                                          const Selto::Ptr<ClassMapMatchSm>& matchSm) {
  TRACE_AND_RECORD_USER(8, "Removing {} from notifiee list of {}", matchSm, profileName);
  const auto removal = Profiles::remove(*this, appProfileToPolicy_, profileName, matchSm);
  if (!removal) return;
  // A machine that was not registered has already returned, so the option is asserted just for one
  // that was.
  Profiles::assertHasSet(matchSm->option());

  traceUsers(*removal->notifiee, "matching on AppProfile on profileName", profileName);
  if (removal->policyLeft) tracePolicyLeft(*removal->notifiee, profileName);
  POLICY_TRACE_AND_RECORD(9, " AppProfile with name {} contains {} policies matching on it", profileName,
                          removal->policies);

  if (const auto apps = profileToAppColl(profileName)) {
    // The collection is shared by the users of the profile, so it can name applications that this
    // machine never had. If one machine registered when the profile listed A, and another when it
    // listed A and B, removing the first also visits B, where `deleteAppNotifiee` finds nothing
    // and returns.
    for (const auto& appName : apps->app()) deleteAppNotifiee(appName, profileName, matchSm);
  }
  // Waits for the last policy, because the remaining machines still need the list for their own
  // removal. It also has to follow the loop above, which walks it.
  if (removal->policies == 0) profileToAppCollDel(profileName);
}

void AppProfileChangeNotificationRegistry::deleteAppNotifiee(const Selto::String& appName,
                                                             const Selto::String& profileName,
                                                             const Selto::Ptr<ClassMapMatchSm>& matchSm) {
  const auto notification = appConfigToPolicy(appName);
  const auto notifiee = Apps::notifieeOf(notification, matchSm->policyCommonData());
  if (!notifiee) return;
  auto& users = Apps::setOf(*notifiee, matchSm->option());
  const auto profiles = users.valueOrDefault(matchSm);
  // Another machine of the same policy may use the application, so finding the policy's notifiee
  // does not mean that this machine is in it.
  if (!profiles) return;

  profiles->profileNameDel(profileName);
  // From {P1, P2}, removing P1 leaves {P2} and the machine stays; removing P2 as well empties the
  // set, and the machine goes.
  if (profiles->profileName().empty()) users.remove(*notifiee, matchSm);
  traceUsers(*notifiee, "matching on app", appName);
  // Follows the removal of the machine, so that the departure of a policy's last machine can take
  // the policy out as well.
  if (Apps::dropIfEmpty(*notification, *notifiee)) tracePolicyLeft(*notifiee, appName);
}

Selto::Ptr<AppProfileChangeNotificationRegistry> appProfileChangeNotificationRegistryFactory(
    Selto::Ptr<const Classification::AppRecognitionConfig> appRecConfig) {
  return Selto::make<AppProfileChangeNotificationRegistry>(std::move(appRecConfig));
}

Selto::Ptr<AppProfileChangeNotifiee> appProfileChangeNotifieeFactory(Selto::Ptr<PolicyMapSmCommonData> policyData) {
  return Selto::make<AppProfileChangeNotifiee>(std::move(policyData));
}

Selto::Ptr<AppChangeNotifiee> appChangeNotifieeFactory(Selto::Ptr<PolicyMapSmCommonData> policyData) {
  return Selto::make<AppChangeNotifiee>(std::move(policyData));
}

void triggerRewriteOnAppProfileChange(PolicyUpdateReason reason, const Selto::String& profileName,
                                      const Selto::Ptr<const AppProfileChangeNotification>& notification) {
  POLICY_TRACE_AND_RECORD(8, "updateReason: {} profileName: {} ", reason, profileName);
  // `__func__` is evaluated here, so the rewrite is given the name of this trigger and not that of
  // a function in the shared pattern.
  Profiles::rewrite(notification, reason, profileName, TraceRewrite{__func__});
}

void triggerRewriteOnAppConfigChange(PolicyUpdateReason reason, const Selto::String& appName,
                                     const Selto::Ptr<const AppConfigChangeNotification>& notification) {
  POLICY_TRACE_AND_RECORD(8, "updateReason: {} appName: {} ", reason, appName);
  // Starts from the application's own entry, so the policies are found without a search through
  // the profiles that list it.
  Apps::rewrite(notification, reason, appName, TraceRewrite{__func__});
}

}  // namespace PolicyMap

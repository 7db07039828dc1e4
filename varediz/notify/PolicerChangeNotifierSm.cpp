/*
 * Keeps a snapshot of the parameters of each group policer in step with the policing configuration
 * and rewrites the policies that use a policer when it changes. Policers name profiles, and
 * profiles hold the parameters, so changes arrive on two paths: handleProfile updates all policers
 * filed under a profile, and handlePolicer files one policer and updates it alone. They share two
 * indexes, a set of policers for each profile and a shadow giving the last known profile of each
 * policer, which must change together. On both paths the snapshot is changed before rewriteUsers
 * is called.
 */
#include "varediz/notify/PolicerChangeNotifierSm.h"

#include "varediz/notify/PolicerChangeNotificationRegistry.h"
#include "varediz/types/GroupPolicerData.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("Varediz");

// Lines carry the name of the handler, also where one of its parts writes them.
#define TRACE_IN(handler, level, text, ...) \
  VEK_TRACE(level, "PolicerChangeNotifierSm::{} " text, handler __VA_OPT__(, ) __VA_ARGS__)
#define RECORD_IN(handler, level, text, ...) \
  POLICY_TRACE_AND_RECORD(level, "PolicerChangeNotifierSm::{} " text, handler __VA_OPT__(, ) __VA_ARGS__)

namespace PolicyMap {
namespace {

using InterfacePolicing::PolicerName;

// The helpers of handlePolicer trace under this name, while handlePolicer itself uses __func__, so
// the text has to match the function's name.
constexpr std::string_view policerHandler = "handlePolicer";

// The two enumerations number their units differently, so a cast would pick the wrong one: unit2
// becomes unit1 and unit3 becomes unit2. Units not listed become unit0. isValid turns the invalid
// unit away before a snapshot is made.
PolicerRateUnit snapshotUnit(Qos::RateUnit unit) {
  switch (unit) {
    case Qos::RateUnit::unit0:
      return PolicerRateUnit::unit4;
    case Qos::RateUnit::unit2:
      return PolicerRateUnit::unit1;
    case Qos::RateUnit::unit3:
      return PolicerRateUnit::unit2;
    default:
      return PolicerRateUnit::unit0;
  }
}

PolicerBurstUnit snapshotUnit(Qos::BurstUnit unit) {
  // The cast relies on both enumerations giving the same numbers to the units up to unit3.
  // Anything above falls back to unit0.
  return unit <= Qos::BurstUnit::unit3 ? static_cast<PolicerBurstUnit>(unit) : PolicerBurstUnit::unit0;
}

// Burst and burst unit are not tested, so a burst of 0 is accepted while a rate of 0 is not.
bool isValid(const Qos::PolicerConfig& parameters) {
  return parameters.rate() != 0 && parameters.rateUnit() != Qos::RateUnit::invalid;
}

// Callers check isValid first. The result does not follow the configuration, so each change of a
// parameter needs a new snapshot.
GroupPolicer snapshotOf(const PolicerName& policerName, const Qos::PolicerConfig& parameters) {
  return {policerName, parameters.rate(), snapshotUnit(parameters.rateUnit()), parameters.burst(),
          snapshotUnit(parameters.burstUnit())};
}

/// Those that are watched, and then those that are only in `configured`, which may be null.
template <class Watched, class Configured>
std::vector<PolicerName> oldAndNewNames(const Watched& watched, const Configured* configured) {
  // The names are copied because callers add and erase watched entries while they go through the
  // result. Watched a and b with configured b and c give a, b, c, with b only once.
  std::vector<PolicerName> names;
  for (const auto& [name, watches] : watched) names.push_back(name);
  if (!configured) return names;
  for (const auto& [name, member] : *configured) {
    if (!watched.contains(name)) names.push_back(name);
  }
  return names;
}

}  // namespace

Selto::Ptr<PolicerChangeNotifierSm> PolicerChangeNotifierSm::PolicerChangeNotifierSmIs(
    PolicerChangeNotificationRegistry* registry) {
  return Vek::makeActive<PolicerChangeNotifierSm>(registry);
}

PolicerChangeNotifierSm::PolicerChangeNotifierSm(PolicerChangeNotificationRegistry* registry)
    : RegistryReactor(registry), groupPolicerData_(registry ? registry->groupPolicerData() : nullptr) {
  // Comes last because the handlers this sets off already write to the group policer data.
  if (registry) policingConfigIs(registry->policingConfig());
}

PolicerChangeNotifierSm::~PolicerChangeNotifierSm() { cleanup(); }

void PolicerChangeNotifierSm::cleanup() {
  RECORD_IN(__func__, 8, "");
  // The data is shared with the registry and can outlive this notifier, so the snapshots have to
  // be removed explicitly. No rewrite is requested; a later notifier fills the data again from its
  // configuration.
  if (groupPolicerData()) groupPolicerData()->groupPolicerDelAll();
}

// From the configuration's changes to the handlers.

/// As `watch`, but it cannot be switched off. For a collection, name the type of its key.
template <class... Key, class EntityPointer, class Field, class Handler>
Selto::Watch PolicerChangeNotifierSm::follow(const EntityPointer& entity, Field field, Handler handler) {
  return Selto::subscribe(entity, field, [this, handler](const Key&... key) {
    // A handler can lead to a rewrite, and that could drop the last other reference to this
    // notifier. The extra reference keeps it alive until the handler returns.
    const Selto::Ptr<const Node> keepAlive(this);
    handler(key...);
  });
}

// Handles a new, replaced or removed configuration by replaying it as single changes. Profiles
// come before policers. On the first configuration no policer is filed yet, so the profile replays
// find nothing to do and the policer pass takes the snapshots.
void PolicerChangeNotifierSm::watchPolicingConfig() {
  const auto config = policingConfig();
  profilesWatch_ = follow<PolicerName>(config, Qos::PolicingConfig::profileField,
                                       [this](const PolicerName& name) { followProfile(name); });
  policersWatch_ = follow<PolicerName>(config, Qos::PolicingConfig::policerInstanceField,
                                       [this](const PolicerName& name) { followPolicer(name); });

  std::vector<PolicerName> changedProfiles;
  for (const auto& name : oldAndNewNames(profiles_, config ? &config->profile() : nullptr)) {
    // A profile that had no parameters before and has none now has nothing to replay.
    if (!watchProfile(name)) continue;
    changedProfiles.push_back(name);
    replayAmounts(name);
  }
  for (const auto& name : changedProfiles) replayUnits(name);
  // Policers that are already known go through this too, so they are filed under the profile they
  // name in the new configuration, and those that are gone are forgotten.
  for (const auto& name : oldAndNewNames(policers_, config ? &config->policerInstance() : nullptr)) followPolicer(name);
}

/// Moves the watches to what the name now stands for, and says whether the profile had or has parameters.
bool PolicerChangeNotifierSm::watchProfile(const PolicerName& profileName) {
  // The old watches live in the extracted node until this function returns. If the profile no
  // longer exists nothing is put back, and the result tells the caller whether there is a deletion
  // to replay.
  const auto former = profiles_.extract(profileName);
  const bool wasConfigured = former && former.mapped().configured;
  const auto profile = profileOf(profileName);
  if (!profile) return wasConfigured;

  const auto parameters = profile->profileConfig();
  WatchedProfile& watched = profiles_[profileName];
  watched.configured = parameters != nullptr;
  const auto add = [&](const auto& entity, auto field, auto handler) {
    watched.watches.push_back(follow(entity, field, handler));
  };
  using Qos::PolicerConfig;
  // The parameters may be exchanged for another object, which the four watches below would not
  // notice as they hang on the present one. This watch therefore sets up the whole profile again.
  add(profile, InterfacePolicing::PolicerProfile::profileConfigField, [=, this] { followProfile(profileName); });
  // These handlers hold their own reference to the parameters, so the object stays valid as long
  // as the watch. They dereference it untested, relying on a watch on null never firing.
  add(parameters, PolicerConfig::rateField, [=, this] { handleRateOrBurst(profileName, parameters->rate()); });
  add(parameters, PolicerConfig::burstField, [=, this] { handleRateOrBurst(profileName, parameters->burst()); });
  add(parameters, PolicerConfig::rateUnitField, [=, this] { handleRateUnit(profileName, parameters->rateUnit()); });
  add(parameters, PolicerConfig::burstUnitField, [=, this] { handleBurstUnit(profileName, parameters->burstUnit()); });
  return wasConfigured || parameters;
}

void PolicerChangeNotifierSm::followProfile(const PolicerName& profileName) {
  if (!watchProfile(profileName)) return;
  replayAmounts(profileName);
  replayUnits(profileName);
}

// The watch covers only the policer's choice of profile; changes inside the profile arrive through
// handleProfile. The policer is handled at once as well, since its appearance or deletion is
// itself a change.
void PolicerChangeNotifierSm::followPolicer(const PolicerName& policerName) {
  const auto instance = instanceOf(policerName);
  if (instance) {
    policers_[policerName] = follow(instance, InterfacePolicing::PolicerInstance::profileField,
                                    [=, this] { handlePolicer(policerName, instance->profile()); });
  } else {
    policers_.erase(policerName);
  }
  handlePolicer(policerName, instance ? instance->profile() : std::nullopt);
}

void PolicerChangeNotifierSm::replayAmounts(const PolicerName& profileName) {
  // Read again from the configuration, so a missing profile and one without parameters both become
  // nullopt, which the handlers take as deletion.
  const auto parameters = parametersOf(profileName);
  handleRateOrBurst(profileName, parameters ? std::optional(parameters->rate()) : std::nullopt);
  handleRateOrBurst(profileName, parameters ? std::optional(parameters->burst()) : std::nullopt);
}

void PolicerChangeNotifierSm::replayUnits(const PolicerName& profileName) {
  const auto parameters = parametersOf(profileName);
  handleRateUnit(profileName, parameters ? std::optional(parameters->rateUnit()) : std::nullopt);
  handleBurstUnit(profileName, parameters ? std::optional(parameters->burstUnit()) : std::nullopt);
}

// Profiles.

#define TRACE_PARAMETER(label, value)                                             \
  do {                                                                            \
    if (value) {                                                                  \
      TRACE_IN(__func__, 8, "profileName {}, " label " {}", profileName, *value); \
    } else {                                                                      \
      TRACE_IN(__func__, 8, "profileName {} deletion", profileName);              \
    }                                                                             \
  } while (false)

// The value serves the trace only. What counts is whether there is one, because handleProfile
// reads all parameters from the configuration itself.
void PolicerChangeNotifierSm::handleRateOrBurst(const PolicerName& profileName, std::optional<uint64_t> value) {
  TRACE_PARAMETER("value", value);
  handleProfile(profileName, value.has_value());
}

void PolicerChangeNotifierSm::handleRateUnit(const PolicerName& profileName, std::optional<Qos::RateUnit> unit) {
  TRACE_PARAMETER("rateUnit", unit);
  handleProfile(profileName, unit.has_value());
}

void PolicerChangeNotifierSm::handleBurstUnit(const PolicerName& profileName, std::optional<Qos::BurstUnit> unit) {
  TRACE_PARAMETER("burstUnit", unit);
  handleProfile(profileName, unit.has_value());
}

// Brings the snapshots of all policers filed under the profile up to date and rewrites their
// users. It runs once per parameter, so a replay calls it four times, and each call builds
// complete snapshots.
void PolicerChangeNotifierSm::handleProfile(const PolicerName& profileName, bool present) {
  const auto policers = profileToPolicerSet(profileName);
  if (!policers) {
    TRACE_IN(__func__, 9, "Profile {} not referenced by any policer config", profileName);
    return;
  }
  TRACE_IN(__func__, 9, "profileName {} {}", profileName, present ? "added or modified" : "deleted");
  const auto parameters = parametersOf(profileName);
  // The parameters are dereferenced below only when present is true, which this condition covers.
  VEK_ASSERT_AS(!present || parameters, "profile && profile->profileConfig()");
  const bool invalid = present && !isValid(*parameters);

  for (const PolicerName& policerName : policers->policerName()) {
    TRACE_IN(__func__, 9, "Delete snapshot for policer {}", policerName);
    const GroupPolicer removed = groupPolicerData()->groupPolicerDel(policerName);
    // Invalid parameters leave the policer without a snapshot, and no rewrite is requested for it.
    if (invalid) continue;
    if (present) {
      TRACE_IN(__func__, 9, "Update snapshot for policer {}", policerName);
      groupPolicerData()->groupPolicerIs(snapshotOf(policerName, *parameters));
    } else if (removed == GroupPolicer()) {
      TRACE_IN(__func__, 9, "Already handled rewrite for policer {} due to deletion of profile {}", policerName,
               profileName);
      return;
    }
    rewriteUsers(policerName, __func__, "profile");
  }
  if (invalid) RECORD_IN(__func__, 5, "invalid policer profile parameters");
}

// Policers.

void PolicerChangeNotifierSm::handlePolicer(const PolicerName& policerName,
                                            const std::optional<PolicerName>& profileName) {
  const bool exists = instanceOf(policerName) != nullptr;
  const PolicerName named = profileName.value_or("");
  TRACE_IN(__func__, 8, "policerName {} {}, profileName {}", policerName, exists ? "added or modified" : "deleted",
           named);

  // For a deleted policer only the shadow still knows the profile, so it must be read before
  // forgetPolicer clears it.
  const PolicerName concerned = exists ? named : policerToProfileShadow(policerName);
  if (exists) {
    filePolicer(policerName, named);
    if (!takeSnapshot(policerName, named)) return;
  } else if (!forgetPolicer(policerName)) {
    return;
  }

  // Also ends the case of a policer whose profile does not exist, for which takeSnapshot returns
  // true. If profile and policer vanish together with a configuration, handleProfile has already
  // run for the profile, so the users are not rewritten again here.
  if (!parametersOf(concerned)) {
    RECORD_IN(__func__, 5, "No profile exists for profileName {}", concerned);
    return;
  }
  rewriteUsers(policerName, __func__, "policer");
}

/// Says whether the policer had a profile.
bool PolicerChangeNotifierSm::forgetPolicer(const PolicerName& policerName) {
  const PolicerName profileName = policerToProfileShadow(policerName);
  if (profileName.empty()) {
    TRACE_IN(policerHandler, 9, "Policer deleted and no associated profileName in shadow");
    return false;
  }
  // Has to come before the shadow is deleted, because leavePolicerSet finds the set through it.
  leavePolicerSet(policerName, "profile");
  TRACE_IN(policerHandler, 9, "Deleting shadow for policerName {} -> profileName {}", policerName, profileName);
  policerToProfileShadowDel(policerName);
  TRACE_IN(policerHandler, 9, "Update groupPolicer snapshot");
  groupPolicerData()->groupPolicerDel(policerName);
  return true;
}

// Moves the policer from its old profile to the new one. Going from p1 to p2 it leaves the set of
// p1, its shadow becomes p2, and it joins the set of p2. It is filed even if p2 does not exist
// yet, so that handleProfile finds it once p2 appears.
void PolicerChangeNotifierSm::filePolicer(const PolicerName& policerName, const PolicerName& profileName) {
  leavePolicerSet(policerName, "old profile");
  if (profileName.empty()) {
    TRACE_IN(policerHandler, 9, "Deleting shadow for policerName {} -> profileName {}", policerName, profileName);
    policerToProfileShadowDel(policerName);
    return;
  }
  TRACE_IN(policerHandler, 9, "Updating shadow for policerName {} -> profileName {}", policerName, profileName);
  policerToProfileShadowIs(policerName, profileName);
  if (!profileToPolicerSetHas(profileName))
    TRACE_IN(policerHandler, 9, "Creating policerSet for profile {}", profileName);
  TRACE_IN(policerHandler, 9, "Adding policer {} to policerSet for profile {}", policerName, profileName);
  profileToPolicerSetIs(profileName)->policerNameIs(policerName);
}

void PolicerChangeNotifierSm::leavePolicerSet(const PolicerName& policerName, std::string_view profileRole) {
  const PolicerName profileName = policerToProfileShadow(policerName);
  const auto policers = profileToPolicerSet(profileName);
  if (!policers) return;
  TRACE_IN(policerHandler, 9, "Deleting policer {} from policerSet for {} {}", policerName, profileRole, profileName);
  policers->policerNameDel(policerName);
  // A set that runs empty is removed, so an existing set has at least one policer and
  // handleProfile can take a missing one to mean that nobody refers to the profile.
  if (!policers->policerName().empty()) return;
  TRACE_IN(policerHandler, 9, "Deleting policerSet for {} {}", profileRole, profileName);
  profileToPolicerSetDel(profileName);
}

/// In place of the policer's present one. False if the profile exists and is of no use.
bool PolicerChangeNotifierSm::takeSnapshot(const PolicerName& policerName, const PolicerName& profileName) {
  // Done before any check, so that no outdated snapshot remains when the profile turns out to be
  // missing or of no use.
  groupPolicerData()->groupPolicerDel(policerName);
  if (!profileOf(profileName)) return true;

  const auto parameters = parametersOf(profileName);
  if (!parameters) {
    RECORD_IN(policerHandler, 5, "Associated profile exists, but config not set");
    return false;
  }
  if (!isValid(*parameters)) {
    RECORD_IN(policerHandler, 5, "invalid policer profile parameters");
    return false;
  }
  TRACE_IN(policerHandler, 9, "Update groupPolicer snapshot");
  groupPolicerData()->groupPolicerIs(snapshotOf(policerName, *parameters));
  return true;
}

void PolicerChangeNotifierSm::rewriteUsers(const PolicerName& policerName, std::string_view handler,
                                           std::string_view changed) const {
  // handler and changed only word the records. Without a registry, or without a policy using the
  // policer, the snapshot has been updated and nothing else is needed.
  const auto notification = registry() ? registry()->policerNameToPolicy(policerName) : nullptr;
  if (!notification) {
    RECORD_IN(handler, 5, "No policies have police action with group policer: {}", policerName);
    return;
  }
  RECORD_IN(handler, 2, "Handling {} change for group policer {}", changed, policerName);
  triggerRewriteOnPolicerChange(policerName, notification);
}

// Lookups.

Selto::Ptr<const InterfacePolicing::PolicerProfile> PolicerChangeNotifierSm::profileOf(
    const PolicerName& profileName) const {
  return policingConfig() ? policingConfig()->profile(profileName) : nullptr;
}

// Null covers both a missing profile and one without parameters. takeSnapshot has to tell them
// apart and so asks profileOf first.
Selto::Ptr<const Qos::PolicerConfig> PolicerChangeNotifierSm::parametersOf(const PolicerName& profileName) const {
  const auto profile = profileOf(profileName);
  return profile ? profile->profileConfig() : nullptr;
}

Selto::Ptr<const InterfacePolicing::PolicerInstance> PolicerChangeNotifierSm::instanceOf(
    const PolicerName& policerName) const {
  // Callers take null as deletion, so without a configuration every policer counts as deleted.
  return policingConfig() ? policingConfig()->policerInstance(policerName) : nullptr;
}

}  // namespace PolicyMap

#pragma once

#include <map>
#include <optional>
#include <vector>

#include "platform/schema/Policing.h"
#include "varediz/notify/ChangeRegistry.h"

namespace PolicyMap {

class GroupPolicerData;
class PolicerChangeNotificationRegistry;

/// Keeps a snapshot of each named policer's parameters in the group-policer data, and rewrites the policies that use
/// a policer when it or its profile changes. A policer whose profile is missing, unconfigured or invalid has no
/// snapshot.
///
/// It follows the configuration for as long as it lives, even when it is switched off. Once its registry has let go of
/// it, it rewrites nothing. Its snapshots go with it.
class PolicerChangeNotifierSm : public RegistryReactor<PolicerChangeNotificationRegistry> {
 public:
  using PolicerName = InterfacePolicing::PolicerName;

  /// The policers that use one profile. It is never empty.
  class PolicerSet : public Selto::Node {
   public:
    explicit PolicerSet(PolicerName profileName) : profileName_(std::move(profileName)) {}

    SELTO_FIXED(profileName, PolicerName);
    SELTO_SET(policerName, Selto::silent, PolicerName);
  };

  static Selto::Ptr<PolicerChangeNotifierSm> PolicerChangeNotifierSmIs(PolicerChangeNotificationRegistry* registry);
  explicit PolicerChangeNotifierSm(PolicerChangeNotificationRegistry* registry);
  ~PolicerChangeNotifierSm() override;

  /// Setting it handles every profile, and then every policer, of the old configuration and the new. Null has none.
  SELTO_HANDLED_VALUE(policingConfig, Selto::silent, Selto::Ptr<const Qos::PolicingConfig>, watchPolicingConfig);
  SELTO_FIXED(groupPolicerData, Selto::Ptr<GroupPolicerData>);
  SELTO_OWNED_MAP(profileToPolicerSet, Selto::silent, PolicerName, PolicerSet);
  /// The profile that each policer was last seen to use, if it had one.
  SELTO_MAP(policerToProfileShadow, Selto::silent, PolicerName, PolicerName);

  /// Removes every snapshot.
  void cleanup();

 private:
  struct WatchedProfile {
    bool configured = false;
    std::vector<Selto::Watch> watches;
  };

  // From the configuration's changes to the handlers.
  template <class... Key, class EntityPointer, class Field, class Handler>
  Selto::Watch follow(const EntityPointer& entity, Field field, Handler handler);
  void watchPolicingConfig();
  bool watchProfile(const PolicerName& profileName);
  void followProfile(const PolicerName& profileName);
  void followPolicer(const PolicerName& policerName);
  void replayAmounts(const PolicerName& profileName);
  void replayUnits(const PolicerName& profileName);

  // The handlers. An absent value says that the profile, or its configuration, has gone.
  void handleRateOrBurst(const PolicerName& profileName, std::optional<uint64_t> value);
  void handleRateUnit(const PolicerName& profileName, std::optional<Qos::RateUnit> unit);
  void handleBurstUnit(const PolicerName& profileName, std::optional<Qos::BurstUnit> unit);
  void handleProfile(const PolicerName& profileName, bool present);
  void handlePolicer(const PolicerName& policerName, const std::optional<PolicerName>& profileName);

  bool forgetPolicer(const PolicerName& policerName);
  void filePolicer(const PolicerName& policerName, const PolicerName& profileName);
  void leavePolicerSet(const PolicerName& policerName, std::string_view profileRole);
  bool takeSnapshot(const PolicerName& policerName, const PolicerName& profileName);
  void rewriteUsers(const PolicerName& policerName, std::string_view handler, std::string_view changed) const;

  // Null where the configuration lacks them.
  Selto::Ptr<const InterfacePolicing::PolicerProfile> profileOf(const PolicerName& profileName) const;
  Selto::Ptr<const Qos::PolicerConfig> parametersOf(const PolicerName& profileName) const;
  Selto::Ptr<const InterfacePolicing::PolicerInstance> instanceOf(const PolicerName& policerName) const;

  Selto::Watch profilesWatch_;
  Selto::Watch policersWatch_;
  std::map<PolicerName, WatchedProfile> profiles_;
  std::map<PolicerName, Selto::Watch> policers_;
};

}  // namespace PolicyMap

#pragma once

#include "varediz/notify/PolicerChangeNotifierSm.h"

namespace PolicyMap {

class PolicerActionSm;

class PolicerChangeNotifiee : public ChangeNotifiee {
 public:
  using ChangeNotifiee::ChangeNotifiee;

  SELTO_SET(policerActionSmV4, Selto::silent, Selto::Ptr<PolicerActionSm>);
  SELTO_SET(policerActionSmV6, Selto::silent, Selto::Ptr<PolicerActionSm>);
  SELTO_SET(policerActionSmMac, Selto::silent, Selto::Ptr<PolicerActionSm>);

  static constexpr std::array sets = {&PolicerChangeNotifiee::policerActionSmV4_,
                                      &PolicerChangeNotifiee::policerActionSmV6_,
                                      &PolicerChangeNotifiee::policerActionSmMac_};
};

class PolicerChangeNotification : public Selto::Node {
 public:
  explicit PolicerChangeNotification(Selto::String policerName) : policerName_(std::move(policerName)) {}

  SELTO_FIXED(policerName, Selto::String);
  SELTO_OWNED_MAP(policerChangeNotifiee, Selto::silent, Selto::Ptr<PolicyMapSmCommonData>, PolicerChangeNotifiee);

  static constexpr auto notifiees = &PolicerChangeNotification::policerChangeNotifiee_;
};

/// Who polices with which group policer.
///
/// Unlike the other registries it starts without a notifier, and until it has one it only records. The agent makes it,
/// after each start-up of the service policy:
///
///   registry->policerChangeNotifierSmIs(registry.get())->policingConfigIs(policingConfig);
class PolicerChangeNotificationRegistry : public ChangeRegistry {
 public:
  explicit PolicerChangeNotificationRegistry(Selto::Ptr<GroupPolicerData> groupPolicerData);
  ~PolicerChangeNotificationRegistry() override;
  bool builtFrom(const Selto::Ptr<GroupPolicerData>& data) const { return data == groupPolicerData_; }

  SELTO_FIXED(groupPolicerData, Selto::Ptr<GroupPolicerData>);
  /// What a new notifier watches at first. The library never sets it.
  SELTO_VALUE(policingConfig, Selto::silent, Selto::Ptr<const Qos::PolicingConfig>);
  SELTO_OWNED_MAP(policerNameToPolicy, Selto::silent, Selto::String, PolicerChangeNotification);
  POLICY_NOTIFIER(policerChangeNotifierSm, Selto::silent, PolicerChangeNotifierSm);

  /// A change of the policer does not rewrite the class's MPLS rules.
  void addNotifiee(const Selto::String& policerName, const Selto::Ptr<PolicerActionSm>& policerActionSm);
  void deleteNotifiee(const Selto::String& policerName, const Selto::Ptr<PolicerActionSm>& policerActionSm);
};

Selto::Ptr<PolicerChangeNotificationRegistry> policerChangeNotificationRegistryFactory(
    Selto::Ptr<GroupPolicerData> groupPolicerData);

void triggerRewriteOnPolicerChange(const Selto::String& policerName,
                                   const Selto::Ptr<const PolicerChangeNotification>& notification);

}  // namespace PolicyMap

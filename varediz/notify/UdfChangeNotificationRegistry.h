/*
 * Declares who is told when a user-defined field changes, as three nested levels. The registry
 * maps an alias to a notification, the notification maps a policy's common data to a notifiee, and
 * the notifiee holds that policy's matches in a v4 and a v6 set. The notifier reads this structure
 * on a change of the config, and the matches fill and empty it through the registry.
 */
#pragma once

#include "platform/schema/Forward.h"
#include "varediz/notify/ChangeRegistry.h"

namespace PolicyMap {

// The notifier and the registry refer to each other, so one has to be named before it is defined.
class ClassMapMatchSm;
class UdfChangeNotificationRegistry;

class UdfChangeNotifiee : public ChangeNotifiee {
 public:
  using ChangeNotifiee::ChangeNotifiee;

  SELTO_SET(matchSmV4, Selto::silent, Selto::Ptr<ClassMapMatchSm>);
  SELTO_SET(matchSmV6, Selto::silent, Selto::Ptr<ClassMapMatchSm>);

  // Lists the sets for code that handles them generically. A set added to the class has to be
  // entered here too, or such code passes it by.
  static constexpr std::array sets = {&UdfChangeNotifiee::matchSmV4_, &UdfChangeNotifiee::matchSmV6_};
};

class UdfChangeNotification : public Selto::Node {
 public:
  explicit UdfChangeNotification(Selto::String udfAlias) : udfAlias_(std::move(udfAlias)) {}

  SELTO_FIXED(udfAlias, Selto::String);
  // Keyed by the policy's common data, so several matches of one policy on the same alias share a
  // notifiee.
  SELTO_OWNED_MAP(udfChangeNotifiee, Selto::silent, Selto::Ptr<PolicyMapSmCommonData>, UdfChangeNotifiee);

  // Names the owned map under a fixed name, so a template can reach it without knowing this type's
  // own field names.
  static constexpr auto notifiees = &UdfChangeNotification::udfChangeNotifiee_;
};

/// Rewrites the policies that match on a UDF alias when it is created, redefined or deleted.
class UdfChangeNotifierSm : public RegistryReactor<UdfChangeNotificationRegistry> {
 public:
  static Selto::Ptr<UdfChangeNotifierSm> UdfChangeNotifierSmIs(UdfChangeNotificationRegistry* registry);
  explicit UdfChangeNotifierSm(UdfChangeNotificationRegistry* registry);

  SELTO_HANDLED_VALUE(udfConfig, Selto::silent, Selto::Ptr<const Classification::UdfConfig>, watchUdfConfig);

 private:
  void watchUdfConfig();
  void handleUdf(const Selto::String& udfAlias);

  // Held as a member because the notifier follows the config for as long as it keeps this watch.
  Selto::Watch udfWatch_;
};

/// Who matches on which alias of a user-defined field.
class UdfChangeNotificationRegistry : public ChangeRegistry {
 public:
  explicit UdfChangeNotificationRegistry(Selto::Ptr<const Classification::UdfConfig> udfConfig);
  ~UdfChangeNotificationRegistry() override;
  // Compares the pointers, so another config object counts as different even if it holds the same
  // fields.
  bool builtFrom(const Selto::Ptr<const Classification::UdfConfig>& config) const { return config == udfConfig_; }

  SELTO_FIXED(udfConfig, Selto::Ptr<const Classification::UdfConfig>);
  SELTO_OWNED_MAP(udfAliasToPolicy, Selto::silent, Selto::String, UdfChangeNotification);
  POLICY_NOTIFIER(udfChangeNotifierSm, Selto::silent, UdfChangeNotifierSm);

  /// Any match option but IPv4 counts as IPv6.
  void addNotifiee(const Selto::String& udfAlias, const Selto::Ptr<ClassMapMatchSm>& matchSm);
  void deleteNotifiee(const Selto::String& udfAlias, const Selto::Ptr<ClassMapMatchSm>& matchSm);
  void handleInitialized();
};

Selto::Ptr<UdfChangeNotificationRegistry> udfChangeNotificationRegistryFactory(
    Selto::Ptr<const Classification::UdfConfig> udfConfig);

}  // namespace PolicyMap

#pragma once

#include "platform/schema/Forward.h"
#include "platform/schema/PolicyEnums.h"
#include "varediz/notify/ChangeRegistry.h"

namespace PolicyMap {

class AppProfileChangeNotifierSm;
class ClassMapMatchSm;

class AppProfileChangeNotifiee : public ChangeNotifiee {
 public:
  using ChangeNotifiee::ChangeNotifiee;

  SELTO_SET(matchSmV4, 131, Selto::Ptr<ClassMapMatchSm>);
  SELTO_SET(matchSmV6, 132, Selto::Ptr<ClassMapMatchSm>);

  static constexpr std::array sets = {&AppProfileChangeNotifiee::matchSmV4_, &AppProfileChangeNotifiee::matchSmV6_};
};

class AppProfileChangeNotification : public Selto::Node {
 public:
  explicit AppProfileChangeNotification(Selto::String profileName) : profileName_(std::move(profileName)) {}

  SELTO_FIXED(profileName, Selto::String);
  SELTO_OWNED_MAP(appProfileChangeNotifiee, Selto::silent, Selto::Ptr<PolicyMapSmCommonData>, AppProfileChangeNotifiee);

  static constexpr auto notifiees = &AppProfileChangeNotification::appProfileChangeNotifiee_;
};

/// The profiles through which one match state machine uses one application. Never empty.
class ProfileNames : public Selto::Node {
 public:
  explicit ProfileNames(Selto::Ptr<ClassMapMatchSm> matchSm) : classMapMatchSm_(std::move(matchSm)) {}

  SELTO_FIXED(classMapMatchSm, Selto::Ptr<ClassMapMatchSm>);
  SELTO_SET(profileName, Selto::silent, Selto::String);
};

class AppChangeNotifiee : public ChangeNotifiee {
 public:
  using ChangeNotifiee::ChangeNotifiee;

  SELTO_OWNED_MAP(matchSmV4, 131, Selto::Ptr<ClassMapMatchSm>, ProfileNames);
  SELTO_OWNED_MAP(matchSmV6, 132, Selto::Ptr<ClassMapMatchSm>, ProfileNames);

  static constexpr std::array sets = {&AppChangeNotifiee::matchSmV4_, &AppChangeNotifiee::matchSmV6_};
};

class AppConfigChangeNotification : public Selto::Node {
 public:
  explicit AppConfigChangeNotification(Selto::String appName) : appName_(std::move(appName)) {}

  SELTO_FIXED(appName, Selto::String);
  SELTO_OWNED_MAP(appChangeNotifiee, Selto::silent, Selto::Ptr<PolicyMapSmCommonData>, AppChangeNotifiee);

  static constexpr auto notifiees = &AppConfigChangeNotification::appChangeNotifiee_;
};

/// Every application that a registration has found in a profile. Users are withdrawn from these, whatever the profile
/// lists by then.
class ProfileToAppColl : public Selto::Node {
 public:
  explicit ProfileToAppColl(Selto::String profileName) : profileName_(std::move(profileName)) {}

  SELTO_FIXED(profileName, Selto::String);
  SELTO_SET(app, Selto::silent, Selto::String);
};

/// Who matches on which application profile and, through the profiles, on which application.
class AppProfileChangeNotificationRegistry : public ChangeRegistry {
 public:
  explicit AppProfileChangeNotificationRegistry(Selto::Ptr<const Classification::AppRecognitionConfig> appRecConfig);
  ~AppProfileChangeNotificationRegistry() override;
  bool builtFrom(const Selto::Ptr<const Classification::AppRecognitionConfig>& config) const {
    return config == appRecConfig_;
  }

  SELTO_FIXED(appRecConfig, Selto::Ptr<const Classification::AppRecognitionConfig>);
  SELTO_OWNED_MAP(appProfileToPolicy, Selto::silent, Selto::String, AppProfileChangeNotification);
  /// An entry stays when its last user has gone.
  SELTO_OWNED_MAP(appConfigToPolicy, Selto::silent, Selto::String, AppConfigChangeNotification);
  SELTO_OWNED_MAP(profileToAppColl, Selto::silent, Selto::String, ProfileToAppColl);
  POLICY_NOTIFIER(appProfileChangeNotifierSm, Selto::silent, AppProfileChangeNotifierSm);

  /// Registers for the profile, which need not exist yet, and for the applications that it lists now. A second call
  /// only adds what is missing. The machine's match option must be IPv4 or IPv6.
  void addNotifiee(const Selto::String& profileName, const Selto::Ptr<ClassMapMatchSm>& matchSm);
  void deleteNotifiee(const Selto::String& profileName, const Selto::Ptr<ClassMapMatchSm>& matchSm);
  void handleInitialized();

 private:
  void addAppNotifiee(const Selto::String& appName, const Selto::String& profileName,
                      const Selto::Ptr<ClassMapMatchSm>& matchSm);
  void deleteAppNotifiee(const Selto::String& appName, const Selto::String& profileName,
                         const Selto::Ptr<ClassMapMatchSm>& matchSm);
};

Selto::Ptr<AppProfileChangeNotificationRegistry> appProfileChangeNotificationRegistryFactory(
    Selto::Ptr<const Classification::AppRecognitionConfig> appRecConfig);
Selto::Ptr<AppProfileChangeNotifiee> appProfileChangeNotifieeFactory(Selto::Ptr<PolicyMapSmCommonData> policyData);
Selto::Ptr<AppChangeNotifiee> appChangeNotifieeFactory(Selto::Ptr<PolicyMapSmCommonData> policyData);

void triggerRewriteOnAppProfileChange(PolicyUpdateReason reason, const Selto::String& profileName,
                                      const Selto::Ptr<const AppProfileChangeNotification>& notification);
void triggerRewriteOnAppConfigChange(PolicyUpdateReason reason, const Selto::String& appName,
                                     const Selto::Ptr<const AppConfigChangeNotification>& notification);

}  // namespace PolicyMap

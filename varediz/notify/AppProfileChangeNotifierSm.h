#pragma once

#include "platform/schema/Classification.h"
#include "varediz/notify/AppProfileChangeNotificationRegistry.h"

namespace PolicyMap {

/// Rewrites the users of one profile when its version changes, and once more when it is itself destroyed.
class AppProfileSm : public RegistryReactor<AppProfileChangeNotificationRegistry> {
 public:
  static Selto::Ptr<AppProfileSm> AppProfileSmIs(Selto::Ptr<const Classification::AppProfile> appProfileCfg,
                                                 AppProfileChangeNotificationRegistry* registry);
  AppProfileSm(Selto::Ptr<const Classification::AppProfile> appProfileCfg,
               AppProfileChangeNotificationRegistry* registry);
  ~AppProfileSm() override;

  SELTO_FIXED(appProfileCfg, Selto::Ptr<const Classification::AppProfile>);
  Selto::String profileName() const { return appProfileCfg_ ? appProfileCfg_->name() : Selto::String(); }
  /// For the agent's own use.
  SELTO_SET(currAppConfig, Selto::silent, Selto::String);

 private:
  void handleAppProfileVersion();

  Selto::Watch versionWatch_;
};

/// Rewrites the users of one application when its version changes, and once more when it is itself destroyed.
class AppConfigSm : public RegistryReactor<AppProfileChangeNotificationRegistry> {
 public:
  static Selto::Ptr<AppConfigSm> AppConfigSmIs(Selto::Ptr<const Classification::AppConfig> appConfig,
                                               AppProfileChangeNotificationRegistry* registry);
  AppConfigSm(Selto::Ptr<const Classification::AppConfig> appConfig, AppProfileChangeNotificationRegistry* registry);
  ~AppConfigSm() override;

  SELTO_FIXED(appConfig, Selto::Ptr<const Classification::AppConfig>);
  /// For the agent's own use.
  SELTO_VALUE(appRecConfig, Selto::silent, Selto::Ptr<const Classification::AppRecognitionConfig>);
  Selto::String appName() const { return appConfig_ ? appConfig_->name() : Selto::String(); }

 private:
  void handleAppConfigVersion();

  Selto::Watch versionWatch_;
};

/// Rewrites the users of a profile or an application when its entry is added, replaced or removed.
///
/// The library creates no AppProfileSm and no AppConfigSm. An edit in place, which only raises a version, is followed
/// only if the agent has created one for that entry, with `appProfileSmIs` or `appConfigSmIs`.
class AppProfileChangeNotifierSm : public RegistryReactor<AppProfileChangeNotificationRegistry> {
 public:
  static Selto::Ptr<AppProfileChangeNotifierSm> AppProfileChangeNotifierSmIs(
      AppProfileChangeNotificationRegistry* registry);
  explicit AppProfileChangeNotifierSm(AppProfileChangeNotificationRegistry* registry);
  ~AppProfileChangeNotifierSm() override;

  SELTO_HANDLED_VALUE(appRecConfig, Selto::silent, Selto::Ptr<const Classification::AppRecognitionConfig>,
                      watchAppRecConfig);
  SELTO_MAP(appConfigSm, Selto::silent, Selto::String, Selto::Ptr<AppConfigSm>);
  SELTO_MAP(appProfileSm, Selto::silent, Selto::String, Selto::Ptr<AppProfileSm>);

  /// These get or create the child under the entry's name. They raise std::invalid_argument for a null entry, and
  /// std::logic_error if the name's child was made from other arguments.
  Selto::Ptr<AppConfigSm> appConfigSmIs(const Selto::Ptr<const Classification::AppConfig>& appConfig,
                                        AppProfileChangeNotificationRegistry* registry);
  Selto::Ptr<AppProfileSm> appProfileSmIs(const Selto::Ptr<const Classification::AppProfile>& appProfileCfg,
                                          AppProfileChangeNotificationRegistry* registry);

  void handleAppConfig(const Selto::String& appName);
  void handleAppProfileConfig(const Selto::String& profileName);

 private:
  void watchAppRecConfig();
  void handleNotificationSwitch(bool active) override;

  Selto::Watch appWatch_;
  Selto::Watch appProfileWatch_;
};

}  // namespace PolicyMap

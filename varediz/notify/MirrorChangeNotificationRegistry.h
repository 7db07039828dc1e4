#pragma once

#include <map>

#include "varediz/notify/ChangeRegistry.h"

namespace Mirroring {
class Config;
class Session;
}  // namespace Mirroring

namespace PolicyMap {

class MirrorActionSm;
class MirrorChangeNotificationRegistry;

class MirrorChangeNotifiee : public ChangeNotifiee {
 public:
  using ChangeNotifiee::ChangeNotifiee;

  SELTO_SET(mirrorActionSmV4, Selto::silent, Selto::Ptr<MirrorActionSm>);
  SELTO_SET(mirrorActionSmV6, Selto::silent, Selto::Ptr<MirrorActionSm>);

  static constexpr std::array sets = {&MirrorChangeNotifiee::mirrorActionSmV4_,
                                      &MirrorChangeNotifiee::mirrorActionSmV6_};
};

class MirrorChangeNotification : public Selto::Node {
 public:
  explicit MirrorChangeNotification(Selto::String sessionName) : sessionName_(std::move(sessionName)) {}

  SELTO_FIXED(sessionName, Selto::String);
  SELTO_OWNED_MAP(mirrorChangeNotifiee, Selto::silent, Selto::Ptr<PolicyMapSmCommonData>, MirrorChangeNotifiee);

  static constexpr auto notifiees = &MirrorChangeNotification::mirrorChangeNotifiee_;
};

/// Rewrites the policies that mirror to a session when it is deleted, replaced or given another identifier, and when it
/// appears with an identifier already. A session that appears without one (identifier 0) rewrites nothing.
class MirrorChangeNotifierSm : public RegistryReactor<MirrorChangeNotificationRegistry> {
 public:
  static Selto::Ptr<MirrorChangeNotifierSm> MirrorChangeNotifierSmIs(MirrorChangeNotificationRegistry* registry);
  explicit MirrorChangeNotifierSm(MirrorChangeNotificationRegistry* registry);

  SELTO_HANDLED_VALUE(mirroringHwConfig, Selto::silent, Selto::Ptr<const Mirroring::Config>, watchMirroringHwConfig);

  // The sessions whose identifiers are watched, by name. They follow the configuration's.

  Selto::Ptr<const Mirroring::Session> mirroringSession(const Selto::String& sessionName) const;
  /// Null raises std::invalid_argument. A session that replaces another, or is new and has an identifier, rewrites.
  void mirroringSessionIs(const Selto::Ptr<const Mirroring::Session>& session);
  Selto::Ptr<const Mirroring::Session> mirroringSessionDel(const Selto::String& sessionName);
  void mirroringSessionDelAll() { sessions_.clear(); }

 private:
  struct WatchedSession {
    Selto::Ptr<const Mirroring::Session> session;
    Selto::Watch idWatch;
  };

  void watchMirroringHwConfig();
  void followSession(const Selto::String& sessionName);
  void handleMirrorSessionName(const Selto::String& sessionName);
  void handleMirrorSessionId(const Selto::String& sessionName);
  void rewriteUsers(const Selto::String& sessionName, std::string_view handler, std::string_view change) const;

  Selto::Watch sessionsWatch_;
  std::map<Selto::String, WatchedSession> sessions_;
};

/// Who mirrors to which session.
class MirrorChangeNotificationRegistry : public ChangeRegistry {
 public:
  explicit MirrorChangeNotificationRegistry(Selto::Ptr<const Mirroring::Config> mirroringHwConfig);
  ~MirrorChangeNotificationRegistry() override;
  bool builtFrom(const Selto::Ptr<const Mirroring::Config>& config) const { return config == mirroringHwConfig_; }

  SELTO_FIXED(mirroringHwConfig, Selto::Ptr<const Mirroring::Config>);
  SELTO_OWNED_MAP(sessionNameToPolicy, Selto::silent, Selto::String, MirrorChangeNotification);
  POLICY_NOTIFIER(mirrorChangeNotifierSm, Selto::silent, MirrorChangeNotifierSm);

  /// Both ignore an empty name. A change of the session rewrites only the class's IPv4 and IPv6 rules.
  void addNotifiee(const Selto::String& sessionName, const Selto::Ptr<MirrorActionSm>& mirrorActionSm);
  void deleteNotifiee(const Selto::String& sessionName, const Selto::Ptr<MirrorActionSm>& mirrorActionSm);
  void handleInitialized();
};

Selto::Ptr<MirrorChangeNotificationRegistry> mirrorChangeNotificationRegistryFactory(
    Selto::Ptr<const Mirroring::Config> mirroringHwConfig);

}  // namespace PolicyMap

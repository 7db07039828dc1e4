#pragma once

#include "platform/schema/Acl.h"
#include "platform/schema/PolicyEnums.h"
#include "varediz/notify/ChangeRegistry.h"

namespace PolicyMap {

class AclChangeNotificationRegistry;
class ClassMapMatchSm;

/// The match state machines, of all policies, that name one access list.
class AclChangeNotification : public Selto::Node {
 public:
  explicit AclChangeNotification(Selto::String aclName) : aclName_(std::move(aclName)) {}

  SELTO_FIXED(aclName, Selto::String);
  SELTO_SET(notifiee, Selto::silent, Selto::Ptr<ClassMapMatchSm>);
};

/// Tells the users of an access list that it was added, replaced or removed. They decide whether to rewrite.
class AclChangeNotifierSm : public RegistryReactor<const AclChangeNotificationRegistry> {
 public:
  static Selto::Ptr<AclChangeNotifierSm> AclChangeNotifierSmIs(const AclChangeNotificationRegistry* registry);
  explicit AclChangeNotifierSm(const AclChangeNotificationRegistry* registry);

  SELTO_HANDLED_VALUE(aclTypeConfig, Selto::silent, Selto::Ptr<const Acl::AclTypeConfig>, watchAclTypeConfig);
  /// IPv4 without a registry.
  ClassMapMatchOption matchOption() const;

 private:
  void watchAclTypeConfig();
  void handleAclConfig(const Selto::String& aclName);

  Selto::Watch aclWatch_;
};

/// Who uses which access list of one match option. Unlike the other registries, it does not group users by policy.
class AclChangeNotificationRegistry : public ChangeRegistry {
 public:
  AclChangeNotificationRegistry(ClassMapMatchOption matchOption, Selto::Ptr<const Acl::AclTypeConfig> aclTypeConfig);
  ~AclChangeNotificationRegistry() override;
  bool builtFrom(ClassMapMatchOption, const Selto::Ptr<const Acl::AclTypeConfig>& config) const {
    return config == aclTypeConfig_;
  }

  SELTO_FIXED(matchOption, ClassMapMatchOption);
  SELTO_FIXED(aclTypeConfig, Selto::Ptr<const Acl::AclTypeConfig>);
  SELTO_OWNED_MAP(aclChangeNotification, Selto::silent, Selto::String, AclChangeNotification);
  POLICY_NOTIFIER(aclChangeNotifierSm, Selto::silent, AclChangeNotifierSm);

  /// The list need not exist yet.
  void addNotifiee(const Selto::String& aclName, const Selto::Ptr<ClassMapMatchSm>& matchSm);
  void deleteNotifiee(const Selto::String& aclName, const Selto::Ptr<ClassMapMatchSm>& matchSm);
  void handleInitialized();
};

}  // namespace PolicyMap

#pragma once

#include "platform/net/VrfName.h"
#include "platform/runtime/Entity.h"
#include "platform/schema/EncapId.h"
#include "platform/schema/Forward.h"
#include "platform/schema/Nexthop.h"
#include "platform/schema/PolicyAction.h"
#include "varediz/types/MatchOption.h"

namespace PolicyMap {

/// The versions of the access lists of one type from which a class's rules were made.
class AclConfigByType : public Selto::Node {
 public:
  explicit AclConfigByType(Acl::AclType aclType) : aclType_(aclType) {}

  SELTO_FIXED(aclType, Acl::AclType);
  /// By the list's name.
  SELTO_MAP(aclConfig, Selto::silent, Selto::String, Selto::Ptr<const Acl::AclSubConfig>);
};

/// The summary of a class that the hardware helper validates.
///
/// Access-list state machines keep `aclConfigByType` as they process rules. The rest is a snapshot of the class's
/// shared state, which the policy-map state machine takes before each programming run.
class ExternalClassMapCommonData : public Selto::Node {
 public:
  explicit ExternalClassMapCommonData(Selto::String name);
  ~ExternalClassMapCommonData() override;

  SELTO_FIXED(name, Selto::String);
  SELTO_SET(match, Selto::silent, ClassMapMatchOption);
  SELTO_OWNED_MAP(aclConfigByType, Selto::silent, Acl::AclType, AclConfigByType);
  SELTO_SHARED_MAP(action, Selto::silent, ActionType, const Action, actionType);
  SELTO_MAP(pbrAction, Selto::silent, L3::VrfName, Selto::Ptr<const Umo::PbrAction>);
  SELTO_VALUE(classResolutionVersion, Selto::silent, uint32_t);
  SELTO_VALUE(actionResolutionVersion, Selto::silent, uint32_t);
  SELTO_VALUE(redirectTunnelNexthopIndex, Selto::silent, Umo::NexthopIndex);
  SELTO_VALUE(redirectTunnelEncapId, Selto::silent, PolicyVpn::EncapId, PolicyVpn::noEncapId);
  SELTO_VALUE(redirectVxlanNexthopIndex, Selto::silent, Umo::NexthopIndex);

  /// Adds to `match` the options of a named class map or, if that is null, of an inline one.
  void setMatchTypes(const Selto::Ptr<const ClassMapConfig>& classMapConfig,
                     const Selto::Ptr<const ClassMapSubConfig>& classMapSubConfig);
};

/// The summaries of a policy's classes, for the hardware helper.
class ExternalPolicyData : public Selto::Node {
 public:
  SELTO_SHARED_MAP(externalClassData, Selto::silent, Selto::String, ExternalClassMapCommonData, name);
};

Selto::Ptr<ExternalClassMapCommonData> externalClassMapCommonDataFactory(const Selto::String& name);

}  // namespace PolicyMap

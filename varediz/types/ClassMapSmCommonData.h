#pragma once

#include "platform/runtime/Entity.h"
#include "platform/runtime/UniqueId.h"
#include "platform/schema/EncapId.h"
#include "platform/schema/Forward.h"
#include "platform/schema/Nexthop.h"
#include "platform/schema/PolicyAction.h"
#include "varediz/types/Enums.h"
#include "varediz/types/Keys.h"

namespace PolicyMap {

class ExternalClassMapCommonData;
class PolicyMapAclHelper;

/// What all who work on one class of one policy share. Its class-map state machine creates it, and the hardware helper
/// receives it with each of the class's rules.
///
/// Action state machines never program the hardware. They publish their results here and raise `updateAclActions`,
/// whereupon the class-map state machine has the actions of that VRF programmed again.
class ClassMapSmCommonData : public Selto::Node {
 public:
  ClassMapSmCommonData(Selto::String name, Selto::Ptr<const ClassMapSubConfig> classMap,
                       Selto::Ptr<const Acl::Config> aclConfig);
  ~ClassMapSmCommonData() override;

  SELTO_FIXED(name, Selto::String);
  /// Null while a named class map has no current configuration.
  SELTO_VALUE(classMap, 131, Selto::Ptr<const ClassMapSubConfig>);
  SELTO_VALUE(classMapStatus, 132, Selto::Ptr<ClassMapStatus>);
  SELTO_FIXED(aclConfig, Selto::Ptr<const Acl::Config>);
  SELTO_VALUE(externalClassData, 134, Selto::Ptr<ExternalClassMapCommonData>);
  /// For the platform's own use.
  SELTO_VALUE(intfSetLabel, 135, Selto::String);

  SELTO_SHARED_MAP(action, 136, ActionType, const Action, actionType);
  /// True for an action that comes from the policy's default actions.
  SELTO_MAP(isDefaultAction, 137, ActionType, bool);
  /// By ingress VRF.
  SELTO_COUNTER_MAP(updateAclActions, 138, L3::VrfName, uint32_t);
  SELTO_COUNTER(actionResolutionVersion, 139, uint32_t);
  SELTO_COUNTER(classResolutionVersion, 140, uint32_t, 1);

  /// The nexthop request that every published forwarding action carries.
  SELTO_VALUE(requestId, 141, Umo::RequestId);
  SELTO_VALUE(pbrNoAction, 146, Selto::Ptr<Umo::PbrAction>);
  SELTO_VALUE(pbrDropAction, 147, Selto::Ptr<Umo::PbrAction>);
  /// Null until a forwarding action's state machine sets it, which it must before it builds or publishes an action.
  SELTO_VALUE(aclHelper, 148, Selto::Ptr<PolicyMapAclHelper>);
  /// The forwarding action to program, by ingress VRF.
  SELTO_MAP(pbrAction, 149, L3::VrfName, Selto::Ptr<Umo::PbrAction>);
  SELTO_VALUE(ttlActionValue, 150, Umo::Ttl);
  SELTO_SET(currentFwdActionResolved, 154, L3::VrfName);
  /// The VRFs whose forwarding action only stands in until their target is resolved.
  SELTO_SET(defaultActionProgrammed, 155, L3::VrfName);

  SELTO_VALUE(redirectTunnelNexthopIndex, 156, Umo::NexthopIndex);
  SELTO_VALUE(redirectTunnelEncapId, 157, PolicyVpn::EncapId, PolicyVpn::noEncapId);
  SELTO_VALUE(redirectVxlanNexthopIndex, 158, Umo::NexthopIndex);

  /// True from construction on.
  SELTO_VALUE(initialized, 160, bool);

  /// Does nothing while `initialized` is set.
  void handleInitialized();
  Selto::String strDesc() const;

  /// The configuration of one of the class's rules, or the default rule if there is no such rule. An inline rule is
  /// found by `key.seq`, and its match must be in `classMap`. Any other is found by `id`, and its list must be in
  /// `externalClassData`.
  virtual Acl::IpRuleConfig getIpRule(const AclRuleKey& key, const Kesh::UniqueId& id) const;
  virtual Acl::Ip6RuleConfig getIp6Rule(const AclRuleKey& key, const Kesh::UniqueId& id) const;
  virtual Acl::MacRuleConfig getMacRule(const AclRuleKey& key, const Kesh::UniqueId& id) const;

  /// The same without the copy, for any of those three types. It is good while the class holds that configuration.
  template <class Rule>
  const Rule& ruleConfig(const AclRuleKey& key, const Kesh::UniqueId& id) const;

  bool isStructuredMacMatchOnIpv6AndOtherEthTypes() const;

  /// Null unless `classMapStatus` is a PbrClassMapStatus and a forwarding action is published for the VRF.
  Selto::Ptr<PbrClassMapVrfStatus> pbrVrfStatus(const L3::VrfName& vrfName) const;

  // The operations below also write `classMapStatus`, if that is a PbrClassMapStatus.

  /// The index must be valid, unless the hardware helper resolves nexthops by request identifier.
  Selto::Ptr<Umo::PbrAction> createPbrRoutingAction(Umo::NexthopIndex nexthopIndex, Umo::PbrActionType actionType,
                                                    Umo::Ttl ttl, Umo::RequestId requestId);

  /// Publishes a copy of `action` that carries the class's `requestId`, changed or not, and asks for it to be
  /// programmed. A helper that resolves by request identifier is not asked on a mere change of resolution. Where the
  /// hardware cannot drop, a drop is logged and becomes no action.
  void setPbrForwardingAction(const L3::VrfName& vrfName, const Selto::Ptr<Umo::PbrAction>& action, bool isDefault,
                              const Selto::String& policyName, ForwardingActionUpdateReason reason);

  /// Remembers the TTL and, if the VRF has a resolved routing action, publishes that again with it.
  void setPbrTtlAction(const L3::VrfName& vrfName, Umo::Ttl ttl, const Selto::String& policyName);

  /// Does not ask for programming.
  void setRedirectVxlanResolvedVtep(const L3::VrfName& vrfName, Umo::NexthopIndex nexthopIndex);

 private:
  Selto::Ptr<Umo::PbrAction> dropActionOrSubstitute(const Selto::String& policyName);
  /// `unfollowed`: the action published is a routing action that differs from the one before it in more than its index:
  /// the one before was not a routing action, or had another TTL.
  bool needsReprogramming(const L3::VrfName& vrfName, ForwardingActionUpdateReason reason, bool unfollowed) const;
  bool resolvesByRequestId() const;
};

Selto::Ptr<ClassMapSmCommonData> classMapSmCommonDataFactory(const Selto::String& name,
                                                             const Selto::Ptr<const ClassMapSubConfig>& classMap,
                                                             const Selto::Ptr<const Acl::Config>& aclConfig);

}  // namespace PolicyMap

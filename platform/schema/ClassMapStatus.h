#pragma once

#include "platform/net/VrfName.h"
#include "platform/runtime/Entity.h"
#include "platform/runtime/UniqueId.h"
#include "platform/schema/AclRule.h"
#include "platform/schema/Nexthop.h"
#include "platform/schema/PolicyAction.h"
#include "platform/schema/PolicyCounters.h"
#include "platform/schema/PolicyEnums.h"

namespace PolicyMap {

/// The counts of one access list's rules within one class, by rule identifier.
class AclStatus : public Selto::Node {
 public:
  AclStatus(Selto::String name, uint32_t seq, Kesh::UniqueId id) : name_(std::move(name)), seq_(seq), id_(id) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_FIXED(seq, uint32_t);
  SELTO_FIXED(id, Kesh::UniqueId);
  SELTO_MAP(ruleStatus, Selto::unnumbered, Kesh::UniqueId, Acl::RuleStatus);
  SELTO_MAP(ruleCounterStatus, Selto::unnumbered, Kesh::UniqueId, QosLib::ColoredCounters);
};

class ClassMapMatchStatus : public Selto::Node {
 public:
  explicit ClassMapMatchStatus(ClassMapMatchOption option) : option_(option) {}

  SELTO_FIXED(option, ClassMapMatchOption);
  /// By sequence number.
  SELTO_MAP(acl, Selto::unnumbered, uint32_t, Selto::Ptr<AclStatus>);

  /// The entry at `seq`, made anew unless it has this name and identifier.
  Selto::Ptr<AclStatus> aclIs(const Selto::String& name, uint32_t seq, Kesh::UniqueId id);
};

/// One class of one policy. The type status owns it by version, and the policy's status files it by name.
class ClassMapStatus : public Selto::Node {
 public:
  ClassMapStatus(Selto::String name, Kesh::UniqueId statusVersion)
      : name_(std::move(name)), statusVersion_(statusVersion) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_FIXED(statusVersion, Kesh::UniqueId);
  SELTO_OWNED_MAP(match, Selto::unnumbered, ClassMapMatchOption, ClassMapMatchStatus);
  SELTO_SHARED_MAP(action, Selto::unnumbered, ActionType, const Action, actionType);
  /// The sums over the class's rules.
  SELTO_VALUE(ruleStatus, Selto::unnumbered, Acl::RuleStatus);
  SELTO_VALUE(ruleCounterStatus, Selto::unnumbered, QosLib::ColoredCounters);
  SELTO_VALUE(classState, Selto::unnumbered, ClassState);
};

class PbrClassMapVrfStatus : public Selto::Node {
 public:
  explicit PbrClassMapVrfStatus(L3::VrfName vrfName) : vrfName_(std::move(vrfName)) {}

  SELTO_FIXED(vrfName, L3::VrfName);
  SELTO_VALUE(actionType, Selto::unnumbered, PbrActionType);
  SELTO_VALUE(ttl, Selto::unnumbered, Umo::Ttl);
  SELTO_VALUE(nexthopGroup, Selto::unnumbered, Selto::String);
  SELTO_VALUE(resolvedNexthopInfo, Selto::unnumbered, Umo::ResolvedNexthopInfo);
};

class PbrRedirectVxlanClassMapVrfStatus : public Selto::Node {
 public:
  explicit PbrRedirectVxlanClassMapVrfStatus(L3::VrfName vrfName) : vrfName_(std::move(vrfName)) {}

  SELTO_FIXED(vrfName, L3::VrfName);
  SELTO_VALUE(resolvedVtepNexthopIndex, Selto::unnumbered, Umo::NexthopIndex);
};

/// A class of an agent that resolves nexthops or VXLAN redirects. Its entries are by ingress VRF.
class PbrClassMapStatus : public ClassMapStatus {
 public:
  using ClassMapStatus::ClassMapStatus;

  SELTO_OWNED_MAP(pbrClassMapVrfStatus, Selto::unnumbered, L3::VrfName, PbrClassMapVrfStatus);
  SELTO_OWNED_MAP(pbrRedirectVxlanClassMapVrfStatus, Selto::unnumbered, L3::VrfName, PbrRedirectVxlanClassMapVrfStatus);
};

}  // namespace PolicyMap

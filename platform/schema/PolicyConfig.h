#pragma once

#include <optional>

#include "platform/net/IntfId.h"
#include "platform/net/VrfName.h"
#include "platform/runtime/Entity.h"
#include "platform/runtime/Time.h"
#include "platform/schema/AclRule.h"
#include "platform/schema/Forward.h"
#include "platform/schema/PolicyAction.h"
#include "platform/schema/PolicyEnums.h"

// The configuration of class maps, of policies, and of where they apply.
//
// A writer never edits a sub-configuration that is in force. It builds a complete new one, with ClassAction and
// ClassMapMatch objects of its own, and then swaps `currCfg`.

namespace PolicyMap {

/// What a class matches for one option: access lists, or else inline rules, and perhaps a structured filter.
class ClassMapMatch : public Selto::Node {
 public:
  explicit ClassMapMatch(ClassMapMatchOption option) : option_(option) {}

  SELTO_FIXED(option, ClassMapMatchOption);
  /// The names of access lists, by sequence number from 1.
  SELTO_MAP(acl, 259, uint32_t, Selto::String);
  SELTO_MAP(ipRule, 260, uint32_t, Acl::IpRuleConfig);
  SELTO_MAP(ip6Rule, 261, uint32_t, Acl::Ip6RuleConfig);
  SELTO_MAP(macRule, 262, uint32_t, Acl::MacRuleConfig);
  SELTO_VALUE(structuredFilter, 263, Selto::Ptr<const Classification::StructuredFilter>);

  /// Whether this is a MAC match whose filter names the IPv6 EtherType and at least one other.
  bool isStructuredMacMatchOnIpv6AndOtherEthTypes() const;
};

class ClassMapSubConfig : public Selto::Node {
 public:
  explicit ClassMapSubConfig(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_OWNED_MAP(match, Selto::silent, ClassMapMatchOption, ClassMapMatch);

  size_t matchs() const { return match().size(); }
  /// That of the lowest option that has one, or null.
  Selto::Ptr<const Classification::StructuredFilter> getStructuredFilter() const;
};

class ClassMapConfig : public Selto::Node {
 public:
  explicit ClassMapConfig(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  /// May be null.
  SELTO_VALUE(currCfg, 259, Selto::Ptr<ClassMapSubConfig>);
};

class ClassMapTypeConfig : public Selto::Node {
 public:
  SELTO_OWNED_MAP(cmap, 260, Selto::String, ClassMapConfig);
};

/// A class's place in a policy. Smaller comes first, and 0 means that it is not listed.
using ClassPriority = uint32_t;

class PolicyMapSubConfig : public Selto::Node {
 public:
  SELTO_MAP(classPrio, Selto::silent, ClassPriority, Selto::String);
  /// By class name.
  SELTO_MAP(classAction, Selto::silent, Selto::String, Selto::Ptr<ClassAction>);
  /// The class maps that are written inline, by class name.
  SELTO_OWNED_MAP(rawClassMap, Selto::silent, Selto::String, ClassMapSubConfig);
  SELTO_SET(namedCounter, Selto::silent, Selto::String);
  SELTO_OWNED_MAP(defaultAction, Selto::silent, ClassMapMatchOption, DefaultActions);
  SELTO_VALUE(policyId, Selto::silent, std::optional<uint16_t>);
  /// Empty when the policy has no flow tracker.
  SELTO_VALUE(policyFlowTrackerName, 270, Selto::String);
};

class PolicyMapConfig : public Selto::Node {
 public:
  explicit PolicyMapConfig(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  /// May be null.
  SELTO_VALUE(currCfg, 260, Selto::Ptr<PolicyMapSubConfig>);
};

/// All the policies of one map type.
class PolicyMapTypeConfig : public Selto::Node {
 public:
  PolicyMapTypeConfig(Selto::String name, MapType type) : name_(std::move(name)), type_(type) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_FIXED(type, MapType);
  SELTO_OWNED_MAP(pmap, 260, Selto::String, PolicyMapConfig);
  /// A client writes the current time here to have a policy's counters read.
  SELTO_MAP(counterUpdateRequestTime, 261, Selto::String, Selto::Time);
};

struct IntfApplicationDetail {
  Selto::String policyName{};
  std::optional<FallbackBehavior> fallbackBehavior{};

  SELTO_FIELDS(IntfApplicationDetail, policyName, fallbackBehavior);
};

class IntfConfig : public Selto::Node {
 public:
  /// The primary policy of each interface.
  SELTO_MAP(intfV2, 262, Ovnet::IntfId, IntfApplicationDetail);
  /// The name of each interface's fallback policy.
  SELTO_MAP(intfFallback, 265, Ovnet::IntfId, Selto::String);
};

struct PolicyEnforcementConfig {
  Selto::String policyName{};

  SELTO_FIELDS(PolicyEnforcementConfig, policyName);
};

/// The policies that apply to whole VRFs.
class VrfConfig : public Selto::Node {
 public:
  SELTO_MAP(trafficPolicies, Selto::unnumbered, L3::VrfName, PolicyEnforcementConfig);
};

}  // namespace PolicyMap

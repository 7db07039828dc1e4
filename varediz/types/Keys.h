#pragma once

#include <cstdint>
#include <optional>

#include "platform/net/IntfId.h"
#include "platform/net/VrfName.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/Value.h"
#include "varediz/types/MatchOption.h"

// The small values by which the engine names policies, classes, rules, actions and interfaces.

namespace PolicyMap {

struct PolicyMapSmKey {
  Selto::String name{};
  /// Empty for a policy that is not tied to a VRF.
  Selto::String vrf{};

  explicit operator bool() const { return *this != PolicyMapSmKey(); }
  Selto::String strDesc() const;

  SELTO_FIELDS(PolicyMapSmKey, name, vrf);
};

struct PolicyClassNamePair {
  Selto::String policyName{};
  Selto::String className{};

  explicit operator bool() const { return *this != PolicyClassNamePair(); }

  SELTO_FIELDS(PolicyClassNamePair, policyName, className);
};

/// One action state machine of a class.
struct ActionSmKey {
  ActionType actionType = ActionType::none;
  L3::VrfName actionVrfName{};
  L3::VrfName ingressVrfName{};

  explicit operator bool() const { return *this != ActionSmKey(); }
  size_t hash() const { return Selto::hashAll(0, actionType, ingressVrfName, actionVrfName); }
  Selto::String strDesc() const;

  SELTO_FIELDS(ActionSmKey, actionType, actionVrfName, ingressVrfName);
};

/// A rule by what it says. It stays the same when the rule moves, so counters are kept under it.
struct RuleKey {
  PolicyMapSmKey policy{};
  Selto::String classMapName{};
  Selto::String aclName{};
  Selto::String ruleString{};

  explicit operator bool() const { return *this != RuleKey(); }

  SELTO_FIELDS(RuleKey, policy, classMapName, aclName, ruleString);
};

/// The name that stands in for an access list when the rules are written inline.
inline constexpr std::string_view rawMatchName = "RAW MATCH";

/// A rule by where it stands.
struct AclRuleKey {
  PolicyMapSmKey policy{};
  Selto::String classMapName{};
  Selto::String aclName{};
  ClassMapMatchOption option = Option::ipv4;
  /// The position in a named access list, from 0; the sequence number of an inline rule.
  uint32_t seq = 0;
  bool structured = false;

  explicit operator bool() const { return *this != AclRuleKey(); }
  bool hasAclConfig() const { return !aclName.startsWith(rawMatchName); }
  size_t hash() const { return Selto::hashAll(policy.hash(), classMapName, aclName, option, seq); }
  Selto::String strDesc() const;

  SELTO_FIELDS(AclRuleKey, policy, classMapName, aclName, option, seq, structured);
};

/// One stretch of rules across in-place programming runs: a class's name, or a rule's text and then its class's name.
struct InPlaceKey {
  Selto::String value{};

  explicit operator bool() const { return !value.empty(); }

  SELTO_FIELDS(InPlaceKey, value);
};

/// An interface and the logical interface through which it is seen, as counters name them.
struct InterfaceKey {
  Ovnet::IntfId intfId{};
  Ovnet::IntfId logicalIntfId{};

  SELTO_FIELDS(InterfaceKey, intfId, logicalIntfId);
};

/// The same pair, as bindings and statuses name it.
struct IntfPair {
  Ovnet::IntfId intfId{};
  Ovnet::IntfId logicalIntf{};

  SELTO_FIELDS(IntfPair, intfId, logicalIntf);
};

/// The match options for which a policy is active on an interface.
struct MatchTypes {
  bool ipv4 = false;
  bool ipv6 = false;
  bool mac = false;
  bool mpls = false;

  bool has(ClassMapMatchOption option) const { return this->*flagOf(option); }
  void set(ClassMapMatchOption option, bool active) { this->*flagOf(option) = active; }
  bool any() const { return ipv4 || ipv6 || mac || mpls; }
  /// Whether each option of `other` is one of these.
  bool covers(const MatchTypes& other) const {
    return (ipv4 || !other.ipv4) && (ipv6 || !other.ipv6) && (mac || !other.mac) && (mpls || !other.mpls);
  }

  SELTO_FIELDS(MatchTypes, ipv4, ipv6, mac, mpls);

 private:
  static bool MatchTypes::*flagOf(ClassMapMatchOption option);
};

/// The policies that apply to one interface. A name is empty when there is no such policy.
struct IntfBehavior {
  Selto::String fallbackPolicy{};
  Selto::String primaryPolicy{};
  std::optional<FallbackBehavior> fallbackBehavior{};

  explicit operator bool() const { return *this != IntfBehavior(); }

  SELTO_FIELDS(IntfBehavior, fallbackPolicy, primaryPolicy, fallbackBehavior);
};

struct Constants {
  /// How long the command line waits for the answer to a status request.
  static constexpr Selto::Duration cliTimeout = 400;

  SELTO_FIELDS(Constants);
};

}  // namespace PolicyMap

#pragma once

#include "platform/schema/Acl.h"
#include "platform/schema/PolicyConfig.h"

// The rules of a match or of a list's version, whatever their family. Nothing here copies a rule.

namespace PolicyMap {

/// Calls `visit` with the match's inline rules of that type, a collection by sequence number.
template <class Visit>
auto withInlineRules(const ClassMapMatch& match, Acl::AclType type, Visit visit) {
  switch (type) {
    case Acl::AclType::ipv4:
      return visit(match.ipRule());
    case Acl::AclType::ipv6:
      return visit(match.ip6Rule());
    case Acl::AclType::mac:
      return visit(match.macRule());
  }
  VEK_FAIL("Unexpected acl type: {}", type);
}

/// Calls `visit` with the version's rules of that type, a collection by identifier.
template <class Visit>
auto withListRules(const Acl::AclSubConfig& version, Acl::AclType type, Visit visit) {
  switch (type) {
    case Acl::AclType::ipv4:
      return visit(version.ipRuleById());
    case Acl::AclType::ipv6:
      return visit(version.ip6RuleById());
    case Acl::AclType::mac:
      return visit(version.macRuleById());
  }
  VEK_FAIL("Unexpected acl type: {}", type);
}

inline bool hasInlineRules(const ClassMapMatch& match, Acl::AclType type) {
  return withInlineRules(match, type, [](const auto& rules) { return !rules.empty(); });
}

/// The text of one rule of such a collection, or of a default rule if it has none under `key`.
template <class Rules>
Selto::String ruleText(const Rules& rules, const typename Rules::Key& key) {
  const auto* rule = rules.find(key);
  return rule ? rule->ruleStr(false, false) : typename Rules::Value().ruleStr(false, false);
}

inline Selto::String ruleText(const Acl::AclSubConfig& version, Acl::AclType type, Kesh::UniqueId id) {
  return withListRules(version, type, [&](const auto& rules) { return ruleText(rules, id); });
}

}  // namespace PolicyMap

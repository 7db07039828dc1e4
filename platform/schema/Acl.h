#pragma once

#include "platform/runtime/Entity.h"
#include "platform/runtime/UniqueId.h"
#include "platform/schema/AclRule.h"

// The configuration of access lists.

namespace Acl {

/// One version of a list. A writer fills a new one completely and then swaps `currCfg`.
class AclSubConfig : public Selto::Node {
 public:
  SELTO_MAP(ruleBySequence, Selto::silent, uint32_t, Kesh::UniqueId);
  SELTO_HASHED_MAP(ipRuleById, Kesh::UniqueId, IpRuleConfig);
  SELTO_HASHED_MAP(ip6RuleById, Kesh::UniqueId, Ip6RuleConfig);
  SELTO_HASHED_MAP(macRuleById, Kesh::UniqueId, MacRuleConfig);
};

class AclConfig : public Selto::Node {
 public:
  explicit AclConfig(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  /// May be null.
  SELTO_VALUE(currCfg, 267, Selto::Ptr<AclSubConfig>);
};

class AclTypeConfig : public Selto::Node {
 public:
  explicit AclTypeConfig(AclType type) : type_(type) {}

  SELTO_FIXED(type, AclType);
  SELTO_OWNED_MAP(acl, 259, Selto::String, AclConfig);
};

class Config : public Selto::Node {
 public:
  /// Starts with an entry for each type.
  Config();

  SELTO_OWNED_MAP(config, Selto::unnumbered, AclType, AclTypeConfig);
};

/// Computes the difference between two versions of a list. An agent must not hand one to a service policy.
class AclDiff : public Selto::Node {};

}  // namespace Acl

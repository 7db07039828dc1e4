#pragma once

#include <cstdint>

#include "platform/net/Address.h"
#include "platform/net/IntfId.h"
#include "platform/runtime/Entity.h"
#include "platform/schema/EncapId.h"

/// The tables through which classes that redirect into a tunnel obtain their encapsulation identifiers.
namespace PolicyVpn {

struct RuleKey {
  Ovnet::IpGenPrefix srcPrefix{};
  Ovnet::IpGenPrefix dstPrefix{};

  SELTO_FIELDS(RuleKey, srcPrefix, dstPrefix);
};

class TunnelIntfRuleMap : public Selto::Node {
 public:
  explicit TunnelIntfRuleMap(Ovnet::IntfId intfId) : intfId_(intfId) {}

  SELTO_FIXED(intfId, Ovnet::IntfId);
  SELTO_SET(rule, Selto::unnumbered, RuleKey);
};

/// The rules that policies want on each tunnel.
class TunnelIntfRuleTable : public Selto::Node {
 public:
  SELTO_OWNED_MAP(intfRuleMap, Selto::unnumbered, Ovnet::IntfId, TunnelIntfRuleMap);
};

struct TunnelIntfEncapIdKey {
  Ovnet::IntfId intfId{};
  RuleKey ruleKey{};

  SELTO_FIELDS(TunnelIntfEncapIdKey, intfId, ruleKey);
};

struct TunnelIntfEncapIdEntry {
  EncapId encapId = noEncapId;

  SELTO_FIELDS(TunnelIntfEncapIdEntry, encapId);
};

/// The answers to the rule table, written by another agent.
class TunnelIntfEncapIdTable : public Selto::Node {
 public:
  SELTO_MAP(encapId, 258, TunnelIntfEncapIdKey, TunnelIntfEncapIdEntry);
};

}  // namespace PolicyVpn

/*
 * Records who uses a redirect target: a number per rule for a tunnel interface, a set of classes
 * for a VXLAN target. Each node is bound to the one interface or target it was constructed with.
 */
#pragma once

#include "platform/runtime/Entity.h"
#include "platform/schema/PolicyVpn.h"
#include "varediz/types/Keys.h"
#include "varediz/types/TunnelInfo.h"

namespace PolicyMap {

/// How many actions use each rule of one tunnel interface.
class RedirectTunnelRulesRefCount : public Selto::Node {
 public:
  explicit RedirectTunnelRulesRefCount(Ovnet::IntfId intfId) : intfId_(intfId) {}

  SELTO_FIXED(intfId, Ovnet::IntfId);
  // Nothing in this class adjusts the numbers; the code that writes the map must raise and lower
  // them.
  SELTO_COUNTER_MAP(ruleRefCount, Selto::silent, PolicyVpn::RuleKey, uint32_t);
};

/// The classes that redirect to one VXLAN target.
class RedirectVxlanRulesRefCount : public Selto::Node {
 public:
  explicit RedirectVxlanRulesRefCount(RedirectVxlanTunnelInfo actionInfo) : actionInfo_(actionInfo) {}

  SELTO_FIXED(actionInfo, RedirectVxlanTunnelInfo);
  // A class added twice is still held once, so a single removal drops it.
  SELTO_SET(matchRule, Selto::silent, PolicyClassNamePair);
};

inline Selto::Ptr<RedirectTunnelRulesRefCount> redirectTunnelRulesRefCountFactory(Ovnet::IntfId intfId) {
  return Selto::make<RedirectTunnelRulesRefCount>(intfId);
}

inline Selto::Ptr<RedirectVxlanRulesRefCount> redirectVxlanRulesRefCountFactory(
    const RedirectVxlanTunnelInfo& actionInfo) {
  return Selto::make<RedirectVxlanRulesRefCount>(actionInfo);
}

}  // namespace PolicyMap

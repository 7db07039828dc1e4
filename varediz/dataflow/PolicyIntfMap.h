#pragma once

#include "varediz/types/VrfApplicationInfo.h"

namespace PolicyMap {

/// Where each policy is applied, by the name that the interface itself applies: on the interface's own account, or as
/// a member of a VRF. Its writer removes every entry that becomes empty.
class PolicyIntfMap : public Selto::Node {
 public:
  class Intfs : public Selto::Node {
   public:
    explicit Intfs(Selto::String policyName) : policyName_(std::move(policyName)) {}

    SELTO_FIXED(policyName, Selto::String);
    SELTO_SET(intf, 131, Ovnet::IntfId);
  };

  class Vrfs : public Selto::Node {
   public:
    explicit Vrfs(Selto::String policyName) : policyName_(std::move(policyName)) {}

    SELTO_FIXED(policyName, Selto::String);
    SELTO_OWNED_MAP(vrf, 131, L3::VrfName, VrfMembers);
  };

  SELTO_OWNED_MAP(intfColl, 130, Selto::String, Intfs);
  SELTO_OWNED_MAP(vrfColl, 131, Selto::String, Vrfs);

  bool isApplied(const Selto::String& policyName) const { return intfCollHas(policyName) || vrfCollHas(policyName); }

  bool isExplicit(const Selto::String& policyName, Ovnet::IntfId intfId) const {
    const auto intfs = intfColl(policyName);
    return intfs && intfs->intfHas(intfId);
  }

  /// Null if none is recorded.
  Selto::Ptr<VrfMembers> members(const Selto::String& policyName, const L3::VrfName& vrfName) const {
    const auto vrfs = vrfColl(policyName);
    return vrfs ? vrfs->vrf(vrfName) : nullptr;
  }
};

}  // namespace PolicyMap

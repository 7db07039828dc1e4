#pragma once

#include "platform/net/IntfId.h"
#include "platform/net/VrfName.h"
#include "platform/runtime/Entity.h"

// What the agent and its platform know about VRFs. They fill these records, and the library reads them.

namespace PolicyMap {

class VrfMembers : public Selto::Node {
 public:
  explicit VrfMembers(L3::VrfName vrfName) : vrfName_(std::move(vrfName)) {}

  SELTO_FIXED(vrfName, L3::VrfName);
  SELTO_SET(intf, 131, Ovnet::IntfId);
};

/// Which interfaces a policy that is applied to a VRF reaches.
class VrfApplicationInfo : public Selto::Node {
 public:
  SELTO_MAP(intfToVrf, 130, Ovnet::IntfId, L3::VrfName);
  SELTO_OWNED_MAP(vrfToIntfs, Selto::silent, L3::VrfName, VrfMembers);
  /// The name of the policy that overrides the VRF's on an interface.
  SELTO_MAP(overriddenPolicies, 132, Ovnet::IntfId, Selto::String);
  /// The interfaces that use their fallback policy.
  SELTO_SET(fallbackIntfs, 133, Ovnet::IntfId);
};

/// Names the VRFs that per-VRF policy interfaces give by number.
class VrfMapInfo : public Selto::Node {
 public:
  SELTO_MAP(vrfIdToVrfName, Selto::silent, uint32_t, L3::VrfName);
};

inline Selto::Ptr<VrfMembers> vrfMembersFactory(const L3::VrfName& vrfName) { return Selto::make<VrfMembers>(vrfName); }
inline Selto::Ptr<VrfApplicationInfo> vrfApplicationInfoFactory() { return Selto::make<VrfApplicationInfo>(); }
inline Selto::Ptr<VrfMapInfo> vrfMapInfoFactory() { return Selto::make<VrfMapInfo>(); }

}  // namespace PolicyMap

#pragma once

#include <map>
#include <set>

#include "platform/schema/EncapId.h"
#include "platform/schema/Nexthop.h"
#include "platform/schema/PolicyAction.h"

namespace Mirroring {
class Config;
}

namespace PolicyMap {
class ClassMapSmCommonData;
}

namespace Sim {

/// What the hardware does with a rule's packets: a copy of its class's actions, as of when it was last told.
struct InstalledActions {
  std::map<PolicyMap::ActionType, Selto::Ptr<const PolicyMap::Action>> configured{};
  /// By ingress VRF.
  std::map<L3::VrfName, Selto::Ptr<const Umo::PbrAction>> pbr{};
  Umo::NexthopIndex tunnelNexthop{};
  PolicyVpn::EncapId tunnelEncapId = PolicyVpn::noEncapId;
  Umo::NexthopIndex vxlanNexthop{};
  /// Of the session to which the mirror action sends, as the mirroring configuration gave it; 0 for none.
  uint32_t mirrorSessionId = 0;

  /// Reads the identifier of the mirror session in `sessions`, if given.
  static InstalledActions of(const PolicyMap::ClassMapSmCommonData& classData,
                             const Mirroring::Config* sessions = nullptr);
  /// Leaves the forwarding actions of the other VRFs as they are.
  void update(const PolicyMap::ClassMapSmCommonData& classData, const L3::VrfName& vrf,
              const Mirroring::Config* sessions = nullptr);

  bool has(PolicyMap::ActionType type) const { return configured.contains(type); }
  /// Null when there is none.
  Selto::Ptr<const Umo::PbrAction> pbrIn(const L3::VrfName& vrf) const;

  /// "count, mirror(span1 7), default: setNexthop 7", with the forwarding actions of these VRFs.
  Selto::String describe(const std::set<L3::VrfName>& vrfs) const;

 private:
  void copyClassWide(const PolicyMap::ClassMapSmCommonData& classData, const Mirroring::Config* sessions);
};

}  // namespace Sim

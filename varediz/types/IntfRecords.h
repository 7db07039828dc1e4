#pragma once

#include "platform/runtime/Entity.h"
#include "platform/schema/PolicyResult.h"
#include "varediz/types/Keys.h"

// The records in which the shared state keeps port-channels, VRFs and bindings, and the hardware helper reports on
// interfaces. None removes itself when it becomes empty.

namespace PolicyMap {

/// The members of one port-channel.
class LagIntfs : public Selto::Node {
 public:
  explicit LagIntfs(Ovnet::IntfId parentIntf) : parentIntf_(parentIntf) {}

  SELTO_FIXED(parentIntf, Ovnet::IntfId);
  SELTO_MAP(intf, 131, Ovnet::IntfId, bool);
};

/// Members, grouped by port-channel.
class LagToMember : public Selto::Node {
 public:
  SELTO_OWNED_MAP(lagInfo, Selto::silent, Ovnet::IntfId, LagIntfs);
};

/// The subinterfaces of one port-channel.
class LagToSubIntf : public Selto::Node {
 public:
  explicit LagToSubIntf(Ovnet::IntfId lagIntf) : lagIntf_(lagIntf) {}

  SELTO_FIXED(lagIntf, Ovnet::IntfId);
  SELTO_SET(lagSubIntf, Selto::silent, Ovnet::IntfId);
};

/// The VRFs in which a policy applies.
class VrfMap : public Selto::Node {
 public:
  SELTO_MAP(vrf, 130, L3::VrfName, bool);
};

/// The logical interfaces through which one match option of a policy is bound to a physical interface.
class MatchIntf : public Selto::Node {
 public:
  explicit MatchIntf(ClassMapMatchOption option) : option_(option) {}

  SELTO_FIXED(option, ClassMapMatchOption);
  SELTO_MAP(intf, Selto::silent, Ovnet::IntfId, bool);
  /// The VRF in which the hardware was given each of those bindings. The members of a port-channel that moves are taken
  /// out of the VRF that it left one by one, so for a while they are bound in different VRFs.
  SELTO_MAP(intfVrfName, Selto::silent, Ovnet::IntfId, L3::VrfName);
};

/// A policy's bindings to one physical interface.
class LogicalIntf : public Selto::Node {
 public:
  explicit LogicalIntf(Ovnet::IntfId intf) : intf_(intf) {}

  /// The physical interface.
  SELTO_FIXED(intf, Ovnet::IntfId);
  SELTO_OWNED_MAP(matchIntf, Selto::silent, ClassMapMatchOption, MatchIntf);
};

/// The logical interfaces through which one match option of a policy has been requested on a physical interface.
class LogicalToActiveIntf : public Selto::Node {
 public:
  explicit LogicalToActiveIntf(Ovnet::IntfId intf) : intf_(intf) {}

  /// The physical interface.
  SELTO_FIXED(intf, Ovnet::IntfId);
  SELTO_MAP(activeIntf, Selto::silent, Ovnet::IntfId, bool);
};

class MatchOptionStatus : public Selto::Node {
 public:
  explicit MatchOptionStatus(ClassMapMatchOption matchOption) : matchOption_(matchOption) {}

  SELTO_FIXED(matchOption, ClassMapMatchOption);
  SELTO_MAP(intf, 131, IntfPair, InstalledStatus);
  /// By port-channel.
  SELTO_MAP(lagIntfForBalancedPolicing, 132, Ovnet::IntfId, InstalledStatus);
};

/// Where the hardware has one policy installed. The hardware helper owns and writes it.
class PolicyStatus : public Selto::Node {
 public:
  explicit PolicyStatus(Selto::String policyName) : policyName_(std::move(policyName)) {}
  /// Watchers hear of each option's removal.
  ~PolicyStatus() override { intfByOptionDelAll(); }

  SELTO_FIXED(policyName, Selto::String);
  SELTO_OWNED_MAP(intfByOption, 131, ClassMapMatchOption, MatchOptionStatus);
};

inline Selto::Ptr<LagToMember> lagToMemberFactory() { return Selto::make<LagToMember>(); }
inline Selto::Ptr<VrfMap> vrfMapFactory() { return Selto::make<VrfMap>(); }

}  // namespace PolicyMap

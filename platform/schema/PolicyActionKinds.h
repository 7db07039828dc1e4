#pragma once

#include <optional>

#include "platform/net/Address.h"
#include "platform/net/IntfId.h"
#include "platform/net/VrfName.h"
#include "platform/schema/Bridging.h"
#include "platform/schema/Nexthop.h"
#include "platform/schema/PolicyAction.h"
#include "platform/schema/PolicyCounters.h"
#include "platform/schema/Vxlan.h"

// The configured actions that have settings.

namespace PolicyMap {

/// The base of a kind of action. `Kind::sameSettings` compares two of that kind.
template <class Kind, ActionType type>
class ActionKind : public Action {
 public:
  ActionKind() : Action(type) {}

  bool equalTo(const Action& other) const final {
    return Action::equalTo(other) && static_cast<const Kind&>(*this).sameSettings(static_cast<const Kind&>(other));
  }
};

class CountAction : public ActionKind<CountAction, ActionType::count> {
 public:
  /// Without names, the class counts by itself.
  SELTO_VALUE(counterNameExt, Selto::silent, NamedCounterExt);

  bool sameSettings(const CountAction& other) const;
};

class PoliceAction : public ActionKind<PoliceAction, ActionType::police> {
 public:
  /// Absent or empty when the policer is the class's own.
  SELTO_VALUE(groupPolicer, Selto::silent, std::optional<Selto::String>);

  bool sameSettings(const PoliceAction& other) const;
};

class MirrorAction : public ActionKind<MirrorAction, ActionType::mirror> {
 public:
  SELTO_VALUE(sessionName, Selto::silent, Selto::String);

  bool sameSettings(const MirrorAction& other) const;
};

class SetMacAddress : public ActionKind<SetMacAddress, ActionType::setMacAddress> {
 public:
  SELTO_VALUE(macAddress, Selto::silent, Ovnet::EthAddrTuple);

  bool sameSettings(const SetMacAddress& other) const;
};

class SetIdentityTag : public ActionKind<SetIdentityTag, ActionType::setIdentityTag> {
 public:
  SELTO_VALUE(idTag, Selto::silent, Bridging::IdentityTuple);

  bool sameSettings(const SetIdentityTag& other) const;
};

class SetTtl : public ActionKind<SetTtl, ActionType::setTtl> {
 public:
  SELTO_VALUE(ttl, Selto::silent, Umo::Ttl);

  bool sameSettings(const SetTtl& other) const;
};

class SetNexthopGroup : public ActionKind<SetNexthopGroup, ActionType::setNexthopGroup> {
 public:
  SELTO_SET(nexthopGroup, Selto::silent, Selto::String);

  bool sameSettings(const SetNexthopGroup& other) const;
};

/// Forwards to some addresses or, when `intfId` is set, to whatever is discovered on that interface.
class NexthopAction : public ActionKind<NexthopAction, ActionType::setNexthop> {
 public:
  SELTO_SET(nexthop, Selto::silent, Ovnet::IpGenAddr);
  SELTO_VALUE(intfId, Selto::silent, Ovnet::IntfId);
  /// Empty when none is given.
  SELTO_VALUE(vrfName, Selto::silent, L3::VrfName);
  /// Only the forwarding agent knows their meaning. They become bits 0 to 2 of Umo::NexthopSet::flags.
  SELTO_VALUE(flag0, Selto::silent, bool);
  SELTO_VALUE(flag1, Selto::silent, bool);
  SELTO_VALUE(flag2, Selto::silent, bool);

  bool sameSettings(const NexthopAction& other) const;
};

class RedirectVxlan : public ActionKind<RedirectVxlan, ActionType::redirectVxlan> {
 public:
  SELTO_VALUE(remoteVtep, Selto::silent, Ovnet::IpGenAddr);
  SELTO_VALUE(vti, Selto::silent, Ovnet::IntfId);
  SELTO_VALUE(vni, Selto::silent, Vxlan::VniExtOrNone, Vxlan::vniNone);
  SELTO_VALUE(macAddr, Selto::silent, Ovnet::EthAddr);

  bool sameSettings(const RedirectVxlan& other) const;
};

class RedirectTunnel : public ActionKind<RedirectTunnel, ActionType::redirectTunnel> {
 public:
  SELTO_VALUE(tunnelIntf, Selto::silent, Ovnet::IntfId);

  bool sameSettings(const RedirectTunnel& other) const;
};

class SetAggGroup : public ActionKind<SetAggGroup, ActionType::setAggregationGroup> {
 public:
  SELTO_SET(aggGroup, Selto::silent, Selto::String);
  SELTO_SET(aggIntf, Selto::silent, Ovnet::IntfId);

  bool sameSettings(const SetAggGroup& other) const;
};

class NamedActionSet : public Selto::Node {
 public:
  explicit NamedActionSet(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  /// The writer sets it to TapAgg::actionSetGroupName.
  SELTO_VALUE(internalGroupName, Selto::silent, Selto::String);
  /// May be null.
  SELTO_VALUE(destination, Selto::silent, Selto::Ptr<const SetAggGroup>);
};

class ActionSet : public ActionKind<ActionSet, ActionType::actionSet> {
 public:
  SELTO_OWNED_MAP(namedActionSet, Selto::silent, Selto::String, NamedActionSet);
  /// The sets that this version adds, changes or removes.
  SELTO_SET(updatedActionSet, Selto::silent, Selto::String);

  bool sameSettings(const ActionSet& other) const;
};

}  // namespace PolicyMap

/*
 * Decides whether two actions of one kind have equal settings. ActionKind::equalTo calls these
 * functions only after Action::equalTo has matched both the action type and the dynamic class,
 * which is what makes its downcast of the other action valid. Each function lists its settings by
 * hand, so a setting added to a kind must be added here too, or actions that differ only in it
 * compare as equal.
 */
#include "platform/schema/PolicyActionKinds.h"

#include <algorithm>

namespace PolicyMap {

bool CountAction::sameSettings(const CountAction& other) const { return counterNameExt() == other.counterNameExt(); }

bool PoliceAction::sameSettings(const PoliceAction& other) const { return groupPolicer() == other.groupPolicer(); }

bool MirrorAction::sameSettings(const MirrorAction& other) const { return sessionName() == other.sessionName(); }

bool SetMacAddress::sameSettings(const SetMacAddress& other) const { return macAddress() == other.macAddress(); }

bool SetIdentityTag::sameSettings(const SetIdentityTag& other) const { return idTag() == other.idTag(); }

bool SetTtl::sameSettings(const SetTtl& other) const { return ttl() == other.ttl(); }

bool SetNexthopGroup::sameSettings(const SetNexthopGroup& other) const {
  return nexthopGroup().entries() == other.nexthopGroup().entries();
}

bool NexthopAction::sameSettings(const NexthopAction& other) const {
  return nexthop().entries() == other.nexthop().entries() && intfId() == other.intfId() &&
         vrfName() == other.vrfName() && flag0() == other.flag0() && flag1() == other.flag1() &&
         flag2() == other.flag2();
}

bool RedirectVxlan::sameSettings(const RedirectVxlan& other) const {
  return remoteVtep() == other.remoteVtep() && vti() == other.vti() && vni() == other.vni() &&
         macAddr() == other.macAddr();
}

bool RedirectTunnel::sameSettings(const RedirectTunnel& other) const { return tunnelIntf() == other.tunnelIntf(); }

bool SetAggGroup::sameSettings(const SetAggGroup& other) const {
  return aggGroup().entries() == other.aggGroup().entries() && aggIntf().entries() == other.aggIntf().entries();
}

// The names in updatedActionSet count as a setting, so two actions with identical named sets still
// differ if their updated names differ.
bool ActionSet::sameSettings(const ActionSet& other) const {
  const auto sameSet = [](const auto& mine, const auto& theirs) {
    const NamedActionSet& a = *mine.second;
    const NamedActionSet& b = *theirs.second;
    // Two destinations that are both present compare by value. Otherwise the pointers are
    // compared, which gives true only when both are null: null against a group is a difference.
    return a.name() == b.name() && a.internalGroupName() == b.internalGroupName() &&
           (a.destination() && b.destination() ? a.destination()->equalTo(*b.destination())
                                               : a.destination() == b.destination());
  };
  return updatedActionSet().entries() == other.updatedActionSet().entries() &&
         std::ranges::equal(namedActionSet().entries(), other.namedActionSet().entries(), sameSet);
}

}  // namespace PolicyMap

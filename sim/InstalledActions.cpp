/*
 * Copies a class's actions into the value that an installed rule carries, and renders that value
 * as text. A copy is made whole for a new rule, or refreshed later for one VRF; both ways share
 * the step that replaces what does not depend on a VRF. Since it is a copy, a later change of the
 * class's action collection shows only after an update. Traffic lookup reads the forwarding action
 * by VRF, and the text is built from the same fields.
 */
#include "sim/InstalledActions.h"

#include <fmt/ranges.h>

#include "platform/schema/Mirroring.h"
#include "platform/schema/PolicyActionKinds.h"
#include "varediz/types/ClassMapSmCommonData.h"

namespace Sim {
namespace {

using namespace PolicyMap;

/// Some words, with blanks between them. Empty ones are left out.
class Words {
 public:
  // Formats the values in argument order and returns the object, so calls can be chained.
  template <class... Values>
  Words& add(const Values&... values) {
    (append(fmt::format("{}", values)), ...);
    return *this;
  }
  template <class Collection>
  Words& addAll(const Collection& collection) {
    for (const auto& value : collection) add(value);
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  // A blank goes in only between two words that are not empty: "a", "", "b" gives "a b".
  void append(const std::string& word) { text_ += text_.empty() || word.empty() ? word : " " + word; }

  std::string text_;
};

// Each line adds words only if the action is of that kind. An action of none of these kinds gives
// empty text, and describe then prints its type without brackets.
Words settingsOf(const Selto::Ptr<const Action>& action) {
  Words words;
  if (const auto count = action.as<CountAction>()) words.addAll(count->counterNameExt().counterName);
  // A policer without a group gives an empty word, which leaves no stray blank.
  if (const auto police = action.as<PoliceAction>()) words.add(police->groupPolicer().value_or(""));
  if (const auto mirror = action.as<MirrorAction>()) words.add(mirror->sessionName());
  if (const auto mac = action.as<SetMacAddress>()) words.add(mac->macAddress().destination, mac->macAddress().source);
  if (const auto tag = action.as<SetIdentityTag>()) words.add(tag->idTag().outerVid, tag->idTag().innerVid);
  if (const auto ttl = action.as<SetTtl>()) words.add(ttl->ttl());
  if (const auto group = action.as<SetNexthopGroup>()) words.addAll(group->nexthopGroup());
  if (const auto hop = action.as<NexthopAction>()) words.addAll(hop->nexthop()).add(hop->intfId(), hop->vrfName());
  if (const auto vxlan = action.as<RedirectVxlan>()) words.add(vxlan->remoteVtep(), vxlan->vti());
  if (const auto tunnel = action.as<RedirectTunnel>()) words.add(tunnel->tunnelIntf());
  if (const auto tap = action.as<SetAggGroup>()) words.addAll(tap->aggGroup()).addAll(tap->aggIntf());
  if (const auto sets = action.as<ActionSet>()) words.addAll(sets->namedActionSet().keys());
  return words;
}

std::string describeForwarding(const L3::VrfName& vrf, const Umo::PbrAction& action) {
  Words words;
  words.add(vrf + ":", action.actionType());
  // An index or TTL that tests false is left out, so an action with neither shows only its VRF and
  // type.
  if (action.value().nexthopIndex) words.add(action.value().nexthopIndex);
  if (action.value().ttl) words.add("ttl", action.value().ttl);
  return words.text();
}

}  // namespace

InstalledActions InstalledActions::of(const ClassMapSmCommonData& classData, const Mirroring::Config* sessions) {
  InstalledActions actions;
  actions.copyClassWide(classData, sessions);
  // Takes the forwarding actions of all VRFs at once, where update replaces just one.
  actions.pbr.insert(classData.pbrAction().entries().begin(), classData.pbrAction().entries().end());
  return actions;
}

void InstalledActions::update(const ClassMapSmCommonData& classData, const L3::VrfName& vrf,
                              const Mirroring::Config* sessions) {
  copyClassWide(classData, sessions);
  // The erase must come first: emplace leaves an existing key alone, so the old action would
  // survive. If the class no longer forwards in this VRF, the entry stays gone and pbrIn returns
  // null.
  pbr.erase(vrf);
  if (const auto action = classData.pbrAction(vrf)) pbr.emplace(vrf, action);
}

void InstalledActions::copyClassWide(const ClassMapSmCommonData& classData, const Mirroring::Config* sessions) {
  // Must precede the rest, because has() reads this map and would otherwise answer from the
  // previous actions.
  configured = classData.action().entries();
  // The has() test guards at(), which throws when the type is absent.
  const auto mirror = has(ActionType::mirror) ? configured.at(ActionType::mirror).as<MirrorAction>() : nullptr;
  const auto session = sessions && mirror ? sessions->session(mirror->sessionName()) : nullptr;
  // Falls back to 0 without a mirror action, without a session of that name, or when no sessions
  // are passed. An update that omits them therefore clears an identifier set earlier.
  mirrorSessionId = session ? session->sessionId() : 0;
  // The class keeps the answers of a redirect that has gone, but forwards by a redirect only while it has one.
  const bool toTunnel = has(ActionType::redirectTunnel);
  tunnelNexthop = toTunnel ? classData.redirectTunnelNexthopIndex() : Umo::NexthopIndex();
  tunnelEncapId = toTunnel ? classData.redirectTunnelEncapId() : PolicyVpn::noEncapId;
  // Without the redirect the index returns to its default, which also wipes what an earlier copy
  // had set.
  vxlanNexthop = has(ActionType::redirectVxlan) ? classData.redirectVxlanNexthopIndex() : Umo::NexthopIndex();
}

Selto::Ptr<const Umo::PbrAction> InstalledActions::pbrIn(const L3::VrfName& vrf) const {
  const auto found = pbr.find(vrf);
  return found == pbr.end() ? nullptr : found->second;
}

Selto::String InstalledActions::describe(const std::set<L3::VrfName>& vrfs) const {
  std::vector<std::string> parts;
  for (const auto& [type, action] : configured) {
    Words words = settingsOf(action);
    // The identifier comes from the rule's copy, not from the action, so settingsOf cannot add it.
    if (type == ActionType::mirror && mirrorSessionId) words.add(mirrorSessionId);
    const std::string& settings = words.text();
    parts.push_back(settings.empty() ? fmt::format("{}", type) : fmt::format("{}({})", type, settings));
  }
  for (const L3::VrfName& vrf : vrfs) {
    // A VRF for which the rule has no forwarding action is passed over in silence.
    if (const auto action = pbrIn(vrf)) parts.push_back(describeForwarding(vrf, *action));
  }
  if (tunnelNexthop) parts.push_back(fmt::format("tunnel {}", tunnelNexthop));
  if (vxlanNexthop) parts.push_back(fmt::format("vtep {}", vxlanNexthop));
  return Selto::format("{}", fmt::join(parts, ", "));
}

}  // namespace Sim

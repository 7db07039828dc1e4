// What the hardware and the status show, and the filters that leave out of a dump what depends on history.

#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "tests/system/World.h"

namespace Soak {

/// The installed status of each policy on each interface and port-channel member, "p on Ethernet1 ipv4: installed",
/// and the public status of each interface and VRF, "p on Ethernet1 public ipv4: installed", "p in red public ipv4:
/// ...".
std::string installedText(const Agent& agent);
/// The installed status of each policy on each interface, the public status, and the status of each of its classes: its
/// state, its actions, its forwarding, the nexthops that it resolved and its VTEP in each VRF, and its match options
/// with their lists and the rule entries of those, without the counts.
std::string statusText(const Agent& agent);
/// The aggregation groups that the actions keep for the tap-aggregation agent, one line each.
std::string tapAggText(const Agent& agent);
/// `tapAggText` without the groups of the policies that `policies` names.
std::string withoutGroupsOf(const std::string& tapAggText, const std::set<std::string>& policies);

/// Where a fallback runs beside a primary that exists depends on history: the review of an interface binds it while
/// its primary is rewritten, and the review ends only "if the reason type is 1 (access list), 2 (class map) or 3
/// (policy) and the outcome is success". A primary that fails on its first programming, as in a fresh agent, never
/// brings it in. So on the interfaces where the soaked agent has the review open and the primary exists, the
/// comparison leaves out the fallbacks bound where they are not the primary too, the tables that only they hold, and
/// the forwarding that a table's rules keep for the VRFs that only they bring; the traffic check and the final
/// emptiness cover them. Where the primary does not exist, the fallback does not wait on history: "A fallback policy
/// stands in for the primary one: it applies to an interface only while no primary policy is configured for it that
/// exists in the policy-map type configuration", and the review binds it "when a fallback policy is configured and no
/// primary policy exists for the interface". There, as where no review is open, the comparison shows the fallback.
/// `leftOutTables`, when given, receives the tables that are left out, as "p ipv4".
std::string withoutFallbacks(const std::string& text, const World& world,
                             std::set<std::string>* leftOutTables = nullptr);

/// The status dump without the rule entries that depend on where a fallback ran, of two switches whose hardware dumps
/// are given. A rule gets its entry as its class's counters are read, and only from counts: "If C equals the all-zero
/// record, go to the next rule: nothing is stored, written or added." The counters are read once each rule in effect
/// has counted, so a rule has an entry where a table that holds it is in effect. Where a table that `withoutFallbacks`
/// leaves out holds a list's rules, and only one of the two switches has a table in effect that holds them, the
/// entries of that list are left out.
std::string withoutRuleEntriesHeldByFallbacks(const std::string& statusText, const std::string& hardwareDump,
                                              const std::string& otherHardwareDump, const World& world);

/// The status without the class actions' lines of the ingress VRFs that `vrfs` gives for each policy.
std::string withoutActionStatusOfVrfs(const std::string& statusText,
                                      const std::map<std::string, std::set<std::string>>& vrfs);

/// The hardware dump without the tables that `tables` names, as "p ipv4", where they are bound nowhere, and the status
/// dump without the rule entries of the lists that those tables hold. What a table bound nowhere holds, and the entries
/// that its rules count, carry no packet.
std::string withoutTablesBoundNowhere(const std::string& hardwareDump, const std::set<std::string>& tables);
std::string withoutRuleEntriesOfTables(const std::string& statusText, const std::set<std::string>& tables);

/// One line of `installedText`: the policy, the interface (a member as "Ethernet1 of Port-Channel1"), or the VRF, the
/// option, and the status, as "failed: busy".
struct StatusLine {
  std::string policy;
  std::string intf;
  std::string vrf;
  std::string option;
  std::string status;
};
/// The dump without the lines that `leftOut` names.
std::string withoutStatuses(const std::string& installedText, const std::function<bool(const StatusLine&)>& leftOut);

/// A class's actions reach its rules when it is programmed and when one of its action state machines asks for them
/// again. Count asks for nothing: "the count kind never kicks its class ...: counting needs no reprogramming of the
/// class's actions". And "The class-map state machine creates the mirror kind only when the global shared state has a
/// mirror change-notification registry", which an agent has only where `mirroring` is set up. What the rules show of
/// these depends on the last change that did ask, so count, and mirror where it is not set up, are left out.
/// A class whose forwarding action goes tells the rules of each VRF that it forwarded in "no action": on clean-up, with
/// the policy active, its state machine calls "`setPbrForwardingAction` of the ingress VRF, the class data's
/// `pbrNoAction`", and that entry stays with the class, where a class that never forwarded has none. The two forward
/// alike, so on the rules of a class that sets no nexthop the "no action" entries are left out too.
std::string withoutUntrackedActions(const std::string& text, bool mirroring);

/// The VRFs of each policy's VRF map, by policy name.
std::map<std::string, std::set<std::string>> vrfMapsOf(const Agent& agent);
/// What the rules of a policy show of its VRFs' forwarding depends on history where a table is bound in a VRF outside
/// the policy's map, as where an interface is bound by configuration in a VRF whose routing is off, or with no IP
/// status: such a VRF enters no map ("A VRF so found enters the new map when `allowedInVrfMap(vrf)` is true or the
/// global `allowL2Intf` is set"), but the interface's requests carry it. A VRF that leaves the map takes its forwarding
/// actions with it, and the clean-up of each leaves the class "no action" there: "`setPbrForwardingAction` of the
/// ingress VRF, the class data's `pbrNoAction`", or with the policy inactive "`pbrActionIs` of the ingress VRF and the
/// class data's `pbrNoAction`". Nothing removes that entry, where a class that never forwarded in the VRF has none, and
/// both agents forward nothing there. So the "no action" of a VRF outside the map is left out.
/// `vrfMaps` gives each policy's map.
std::string withoutActionsOutsideVrfMaps(const std::string& text,
                                         const std::map<std::string, std::set<std::string>>& vrfMaps);

/// The dump without the actions of rules that `leftOut` names.
std::string withoutActions(const std::string& text, const std::function<bool(const std::string&)>& leftOut);

/// A redirect to VXLAN publishes the VTEP that it resolved to, in the class's status for its VRF. When it is set up it
/// publishes one only where the answer is there already ("Otherwise nothing more: the index arrives later"), but when
/// the answer goes it publishes the invalid index: "this is done for the invalid index too, when the response went
/// away". So a class whose VTEP went unreachable shows "vtep in red: none" where a fresh agent shows no entry; both
/// forward nowhere, and these entries are left out.
std::string withoutUnresolvedVteps(const std::string& text);

/// A forwarding action that goes leaves its class with no action in each VRF where it was (its clean-up calls
/// "`setPbrForwardingAction` of the ingress VRF, the class data's `pbrNoAction`"), which forwards as no action at all
/// does. A fresh agent has none, so these are left out.
std::string withoutNoActions(const std::string& text);

/// A named action set without a destination sends nowhere. Its state machine "asks the class-map state machine to
/// reprogram the class's actions ... only when something changed", and a set that has no destination and gets none
/// changes nothing: "If changed is false, return: the class's actions are not reprogrammed." So whether the rules name
/// such a set depends on the last change that did ask. The names of the sets that have no destination in the final
/// configuration are left out, and an action set left with no name is left out as a whole.
std::string withoutIdleActionSets(const std::string& text, const World& world);

/// The nexthop group that the class of the policy sets in the final configuration, as "g1", or "" where it sets none.
std::string configuredGroupOf(const World& world, const std::string& policyName, const std::string& className);
/// The dump without the nexthop-group actions of rules that set the group that their class is configured with.
std::string withoutConfiguredGroups(const std::string& text, const World& world);

/// A TTL takes effect through a resolved routing action, and only there does its state machine ask for the rules to be
/// written again: "`setPbrTtlAction` for a VRF without a resolved forwarding action only updates `ttlActionValue`; for
/// a VRF whose action is a drop or no action it does the same". On a rule with no routing action it forwards nothing,
/// and what the rule shows of it depends on the last change that did ask, so it is left out there. Where the routing
/// actions are left out too, so are the TTLs.
std::string withoutIdleTtls(const std::string& text);

}  // namespace Soak

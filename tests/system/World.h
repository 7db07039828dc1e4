// The final configuration of a soak run, as plain values, and how it is given to an agent.

#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/schema/Classification.h"
#include "sim/Agent.h"

namespace Soak {

using namespace Sim;

/// What the forwarding and tunnel agents know, drawn only by the forwarding run.
struct Fabric {
  std::map<std::pair<L3::VrfName, Ovnet::IpGenAddr>, ForwardingAgent::Route> routes;
  std::map<Selto::String, Umo::NexthopIndex> groups;
  std::map<Selto::String, Umo::NexthopIndex> tunnels;
  /// Discovered on the interface that interface nexthops name.
  std::set<Ovnet::IpGenAddr> neighbours;
  std::set<Ovnet::IpGenAddr> unreachableVteps;
};

/// What the helper says that it can do, where that changes what a rule means or whether it is taken. The other
/// capabilities that a run draws change how the switch is programmed, and not what it ends up holding.
struct RuleCapabilities {
  bool denyRules = true;
  bool ttl = true;
  bool onlyTtlEq = false;
  bool ecn = false;
  bool vlan = true;
  bool vni = true;
  bool tcpFlag = true;
};

/// The final configuration: what a fresh agent is given.
struct World {
  std::map<Selto::String, Rules> acls;
  /// Each class map matches IPv4 through these lists, in order.
  std::map<Selto::String, std::vector<Selto::String>> classMaps;
  std::map<Selto::String, Policy> policies;
  std::map<Selto::String, Binding> bindings;
  /// Member to port-channel.
  std::map<Selto::String, Selto::String> lags;
  /// Interface to VRF.
  std::map<Selto::String, Selto::String> routed;
  bool redRouting = true;
  Fabric fabric;

  /// What a class map matches besides its lists: MPLS, and the field sets that narrow its IPv4 rules.
  struct ClassMapExtras {
    bool mpls = false;
    std::vector<Selto::String> sourceSets;
    std::vector<Selto::String> destinationSets;
    std::vector<Selto::String> dportSets;

    bool filtered() const { return !sourceSets.empty() || !destinationSets.empty() || !dportSets.empty(); }
  };
  std::map<Selto::String, ClassMapExtras> classMapExtras;
  std::map<Selto::String, std::vector<Ovnet::IpGenPrefix>> prefixSets;
  std::map<Selto::String, std::vector<Classification::NumericalRange>> portSets;
  /// What mirror actions and group policers name, where the agent follows them.
  std::map<Selto::String, uint32_t> mirrorSessions;
  std::map<Selto::String, uint64_t> policerProfiles;
  /// Policer to its profile.
  std::map<Selto::String, Selto::String> groupPolicers;
  /// The agent's options: MAC lists are served, in tables of their own or else in the IP tables.
  bool allowMacAcl = false;
  bool matchMacInIpDb = false;

  bool servesMac() const { return allowMacAcl || matchMacInIpDb; }
  RuleCapabilities capabilities;

  /// Not configuration: the interfaces on which the soaked agent has the review of the fallback open at the end, where
  /// the fallback's binding depends on history.
  std::set<Selto::String> reviewed;
};

const std::vector<Selto::String> aclNames = {"a", "b", "c", "d"};
const std::vector<Selto::String> classMapNames = {"c1", "c2", "c3"};
const std::vector<Selto::String> inlineClassNames = {"i1", "i2"};
const std::vector<Selto::String> policyNames = {"p", "q", "r"};
const std::vector<Selto::String> allIntfs = {"Ethernet1", "Ethernet2", "Ethernet3", "Port-Channel1"};
const std::vector<Selto::String> lagMembers = {"Ethernet1", "Ethernet2"};
/// Drawn only for policy-based routing, where lists and inline classes may also match IPv6.
const std::vector<Selto::String> ipv6AclNames = {"v6a", "v6b"};

/// Drawn only by the runs of every kind of match.
const std::vector<Selto::String> macAclNames = {"ma", "mb"};
const std::vector<Selto::String> prefixSetNames = {"fa", "fb"};
const std::vector<Selto::String> portSetNames = {"pa", "pb"};
/// What the QoS and match runs' actions name. Their sessions, profiles and policers are drawn where the agent follows
/// them.
const std::vector<Selto::String> mirrorSessionNames = {"m1", "m2"};
const std::vector<Selto::String> groupPolicerNames = {"gp1", "gp2"};
const std::vector<Selto::String> policerProfileNames = {"gold", "silver"};

bool isIpv6Acl(const Selto::String& name);
bool isMacAcl(const Selto::String& name);
Acl::AclType aclTypeOf(const Selto::String& name);

/// The class map of these lists: one match for each family that they have.
Matches classMapMatches(const std::vector<Selto::String>& acls);
/// The same with the other matches of the class map: MAC lists, MPLS, and a filter on the IPv4 match.
Matches classMapMatches(const std::vector<Selto::String>& acls, const World::ClassMapExtras& extras);

/// A field set is written as its writer does: a complete new version, swapped in.
template <class Set, class Members>
void fillFieldSet(const Selto::Ptr<Set>& set, const Members& members) {
  const auto version = Selto::make<typename Set::SubConfig>();
  for (const auto& member : members) version->memberIs(member);
  set->currCfgIs(version);
}

void setAclOf(Database& db, const Selto::String& name, const Rules& rules);

/// The nexthops that PBR classes draw, and the routes that resolve them, in every run.
const std::vector<std::pair<Ovnet::IpGenAddr, Selto::String>> nexthops = {
    {"10.9.0.1", "default"}, {"10.9.0.2", "default"}, {"10.9.0.1", "red"}, {"2001:db8:9::1", "default"}};

uint64_t routeIndexOf(size_t nexthop);
void setRoutes(ForwardingAgent& forwarding);

/// Drawn only by the forwarding run.
const std::vector<Selto::String> groupNames = {"g1", "g2"};
const std::vector<Selto::String> tunnelNames = {"Tunnel1", "Tunnel2"};
const std::vector<Ovnet::IpGenAddr> vteps = {"192.0.2.10", "192.0.2.20"};
const std::vector<Selto::String> aggGroupNames = {"t1", "t2"};
const std::vector<Selto::String> actionSetNames = {"s1", "s2"};
/// Interface nexthops forward to whatever is discovered here, through the routes of these neighbours.
const Ovnet::IntfId nexthopIntf = "Ethernet7";
const std::vector<Ovnet::IpGenAddr> neighbourAddresses = {"10.9.7.1", "10.9.7.2"};
/// Where the forwarding run routes its interfaces at the start. Its later draws move them.
const std::map<Selto::String, Selto::String> fixedVrfs = {
    {"Ethernet1", "default"}, {"Ethernet2", "default"}, {"Ethernet3", "red"}, {"Port-Channel1", "default"}};

Fabric initialFabric();
void setNeighbours(ForwardingAgent& forwarding, const std::set<Ovnet::IpGenAddr>& neighbours);
void setFabric(Agent& agent, const Fabric& fabric);
/// The mirror sessions, policer profiles and policers of the world.
void setWatchedItems(Agent& agent, const World& world);

}  // namespace Soak

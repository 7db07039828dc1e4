/*
 * Turns the plain values of a world into what the database and the agent take: lists typed by the
 * prefix of their names, class map matches, and the routes, groups, tunnels and neighbours of a
 * fabric. The matches hold only names and filters, so the lists and sets that they name are
 * written separately. setFabric and setWatchedItems go through the entries they are given, and do
 * not look for entries that an earlier call set and that are now gone.
 */
#include "tests/system/World.h"

namespace Soak {

bool isIpv6Acl(const Selto::String& name) { return name.startsWith("v6"); }
bool isMacAcl(const Selto::String& name) { return name.startsWith("m"); }
Acl::AclType aclTypeOf(const Selto::String& name) {
  return isIpv6Acl(name) ? Acl::AclType::ipv6 : isMacAcl(name) ? Acl::AclType::mac : Acl::AclType::ipv4;
}

namespace {

// Null stands for no filter, so the caller can test the pointer to learn whether the IPv4 match is
// narrowed.
Selto::Ptr<const Classification::StructuredFilter> filterOf(const World::ClassMapExtras& extras) {
  if (!extras.filtered()) return nullptr;
  const auto filter = Selto::make<Classification::StructuredFilter>();
  for (const auto& name : extras.sourceSets) filter->srcPrefixSetIs(name);
  for (const auto& name : extras.destinationSets) filter->dstPrefixSetIs(name);
  if (!extras.dportSets.empty()) {
    const auto ports = filter->protoIs({tcp, tcp})->portIs(Kesh::generateUniqueId());
    for (const auto& name : extras.dportSets) ports->dportFieldSetIs(name);
  }
  return filter;
}

}  // namespace

Matches classMapMatches(const std::vector<Selto::String>& acls, const World::ClassMapExtras& extras) {
  Match v4{Option::ipv4}, macs{Option::mac};
  for (const auto& name : acls) (isMacAcl(name) ? macs : v4).acls.push_back(name);
  v4.filter = filterOf(extras);
  Matches matches;
  // A filter is enough for an IPv4 match: with only MAC lists and a source set, the result is an
  // IPv4 match without lists, then the MAC match.
  if (!v4.acls.empty() || v4.filter) matches.push_back(std::move(v4));
  if (!macs.acls.empty()) matches.push_back(std::move(macs));
  if (extras.mpls) matches.push_back(mpls());
  return matches;
}

Matches classMapMatches(const std::vector<Selto::String>& acls) {
  Match v4{Option::ipv4}, v6{Option::ipv6};
  for (const auto& name : acls) (isIpv6Acl(name) ? v6 : v4).acls.push_back(name);
  Matches matches;
  for (Match* match : {&v4, &v6}) {
    if (!match->acls.empty()) matches.push_back(std::move(*match));
  }
  return matches;
}

void setAclOf(Database& db, const Selto::String& name, const Rules& rules) { db.setAcl(name, rules, aclTypeOf(name)); }

// The four nexthops get 7 to 10, apart from the 11, 12, 31, 32, 41 and 42 that initialFabric hands
// out, so an index tells which entry it came from.
uint64_t routeIndexOf(size_t nexthop) { return 7 + nexthop; }

void setRoutes(ForwardingAgent& forwarding) {
  for (size_t i = 0; i < nexthops.size(); ++i) {
    const auto& [address, vrf] = nexthops[i];
    forwarding.setRoute(address, {routeIndexOf(i)}, L3::VrfName(vrf));
  }
}

Fabric initialFabric() {
  Fabric fabric;
  for (size_t i = 0; i < nexthops.size(); ++i) {
    fabric.routes[{L3::VrfName(nexthops[i].second), nexthops[i].first}] = {routeIndexOf(i)};
  }
  for (size_t i = 0; i < neighbourAddresses.size(); ++i) {
    fabric.routes[{L3::defaultVrf(), neighbourAddresses[i]}] = {41 + i, nexthopIntf};
  }
  fabric.groups = {{"g1", {31}}, {"g2", {32}}};
  fabric.tunnels = {{"Tunnel1", {11}}, {"Tunnel2", {12}}};
  // Both neighbours have routes, but only the first starts out discovered.
  fabric.neighbours = {neighbourAddresses[0]};
  return fabric;
}

void setNeighbours(ForwardingAgent& forwarding, const std::set<Ovnet::IpGenAddr>& neighbours) {
  if (neighbours.empty()) return forwarding.withdrawNeighbours(nexthopIntf);
  forwarding.setNeighbours(nexthopIntf, neighbours);
}

void setFabric(Agent& agent, const Fabric& fabric) {
  for (const auto& [key, route] : fabric.routes) agent.forwarding.setRoute(key.second, route, key.first);
  for (const auto& [name, index] : fabric.groups) agent.forwarding.setGroup(name, index);
  for (const auto& [name, index] : fabric.tunnels) agent.forwarding.setTunnel(Ovnet::IntfId(name), index);
  setNeighbours(agent.forwarding, fabric.neighbours);
  // Each VTEP is told either way, so one that left the unreachable set becomes reachable again.
  for (const auto& vtep : vteps) agent.tunnels.setReachable(vtep, !fabric.unreachableVteps.contains(vtep));
}

void setWatchedItems(Agent& agent, const World& world) {
  for (const auto& [name, id] : world.mirrorSessions) agent.setMirrorSession(name, id);
  for (const auto& [name, rate] : world.policerProfiles) agent.setPolicerProfile(name, rate);
  for (const auto& [name, profile] : world.groupPolicers) agent.setPolicer(name, profile);
}

}  // namespace Soak

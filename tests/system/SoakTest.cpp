// A soak test: one agent lives through a long random series of changes, with faults injected all along, and must then
// agree with a plain reading of its configuration and with a fresh agent that was given only the final configuration.
//
// Values come from small sets, so that names, rules and interfaces collide. Each seed gives one run, and a failing run
// prints its seed and its changes. Replay one with SOAK_FIRST=<seed> SOAK_SEEDS=1.
//
// The environment chooses the runs: SOAK_FIRST (1) and SOAK_SEEDS (4) the seeds, SOAK_CHANGES (200) the length of each,
// SOAK_SHARD of SOAK_SHARDS the share of the seeds that this process takes, SOAK_MAX_FAILURES (3) the failed runs after
// which it stops, and SOAK_VERBOSE prints the bindings after each change, the hardware calls and the final tables.

#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <regex>
#include <sstream>

#include "platform/schema/Classification.h"
#include "platform/schema/EgressRedirect.h"
#include "platform/schema/Lag.h"
#include "sim/Agent.h"
#include "sim/Hardware.h"
#include "varediz/actions/PbrFwdActionSmBase.h"
#include "varediz/notify/AclChangeNotificationRegistry.h"
#include "varediz/notify/FieldSetChangeNotificationRegistry.h"
#include "varediz/servicepolicy/UpdateQueue.h"
#include "varediz/types/PolicyMapGlobalData.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

using namespace Sim;
using Ovnet::IntfId;
using PolicyMap::ActionType;

// What the run is told, as plain values.

/// What the forwarding and tunnel agents know, drawn only by the forwarding run.
struct Fabric {
  std::map<std::pair<L3::VrfName, Ovnet::IpGenAddr>, ForwardingAgent::Route> routes;
  std::map<Selto::String, Umo::NexthopIndex> groups;
  std::map<Selto::String, Umo::NexthopIndex> tunnels;
  /// Discovered on the interface that interface nexthops name.
  std::set<Ovnet::IpGenAddr> neighbours;
  std::set<Ovnet::IpGenAddr> unreachableVteps;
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
  /// The agent's options: MAC lists are served, in tables of their own or else in the IP tables.
  bool allowMacAcl = false;
  bool matchMacInIpDb = false;

  bool servesMac() const { return allowMacAcl || matchMacInIpDb; }
};

const std::vector<Selto::String> aclNames = {"a", "b", "c", "d"};
const std::vector<Selto::String> classMapNames = {"c1", "c2", "c3"};
const std::vector<Selto::String> inlineClassNames = {"i1", "i2"};
const std::vector<Selto::String> policyNames = {"p", "q", "r"};
const std::vector<Selto::String> physicalIntfs = {"Ethernet1", "Ethernet2", "Ethernet3"};
const std::vector<Selto::String> allIntfs = {"Ethernet1", "Ethernet2", "Ethernet3", "Port-Channel1"};
const std::vector<Selto::String> lagMembers = {"Ethernet1", "Ethernet2"};
/// Drawn only for policy-based routing, where lists and inline classes may also match IPv6.
const std::vector<Selto::String> ipv6AclNames = {"v6a", "v6b"};

/// Drawn only by the runs of every kind of match.
const std::vector<Selto::String> macAclNames = {"ma", "mb"};
const std::vector<Selto::String> prefixSetNames = {"fa", "fb"};
const std::vector<Selto::String> portSetNames = {"pa", "pb"};

bool isIpv6Acl(const Selto::String& name) { return name.startsWith("v6"); }
bool isMacAcl(const Selto::String& name) { return name.startsWith("m"); }
Acl::AclType aclTypeOf(const Selto::String& name) {
  return isIpv6Acl(name) ? Acl::AclType::ipv6 : isMacAcl(name) ? Acl::AclType::mac : Acl::AclType::ipv4;
}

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

/// The same with the other matches of the class map: MAC lists, MPLS, and a filter on the IPv4 match.
Matches classMapMatches(const std::vector<Selto::String>& acls, const World::ClassMapExtras& extras) {
  Match v4{Option::ipv4}, macs{Option::mac};
  for (const auto& name : acls) (isMacAcl(name) ? macs : v4).acls.push_back(name);
  v4.filter = filterOf(extras);
  Matches matches;
  if (!v4.acls.empty() || v4.filter) matches.push_back(std::move(v4));
  if (!macs.acls.empty()) matches.push_back(std::move(macs));
  if (extras.mpls) matches.push_back(mpls());
  return matches;
}

/// A field set is written as its writer does: a complete new version, swapped in.
template <class Set, class Members>
void fillFieldSet(const Selto::Ptr<Set>& set, const Members& members) {
  const auto version = Selto::make<typename Set::SubConfig>();
  for (const auto& member : members) version->memberIs(member);
  set->currCfgIs(version);
}

/// The class map of these lists: one match for each family that they have.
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

/// The nexthops that PBR classes draw, and the routes that resolve them, in every run.
const std::vector<std::pair<Ovnet::IpGenAddr, Selto::String>> nexthops = {
    {"10.9.0.1", "default"}, {"10.9.0.2", "default"}, {"10.9.0.1", "red"}, {"2001:db8:9::1", "default"}};

uint64_t routeIndexOf(size_t nexthop) { return 7 + nexthop; }

void setRoutes(ForwardingAgent& forwarding) {
  for (size_t i = 0; i < nexthops.size(); ++i) {
    const auto& [address, vrf] = nexthops[i];
    forwarding.setRoute(address, {routeIndexOf(i)}, L3::VrfName(vrf));
  }
}

/// Drawn only by the forwarding run.
const std::vector<Selto::String> groupNames = {"g1", "g2"};
const std::vector<Selto::String> tunnelNames = {"Tunnel1", "Tunnel2"};
const std::vector<Ovnet::IpGenAddr> vteps = {"192.0.2.10", "192.0.2.20"};
const std::vector<Selto::String> aggGroupNames = {"t1", "t2"};
const std::vector<Selto::String> actionSetNames = {"s1", "s2"};
/// Interface nexthops forward to whatever is discovered here, through the routes of these neighbours.
const Ovnet::IntfId nexthopIntf = "Ethernet7";
const std::vector<Ovnet::IpGenAddr> neighbourAddresses = {"10.9.7.1", "10.9.7.2"};
/// The forwarding run keeps each interface in one VRF: one that moves keeps its binding in the old VRF.
const std::map<Selto::String, Selto::String> fixedVrfs = {
    {"Ethernet1", "default"}, {"Ethernet2", "default"}, {"Ethernet3", "red"}, {"Port-Channel1", "default"}};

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
  for (const auto& vtep : vteps) agent.tunnels.setReachable(vtep, !fabric.unreachableVteps.contains(vtep));
}

/// The aggregation groups that the actions keep for the tap-aggregation agent, one line each.
std::string tapAggText(const Agent& agent) {
  std::string text;
  const auto out = std::back_inserter(text);
  const TapAgg::PmapGroupConfig& config = *agent.tapAggGroups;
  for (const auto& [name, group] : config.tapAggInternalGroupToIdMap()) {
    fmt::format_to(out, "{}: {} {}\n", name, fmt::join(group->aggGroup().keys(), " "),
                   fmt::join(group->aggIntf().keys(), " "));
  }
  for (const auto& [name, links] : config.tapAggInternalGroupToActionSetIdMap()) {
    fmt::format_to(out, "{} links {}\n", name, fmt::join(links->tapAggInternalGroupToIdMap().keys(), " "));
  }
  for (const auto& [name, group] : config.tapAggInternalNexthopGroupMap()) {
    fmt::format_to(out, "{} via {}\n", name, fmt::join(group->nexthopGroup().keys(), " "));
  }
  for (const auto& [key, entry] : agent.egressRedirects->groupNameToIntfIdMap()) {
    fmt::format_to(out, "{} redirects {}\n", key.className, fmt::join(entry->redirectIntfList().keys(), " "));
  }
  return text;
}

// The plain reading of the configuration, written apart from the library and the hardware.

bool portMatches(const Acl::PortSpec& spec, uint16_t port) {
  const auto& ports = spec.ports;
  switch (spec.oper) {
    case Acl::PortOper::any:
      return true;
    case Acl::PortOper::eq:
      return std::find(ports.begin(), ports.end(), port) != ports.end();
    case Acl::PortOper::neq:
      return std::find(ports.begin(), ports.end(), port) == ports.end();
    case Acl::PortOper::lt:
      return port < ports.at(0);
    case Acl::PortOper::gt:
      return port > ports.at(0);
    case Acl::PortOper::range:
      return ports.at(0) <= port && port <= ports.at(1);
  }
  return false;
}

bool ruleMatches(const Rule& rule, const Packet& packet) {
  const Acl::IpFilterBase& filter = rule.ip;
  if (filter.source && !filter.source.contains(packet.source)) return false;
  if (filter.destination && !filter.destination.contains(packet.destination)) return false;
  if (filter.proto == Acl::IpProto::any) return true;
  if (filter.proto != packet.proto) return false;
  if (filter.proto != tcp && filter.proto != udp) return true;
  return portMatches(filter.sport, packet.sport) && portMatches(filter.dport, packet.dport);
}

bool macRuleMatches(const Rule& rule, const Packet& packet) {
  const Acl::MacFilter& filter = rule.mac;
  return (!filter.source || *filter.source == packet.sourceMac) &&
         (!filter.destination || *filter.destination == packet.destinationMac) &&
         (!filter.etherType || *filter.etherType == packet.effectiveEtherType()) &&
         (!filter.vlan || filter.vlan == packet.vlan);
}

/// Whether the packet lies in the field sets that the class map names, as they are now. An absent set holds nothing.
bool inFieldSets(const World& world, const World::ClassMapExtras& extras, const Packet& packet) {
  const auto inPrefixes = [&](const std::vector<Selto::String>& names, const Ovnet::IpGenAddr& address) {
    if (names.empty()) return true;
    for (const auto& name : names) {
      const auto set = world.prefixSets.find(name);
      if (set == world.prefixSets.end()) continue;
      for (const auto& prefix : set->second) {
        if (prefix.contains(address)) return true;
      }
    }
    return false;
  };
  const auto inPorts = [&](const std::vector<Selto::String>& names, uint16_t port) {
    if (names.empty()) return true;
    if (packet.proto != tcp) return false;
    for (const auto& name : names) {
      const auto set = world.portSets.find(name);
      if (set == world.portSets.end()) continue;
      for (const auto& range : set->second) {
        if (range.rangeStart <= port && port <= range.rangeEnd) return true;
      }
    }
    return false;
  };
  return inPrefixes(extras.sourceSets, packet.source) && inPrefixes(extras.destinationSets, packet.destination) &&
         inPorts(extras.dportSets, packet.dport);
}

/// The class of the policy that takes the packet: the first, by priority, whose lists permit it before they deny it.
/// An IP packet meets the lists of its family and then, in a table of their own, the MAC lists; where MAC lists stand
/// in the IP tables, each class's MAC lists come just before its IP lists, and there is no MAC table. An MPLS packet
/// meets the first class that matches MPLS, and then the MAC table; any other packet only the MAC table.
/// `table`, if given, learns which table takes the packet.
std::optional<Selto::String> expectedClass(const World& world, const Policy& policy, const Packet& packet,
                                           PolicyMap::ClassMapMatchOption* table = nullptr) {
  std::vector<std::pair<PolicyMap::ClassPriority, const Class*>> byPriority;
  for (PolicyMap::ClassPriority priority = 0; const Class& listed : policy.classes) {
    priority = listed.priority ? listed.priority : priority + 10;
    byPriority.emplace_back(priority, &listed);
  }
  std::ranges::sort(byPriority, {}, [](const auto& entry) { return entry.first; });

  const uint16_t etherType = packet.effectiveEtherType();
  const bool ipv6 = etherType == Packet::ipv6EtherType;
  const bool ip = ipv6 || etherType == Packet::ipv4EtherType;
  const World::ClassMapExtras none;
  const auto extrasOf = [&](const Class& listed) -> const World::ClassMapExtras& {
    const auto extras = world.classMapExtras.find(listed.name);
    return listed.matches.empty() && extras != world.classMapExtras.end() ? extras->second : none;
  };
  /// The lists of the class that the packet meets in one table, each with whether it holds MAC rules.
  const auto listsOf = [&](const Class& listed, bool mac) {
    std::vector<std::pair<const Rules*, bool>> lists;
    const PolicyMap::ClassMapMatchOption option = mac ? Option::mac : ipv6 ? Option::ipv6 : Option::ipv4;
    if (!listed.matches.empty()) {
      if (listed.matches.front().option == option) lists.emplace_back(&listed.matches.front().rules, mac);
    } else if (const auto classMap = world.classMaps.find(listed.name); classMap != world.classMaps.end()) {
      for (const auto& name : classMap->second) {
        if (mac ? !isMacAcl(name) : isMacAcl(name) || isIpv6Acl(name) != ipv6) continue;
        if (const auto acl = world.acls.find(name); acl != world.acls.end()) lists.emplace_back(&acl->second, mac);
      }
    }
    return lists;
  };
  const auto permits = [&](const Class& listed, const std::vector<std::pair<const Rules*, bool>>& lists) {
    const World::ClassMapExtras& extras = extrasOf(listed);
    for (const auto& [rules, mac] : lists) {
      for (const Rule& rule : *rules) {
        const bool matches =
            mac ? macRuleMatches(rule, packet) : ruleMatches(rule, packet) && inFieldSets(world, extras, packet);
        if (matches) return rule.action == Acl::Action::permit;
      }
    }
    return false;
  };

  const bool macTable = world.servesMac() && !world.matchMacInIpDb;
  for (const auto& [priority, listed] : byPriority) {
    if (etherType == Packet::mplsEtherType && extrasOf(*listed).mpls) {
      if (table) *table = Option::mpls;
      return listed->name;
    }
    if (!ip) continue;
    auto lists = world.servesMac() && !macTable ? listsOf(*listed, true) : decltype(listsOf(*listed, true))();
    for (const auto& list : listsOf(*listed, false)) lists.push_back(list);
    if (permits(*listed, lists)) {
      if (table) *table = ipv6 ? Option::ipv6 : Option::ipv4;
      return listed->name;
    }
  }
  if (!macTable) return std::nullopt;
  for (const auto& [priority, listed] : byPriority) {
    if (permits(*listed, listsOf(*listed, true))) {
      if (table) *table = Option::mac;
      return listed->name;
    }
  }
  return std::nullopt;
}

// What the hardware and the status show, free of history.

std::string statusText(const Agent& agent) {
  std::string text;
  const auto out = std::back_inserter(text);
  for (const auto& [name, policy] : agent.status->status()) {
    for (const auto& [intf, intfStatus] : policy->intfStatus()) {
      for (const auto& [option, installed] : intfStatus->installed()) {
        fmt::format_to(out, "{} on {} {}: {}\n", name, intf, shortName(option), installed.strDesc());
      }
    }
    for (const auto& [lag, members] : policy->lagMemberStatus()) {
      for (const auto& [member, intfStatus] : members->intfStatus()) {
        for (const auto& [option, installed] : intfStatus->installed()) {
          fmt::format_to(out, "{} on {} in {} {}: {}\n", name, member, lag, shortName(option), installed.strDesc());
        }
      }
    }
    for (const auto& [className, classStatus] : policy->cmap()) fmt::format_to(out, "{} has {}\n", name, className);
  }
  return text;
}

/// Where a fallback runs depends on history: it takes over when its primary changes or goes, and leaves only once the
/// primary is programmed, so a primary that fails on its first programming, as in a fresh agent, never brings it in.
/// The comparison therefore leaves out the fallbacks bound where they are not the primary too, the tables that only
/// they hold, and the forwarding that a table's rules keep for the VRFs that only they bring; the traffic check and the
/// final emptiness cover them.
std::string withoutFallbacks(const std::string& text, const World& world) {
  const auto isFallbackOn = [&](const std::string& policy, const std::string& intf) {
    const auto binding = world.bindings.find(Selto::String(intf));
    return binding != world.bindings.end() && binding->second.fallback == policy && binding->second.primary != policy;
  };
  std::string kept;
  std::string table;  // the lines of the hardware table being read
  std::string tableName;
  bool tableBound = false;
  bool tableLeftOut = false;
  std::set<std::string> keptVrfs, leftOutVrfs;  // of the table's bindings
  const auto endTable = [&] {
    if (tableBound || !tableLeftOut) kept += table;
    table.clear();
    tableBound = tableLeftOut = false;
    keptVrfs.clear();
    leftOutVrfs.clear();
  };
  // "c1/a#0: permit tcp any any => setNexthop(10.9.0.2 default), default: setNexthop 8, red: setNexthop 8"
  const auto withoutLeftOutVrfs = [&](const std::string& rule) {
    const size_t arrow = rule.find(" => ");
    if (arrow == std::string::npos) return rule;
    std::vector<std::string> actions;
    std::istringstream split(rule.substr(arrow + 4));
    for (std::string action; std::getline(split >> std::ws, action, ',');) {
      const std::string vrf = action.substr(0, action.find(':'));
      if (action.find(':') == std::string::npos || !leftOutVrfs.contains(vrf) || keptVrfs.contains(vrf))
        actions.push_back(action);
    }
    return fmt::format("{} => {}", rule.substr(0, arrow), fmt::join(actions, ", "));
  };
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string word; split >> word;) words.push_back(word);
    if (line.starts_with("[")) {
      endTable();
      tableName = line.substr(1, line.find(']') - 1);
      table = line + "\n";
    } else if (line.starts_with("  ")) {
      // "  on Ethernet1 in red", "  on Ethernet1 of Port-Channel1 in default", or a rule
      const bool binding = words.size() >= 2 && words[0] == "on";
      const std::string intf = words.size() >= 4 && words[2] == "of" ? words[3] : binding ? words[1] : "";
      if (binding && isFallbackOn(tableName, intf)) {
        tableLeftOut = true;
        leftOutVrfs.insert(words.back());
        continue;
      }
      if (binding) keptVrfs.insert(words.back());
      tableBound = tableBound || binding;
      table += (binding ? line : withoutLeftOutVrfs(line)) + "\n";
    } else {
      endTable();
      // "p on Ethernet1 ipv4: installed", "p on Ethernet1 in Port-Channel1 ipv4: installed", "p has c1"
      const bool status = words.size() >= 3 && words[1] == "on";
      const std::string intf = words.size() >= 5 && words[3] == "in" ? words[4] : status ? words[2] : "";
      if (!status || !isFallbackOn(words[0], intf)) kept += line + "\n";
    }
  }
  endTable();
  return kept;
}

/// A class's actions reach its rules when it is programmed and when one of its action state machines asks for them
/// again. Count asks for nothing, since counting needs no new actions, and mirror has no state machine while mirroring
/// is not set up, so what the rules show of these two depends on the last change that did ask. They are left out.
/// A class whose forwarding action goes tells the rules of each VRF that it forwarded in "no action", and that entry
/// stays with the class, where a class that never forwarded has none. The two forward alike, so on the rules of a class
/// that sets no nexthop the "no action" entries are left out too.
std::string withoutUntrackedActions(const std::string& text) {
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" => ");
    if (line.starts_with("  ") && arrow != std::string::npos) {
      std::vector<std::string> actions;
      std::istringstream split(line.substr(arrow + 4));
      for (std::string action; std::getline(split >> std::ws, action, ',');) {
        if (action != "count" && !action.starts_with("count(") && !action.starts_with("mirror("))
          actions.push_back(action);
      }
      if (std::ranges::none_of(actions, [](const std::string& action) { return action.starts_with("setNexthop("); })) {
        std::erase_if(actions, [](const std::string& action) { return action.ends_with(": noAction"); });
      }
      line = fmt::format("{} => {}", line.substr(0, arrow), fmt::join(actions, ", "));
    }
    kept += line + "\n";
  }
  return kept;
}

/// The dump without the actions of rules that `leftOut` names.
template <class Predicate>
std::string withoutActions(const std::string& text, Predicate leftOut) {
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" => ");
    if (line.starts_with("  ") && arrow != std::string::npos) {
      std::vector<std::string> actions;
      std::istringstream split(line.substr(arrow + 4));
      for (std::string action; std::getline(split >> std::ws, action, ',');) {
        if (!leftOut(action)) actions.push_back(action);
      }
      line = fmt::format("{} => {}", line.substr(0, arrow), fmt::join(actions, ", "));
    }
    kept += line + "\n";
  }
  return kept;
}

/// A forwarding action that goes leaves its class with no action in each VRF where it was, which forwards as no action
/// at all does. A fresh agent has none, so these are left out.
std::string withoutNoActions(const std::string& text) {
  return withoutActions(text, [](const std::string& action) { return action.ends_with(": noAction"); });
}

// The random changes.

/// The kinds of run. Each draws from a stream of its own, so that a new kind leaves the seeds of the others as they
/// were.
enum class Stream : uint64_t { qos, pbr, forwarding, matches };

class Soak {
 public:
  explicit Soak(uint64_t seed, Stream stream)
      : seed_(seed),
        pbr_(stream == Stream::pbr || stream == Stream::forwarding),
        forwarding_(stream == Stream::forwarding),
        matches_(stream == Stream::matches),
        random_(seed ^ (0x9e3779b97f4a7c15 * static_cast<uint64_t>(stream))) {
    mode_.inPlace = pick<InPlace>({InPlace::no, InPlace::byClass, InPlace::byRule});
    mode_.async = chance(0.5);
    mode_.batched = chance(0.5);
    mode_.batchCommit = !mode_.async && chance(0.5);
    denyRulesAllowed_ = chance(0.7);
    log(fmt::format("{}mode {}, deny rules {}", pbr_ ? "pbr " : "", mode_, denyRulesAllowed_ ? "allowed" : "refused"));
    if (forwarding_) {
      if (chance(0.4)) tapAggFeature_ = pick({TapAgg::PolicyFeatureType::tapAgg, TapAgg::PolicyFeatureType::ossin});
      byRequestId_ = chance(0.5);
      log(fmt::format("forwarding, tap aggregation {}, request identifiers {}", tapAggFeature_, byRequestId_));
    }
    if (matches_) {
      world_.allowMacAcl = chance(0.7);
      world_.matchMacInIpDb = chance(0.4);
      log(fmt::format("MAC lists {}, in the IP tables {}", world_.allowMacAcl, world_.matchMacInIpDb));
    }
  }

  const std::vector<std::string>& changes() const { return changes_; }

  void run(size_t changeCount) {
    hardware_ = makeHardware();
    agent_.emplace(hardware_, options());
    if (pbr_ && !forwarding_) setRoutes(agent_->forwarding);
    if (forwarding_) {
      world_.fabric = initialFabric();
      setFabric(*agent_, world_.fabric);
      for (const auto& [intf, vrf] : fixedVrfs) {
        world_.routed[intf] = vrf;
        agent_->setRouted(intf, vrf);
      }
    }
    hardware_->fieldSetsIs(agent_->fieldSetConfig);
    agent_->sm().pendingOperationTimeoutIs(pendingTimeout);
    agent_->start();

    for (size_t i = 0; i < changeCount; ++i) {
      change();
      runAWhile();
      if (std::getenv("SOAK_VERBOSE")) printBindings(i);
    }
    settleAfterFaults();
    checkAlive("after the changes");
    checkTraffic();
    touchFailedPolicies();
    if (forwarding_) agent_->wait(unresolvedTimeout);
    // A policy that fails again, as one with deny rules on a switch that refuses them does, leaves what the run staged
    // to the next commit, as after the changes.
    if (mode_.batchCommit) hardware_->batchCommitPolicy();
    checkAlive("after the failed policies were touched");
    const std::string hardwareDump = hardware_->dump();
    const std::string status = statusText(*agent_);
    const std::string tapAgg = tapAggText(*agent_);

    unconfigureAll();
    checkEmpty();
    agent_.reset();
    hardware_ = nullptr;

    compareWithFresh(hardwareDump, status, tapAgg);
  }

 private:
  static constexpr Selto::Duration pendingTimeout = 5;
  /// After this, a forwarding action whose target has no answer no longer keeps its former one.
  static constexpr Selto::Duration unresolvedTimeout = PolicyMap::PbrFwdActionSmBase::timeout + 1;

  AgentOptions options() const {
    AgentOptions options;
    if (pbr_) {
      options.mapType = PolicyMap::MapType::pbr;
      options.resolveNexthops = true;
    }
    if (forwarding_) {
      options.resolveRedirects = true;
      options.tapAggFeature = tapAggFeature_;
      if (tapAggFeature_ != TapAgg::PolicyFeatureType::none) options.mapType = PolicyMap::MapType::tapAgg;
    }
    options.allowMacAcl = world_.allowMacAcl;
    options.matchMacInIpDb = world_.matchMacInIpDb;
    return options;
  }

  // Drawing.

  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  template <class T>
  T pick(const std::vector<T>& values) {
    return values[below(values.size())];
  }
  template <class T>
  T pick(std::initializer_list<T> values) {
    return pick(std::vector<T>(values));
  }

  Acl::PortSpec randomPorts() {
    switch (below(7)) {
      case 0:
        return {Acl::PortOper::eq, {80}};
      case 1:
        return {Acl::PortOper::eq, {80, 443}};
      case 2:
        return {Acl::PortOper::range, {1000, 2000}};
      case 3:
        return {Acl::PortOper::lt, {1024}};
      case 4:
        return {Acl::PortOper::gt, {1024}};
      case 5:
        return {Acl::PortOper::neq, {443}};
      default:
        return {};
    }
  }

  Rule randomRule(bool ipv6 = false) {
    Rule rule = chance(0.15) ? deny(pick<uint8_t>({Acl::IpProto::any, tcp, udp}))
                             : permit(pick<uint8_t>({Acl::IpProto::any, tcp, udp, tcp}));
    if (ipv6) {
      if (chance(0.5)) rule = rule.to(pick<const char*>({"2001:db8::/64", "2001:db8::/65", "2001:db8:0:1::1/128"}));
      if (chance(0.2)) rule = rule.from("2001:db8:1::/48");
    } else {
      if (chance(0.5)) rule = rule.to(pick<const char*>({"10.0.0.0/24", "10.0.0.0/25", "10.0.1.1/32"}));
      if (chance(0.2)) rule = rule.from("10.1.0.0/16");
    }
    if (rule.ip.proto == tcp || rule.ip.proto == udp) {
      if (chance(0.6)) rule = rule.toPorts(randomPorts());
      if (chance(0.15))
        rule = rule.fromPorts(pick<Acl::PortSpec>({{Acl::PortOper::eq, {1000}}, {Acl::PortOper::range, {0, 999}}}));
    }
    return rule;
  }

  Rules randomRules(bool ipv6 = false) {
    Rules rules(1 + below(3));
    for (Rule& rule : rules) rule = randomRule(ipv6);
    return rules;
  }

  static constexpr uint16_t otherEtherType = 0x88cc;
  static inline const std::vector<Ovnet::EthAddr> macs = {"00:00:5e:00:53:01", "00:00:5e:00:53:02"};

  Rule randomMacRule() {
    Rule rule{.action = chance(0.15) ? Acl::Action::deny : Acl::Action::permit};
    if (chance(0.4)) rule.mac.source = pick(macs);
    if (chance(0.4)) rule.mac.destination = pick(macs);
    if (chance(0.3)) rule.mac.etherType = pick<uint16_t>({Packet::ipv4EtherType, otherEtherType});
    return rule;
  }

  Rules randomMacRules() {
    Rules rules(1 + below(2));
    for (Rule& rule : rules) rule = randomMacRule();
    return rules;
  }

  World::ClassMapExtras randomExtras() {
    World::ClassMapExtras extras{.mpls = chance(0.3)};
    if (chance(0.7)) {
      if (chance(0.4)) extras.sourceSets = {pick(prefixSetNames)};
      if (chance(0.6)) extras.destinationSets = chance(0.2) ? prefixSetNames : std::vector{pick(prefixSetNames)};
      if (chance(0.5)) extras.dportSets = {pick(portSetNames)};
    }
    return extras;
  }

  /// A name for a list in a match run: IPv4 or, where MAC lists are served, now and then MAC.
  Selto::String randomAclName() { return world_.servesMac() && chance(0.3) ? pick(macAclNames) : pick(aclNames); }

  Actions randomActions(std::set<Selto::String>& namedCounters) {
    Actions actions;
    if (forwarding_) return randomForwardingActions();
    if (pbr_) {
      if (chance(0.3)) actions.push_back(count());
      if (chance(0.8)) {
        const size_t nexthop = below(nexthops.size());
        actions.push_back(setNexthop({nexthops[nexthop].first}, L3::VrfName(nexthops[nexthop].second)));
        nexthopOf_[actions.back().get()] = nexthop;
        drawnNexthops_.push_back(actions.back());
      }
      return actions;
    }
    if (chance(0.4)) {
      if (chance(0.3)) {
        namedCounters.insert("n1");
        actions.push_back(count({"n1"}));
      } else {
        actions.push_back(count());
      }
    }
    if (chance(0.25)) actions.push_back(police());
    if (chance(0.2)) actions.push_back(action(ActionType::sflow));
    if (chance(0.2)) actions.push_back(setIdentityTag(pick<Bridging::VlanId>({5, 6})));
    if (chance(0.15)) actions.push_back(mirror(pick<const char*>({"m1", "m2"})));
    if (matches_) {
      if (chance(0.15)) actions.push_back(action(ActionType::classWidePlain));
      if (chance(0.15)) actions.push_back(action(ActionType::flowTracking));
    }
    return actions;
  }

  /// At most one target, as a switch takes them, with or without a TTL, and the tap-aggregation actions.
  Actions randomForwardingActions() {
    Actions actions;
    if (chance(0.3)) actions.push_back(count());
    const bool tapAgg = tapAggFeature_ != TapAgg::PolicyFeatureType::none;
    bool forwards = true;
    switch (below(7)) {
      case 0:
        forwards = false;
        break;
      case 1:
      case 2: {
        const auto& [address, vrf] = nexthops[below(nexthops.size())];
        actions.push_back(setNexthop({address}, L3::VrfName(vrf)));
        break;
      }
      case 3:
        actions.push_back(setNexthopGroup({pick(groupNames)}));
        break;
      case 4:
        actions.push_back(setNexthopIntf(nexthopIntf));
        break;
      case 5:
        forwards = false;
        actions.push_back(redirectVxlan(pick(vteps)));
        break;
      default:
        forwards = false;
        actions.push_back(redirectTunnel(Ovnet::IntfId(pick(tunnelNames))));
    }
    if (forwards && chance(0.3)) actions.push_back(setTtl(pick<Umo::Ttl>({5, 9})));
    if (tapAgg && chance(0.4)) {
      std::vector<Ovnet::IntfId> intfs;
      if (chance(0.3)) intfs.push_back(nexthopIntf);
      actions.push_back(setAggGroup({pick(aggGroupNames)}, intfs));
    }
    if (tapAgg && chance(0.3))
      actions.push_back(setMacAddress(pick<const char*>({"00:00:00:00:00:01", "00:00:00:00:00:02"})));
    if (tapAgg && chance(0.3)) {
      ActionSets sets;
      std::vector<Selto::String> removed;
      // With egress redirects a set's name is the switch's, so each name has one destination.
      const bool shared = tapAggFeature_ == TapAgg::PolicyFeatureType::ossin;
      for (size_t i = 0; i < actionSetNames.size(); ++i) {
        const Selto::String& name = actionSetNames[i];
        if (chance(0.6)) {
          sets[name] = shared        ? setAggGroup({aggGroupNames[i]})
                       : chance(0.8) ? setAggGroup({pick(aggGroupNames)})
                                     : nullptr;
        } else {
          removed.push_back(name);
        }
      }
      if (!sets.empty()) actions.push_back(actionSets(tapAggFeature_, drawingPolicy_, drawingClass_, sets, removed));
    }
    return actions;
  }

  Policy randomPolicy() {
    Policy policy;
    std::vector<Selto::String> names = classMapNames;
    names.push_back(pick(inlineClassNames));
    std::shuffle(names.begin(), names.end(), random_);
    names.resize(1 + below(3));
    const bool explicitPriorities = chance(0.4);
    std::vector<PolicyMap::ClassPriority> priorities = {10, 20, 30, 40, 50};
    std::shuffle(priorities.begin(), priorities.end(), random_);
    for (size_t i = 0; i < names.size(); ++i) {
      drawingClass_ = names[i];
      Class listed{.name = names[i], .actions = randomActions(policy.namedCounters)};
      if (names[i].startsWith("i")) {
        const bool ipv6 = pbr_ && chance(0.4);
        if (matches_ && world_.servesMac() && chance(0.3)) {
          listed.matches = {inlineRules(randomMacRules(), Option::mac)};
        } else {
          listed.matches = {inlineRules(randomRules(ipv6), ipv6 ? Option::ipv6 : Option::ipv4)};
        }
      }
      if (explicitPriorities) listed.priority = priorities[i];
      policy.classes.push_back(std::move(listed));
    }
    return policy;
  }

  static std::string describe(const Acl::PortSpec& ports) {
    return fmt::format("{} {}", ports.oper, fmt::join(ports.ports, ","));
  }

  static std::string describe(const Rule& rule) {
    if (!(rule.mac == Acl::MacFilter())) {
      return fmt::format("{} mac {} {} {}", rule.action, rule.mac.source.value_or(Ovnet::EthAddr()),
                         rule.mac.destination.value_or(Ovnet::EthAddr()), rule.mac.etherType.value_or(0));
    }
    const Acl::IpFilterBase& filter = rule.ip;
    std::string text = fmt::format("{} {}", rule.action, filter.proto);
    if (filter.source) text += fmt::format(" from {}", filter.source);
    if (filter.destination) text += fmt::format(" to {}", filter.destination);
    if (filter.sport.oper != Acl::PortOper::any) text += " sport " + describe(filter.sport);
    if (filter.dport.oper != Acl::PortOper::any) text += " dport " + describe(filter.dport);
    return text;
  }

  static std::string describe(const Rules& rules) {
    std::vector<std::string> texts;
    for (const Rule& rule : rules) texts.push_back(describe(rule));
    return fmt::format("{}", fmt::join(texts, "; "));
  }

  static std::string describe(const Policy& policy) {
    std::vector<std::string> classes;
    for (const Class& listed : policy.classes) {
      std::vector<std::string> actions;
      for (const Action& each : listed.actions) actions.push_back(fmt::format("{}", each->actionType()));
      std::string text = fmt::format("{}@{} [{}]", listed.name, listed.priority, fmt::join(actions, ","));
      if (!listed.matches.empty()) text += fmt::format(" {{{}}}", describe(listed.matches.front().rules));
      classes.push_back(std::move(text));
    }
    return fmt::format("{}", fmt::join(classes, " | "));
  }

  void log(std::string text) { changes_.push_back(std::move(text)); }
  /// Files the value under its key in the final configuration, or takes the key out when the value stands for none.
  template <class Configured, class Value>
  static void fileOrErase(Configured& configured, const Selto::String& key, const Value& value, bool none) {
    if (none) {
      configured.erase(key);
    } else {
      configured[key] = value;
    }
  }
  /// Takes a name out of the final configuration, and logs it as the change `what`.
  template <class Configured>
  void forget(std::string_view what, const Selto::String& name, Configured& configured) {
    log(fmt::format("{} {}", what, name));
    configured.erase(name);
  }

  /// The VRF that the interface's requests carry: an interface that is not routed forwards in the default VRF.
  Selto::String vrfOf(const Selto::String& intf) const {
    const auto routed = world_.routed.find(intf);
    return routed != world_.routed.end() ? routed->second : Selto::String("default");
  }

  /// Notes that the interface's primary, or its fallback, takes it now, in the VRF that it has.
  void takenIn(const Selto::String& intf, bool fallback) { movedSinceTaken_.erase({intf, fallback}); }

  /// Routes the interface in another VRF, or in none (`vrf` empty), and notes a move of the policies bound to it.
  void route(const Selto::String& intf, const Selto::String& vrf) {
    const Selto::String before = vrfOf(intf);
    fileOrErase(world_.routed, intf, vrf, vrf.empty());
    const auto binding = world_.bindings.find(intf);
    if (vrfOf(intf) == before || binding == world_.bindings.end()) return;
    if (!binding->second.primary.empty()) movedSinceTaken_.insert({intf, false});
    if (!binding->second.fallback.empty()) movedSinceTaken_.insert({intf, true});
  }

  /// The same for every interface bound to the policy, when the policy comes or the agent starts again.
  void takenInAll(const Selto::String& policy) {
    for (const auto& [intf, binding] : world_.bindings) {
      if (binding.primary == policy) takenIn(intf, false);
      if (binding.fallback == policy) takenIn(intf, true);
    }
  }

  // The changes.

  /// One random change of the configuration or of the interfaces, or a fault of the hardware.
  void change() {
    const size_t kind = below(forwarding_ ? 24 : matches_ ? 26 : 20);
    if (kind <= 10) return changePolicies(kind);
    if (kind <= 15) return changeInterfaces(kind);
    if (kind <= 19) return fault();
    if (forwarding_) return changeForwarding();
    changeFieldSets(kind);
  }

  /// Field sets, changed and deleted. The agent starts to follow one only once it has seen it appear, and what it
  /// holds on appearing reaches no policy, so a new field set comes empty and is filled once the agent has seen it.
  void changeFieldSets(size_t kind) {
    Agent& agent = *agent_;
    Classification::FieldSetConfig& config = *agent.fieldSetConfig;
    switch (kind) {
      case 20:
      case 21: {
        const Selto::String name = pick(prefixSetNames);
        std::vector<Ovnet::IpGenPrefix> members;
        for (size_t i = below(3); i > 0; --i) {
          members.push_back(pick<const char*>({"10.0.0.0/25", "10.0.1.0/24", "10.1.0.0/16", "192.0.2.0/24"}));
        }
        log(fmt::format("setPrefixSet {} {}", name, fmt::join(members, ",")));
        world_.prefixSets[name] = members;
        auto set = config.fieldSetIpPrefix(name);
        if (!set) {
          set = config.fieldSetIpPrefixIs(name, Ovnet::AddressFamily::ipv4);
          agent.settle();
        }
        fillFieldSet(set, members);
        break;
      }
      case 22:
      case 23: {
        const Selto::String name = pick(portSetNames);
        std::vector<Classification::NumericalRange> members;
        for (size_t i = below(3); i > 0; --i) {
          members.push_back(pick<Classification::NumericalRange>({{80, 80}, {443, 443}, {1000, 1999}, {5000, 5000}}));
        }
        std::vector<std::string> texts;
        for (const auto& range : members) texts.push_back(fmt::format("{}-{}", range.rangeStart, range.rangeEnd));
        log(fmt::format("setPortSet {} {}", name, fmt::join(texts, ",")));
        world_.portSets[name] = members;
        auto set = config.fieldSetL4Port(name);
        if (!set) {
          set = config.fieldSetL4PortIs(name);
          agent.settle();
        }
        fillFieldSet(set, members);
        break;
      }
      default:
        if (chance(0.5)) {
          const Selto::String name = pick(prefixSetNames);
          forget("deletePrefixSet", name, world_.prefixSets);
          config.fieldSetIpPrefixDel(name);
        } else {
          const Selto::String name = pick(portSetNames);
          forget("deletePortSet", name, world_.portSets);
          config.fieldSetL4PortDel(name);
        }
    }
  }

  /// Access lists, class maps and policies.
  void changePolicies(size_t kind) {
    Agent& agent = *agent_;
    switch (kind) {
      case 0:
      case 1:
      case 2: {
        const Selto::String name = matches_              ? randomAclName()
                                   : pbr_ && chance(0.4) ? pick(ipv6AclNames)
                                                         : pick(aclNames);
        const Rules rules = isMacAcl(name) ? randomMacRules() : randomRules(isIpv6Acl(name));
        log(fmt::format("setAcl {} {}", name, describe(rules)));
        world_.acls[name] = rules;
        setAclOf(agent, name, rules);
        break;
      }
      case 3: {
        const Selto::String name = matches_              ? randomAclName()
                                   : pbr_ && chance(0.4) ? pick(ipv6AclNames)
                                                         : pick(aclNames);
        forget("deleteAcl", name, world_.acls);
        agent.deleteAcl(name, aclTypeOf(name));
        break;
      }
      case 4:
      case 5: {
        const Selto::String name = pick(classMapNames);
        std::vector<Selto::String> acls(1 + below(2));
        for (auto& acl : acls) {
          acl = matches_ ? randomAclName() : pbr_ && chance(0.4) ? pick(ipv6AclNames) : pick(aclNames);
        }
        if (matches_) {
          const World::ClassMapExtras extras = randomExtras();
          log(fmt::format("setClassMap {} {}{} src {} dst {} dport {}", name, fmt::join(acls, ","),
                          extras.mpls ? " mpls" : "", fmt::join(extras.sourceSets, ","),
                          fmt::join(extras.destinationSets, ","), fmt::join(extras.dportSets, ",")));
          world_.classMaps[name] = acls;
          world_.classMapExtras[name] = extras;
          agent.setClassMap(name, classMapMatches(acls, extras));
          break;
        }
        log(fmt::format("setClassMap {} {}", name, fmt::join(acls, ",")));
        world_.classMaps[name] = acls;
        agent.setClassMap(name, classMapMatches(acls));
        break;
      }
      case 6: {
        const Selto::String name = pick(classMapNames);
        world_.classMapExtras.erase(name);
        forget("deleteClassMap", name, world_.classMaps);
        agent.deleteClassMap(name);
        break;
      }
      case 7:
      case 8:
      case 9: {
        const Selto::String name = pick(policyNames);
        drawingPolicy_ = name;
        const Policy policy = randomPolicy();
        log(fmt::format("setPolicy {} {}", name, describe(policy)));
        const bool created = !world_.policies.contains(name);
        world_.policies[name] = policy;
        agent.setPolicy(name, policy);
        if (created) takenInAll(name);
        break;
      }
      case 10: {
        const Selto::String name = pick(policyNames);
        forget("deletePolicy", name, world_.policies);
        agent.deletePolicy(name);
        break;
      }
    }
  }

  /// Bindings, port-channels, routing and VRFs.
  void changeInterfaces(size_t kind) {
    Agent& agent = *agent_;
    switch (kind) {
      case 11:
      case 12: {
        const Selto::String intf = pick(allIntfs);
        Binding binding{.primary = chance(0.8) ? pick(policyNames) : pick<Selto::String>({"", "missing"})};
        if (chance(0.3)) binding.fallback = pick(policyNames);
        log(fmt::format("apply {} primary '{}' fallback '{}'", intf, binding.primary, binding.fallback));
        const auto before = world_.bindings.find(intf);
        const Binding was = before != world_.bindings.end() ? before->second : Binding{};
        if (binding.primary != was.primary) takenIn(intf, false);
        if (binding.fallback != was.fallback) takenIn(intf, true);
        fileOrErase(world_.bindings, intf, binding, binding.primary.empty() && binding.fallback.empty());
        agent.apply(intf, binding);
        break;
      }
      case 13: {
        const Selto::String member = pick(lagMembers);
        const Selto::String lag = chance(0.6) ? "Port-Channel1" : "";
        log(fmt::format("setLag {} '{}'", member, lag));
        fileOrErase(world_.lags, member, lag, lag.empty());
        agent.setLag(member, lag);
        break;
      }
      case 14: {
        if (forwarding_) return changeForwarding();
        const Selto::String intf = pick(allIntfs);
        if (chance(0.3)) {
          log(fmt::format("setUnrouted {}", intf));
          route(intf, "");
          agent.setUnrouted(intf);
        } else {
          const Selto::String vrf = chance(0.5) ? "default" : "red";
          log(fmt::format("setRouted {} {}", intf, vrf));
          route(intf, vrf);
          agent.setRouted(intf, vrf);
        }
        break;
      }
      case 15: {
        world_.redRouting = chance(0.5);
        log(fmt::format("setRouting red {}", world_.redRouting));
        agent.setRouting("red", world_.redRouting);
        break;
      }
    }
  }

  /// Routes, nexthop groups, tunnels, neighbours and VTEPs come, go and change.
  void changeForwarding() {
    Agent& agent = *agent_;
    Fabric& fabric = world_.fabric;
    switch (below(5)) {
      case 0: {
        const bool neighbour = chance(0.3);
        const size_t i = below(neighbour ? neighbourAddresses.size() : nexthops.size());
        const Ovnet::IpGenAddr address = neighbour ? neighbourAddresses[i] : nexthops[i].first;
        const L3::VrfName vrf(neighbour ? "default" : nexthops[i].second);
        if (chance(0.35)) {
          log(fmt::format("withdrawRoute {} {}", address, vrf));
          fabric.routes.erase({vrf, address});
          agent.forwarding.withdrawRoute(address, vrf);
        } else {
          const ForwardingAgent::Route route =
              neighbour ? ForwardingAgent::Route{pick<uint64_t>({41 + i, 61 + i}), nexthopIntf}
                        : ForwardingAgent::Route{pick<uint64_t>({routeIndexOf(i), 21 + i})};
          log(fmt::format("setRoute {} {} {}", address, vrf, route.index));
          fabric.routes[{vrf, address}] = route;
          agent.forwarding.setRoute(address, route, vrf);
        }
        break;
      }
      case 1: {
        const Selto::String name = pick(groupNames);
        const Umo::NexthopIndex index =
            chance(0.25) ? Umo::NexthopIndex() : Umo::NexthopIndex{pick<uint64_t>({31, 32, 33})};
        log(fmt::format("setGroup {} {}", name, index));
        fabric.groups[name] = index;
        agent.forwarding.setGroup(name, index);
        break;
      }
      case 2: {
        const Selto::String name = pick(tunnelNames);
        const Umo::NexthopIndex index =
            chance(0.25) ? Umo::NexthopIndex() : Umo::NexthopIndex{pick<uint64_t>({11, 12, 13})};
        log(fmt::format("setTunnel {} {}", name, index));
        fabric.tunnels[name] = index;
        agent.forwarding.setTunnel(Ovnet::IntfId(name), index);
        break;
      }
      case 3: {
        std::set<Ovnet::IpGenAddr> neighbours;
        for (const auto& address : neighbourAddresses) {
          if (chance(0.5)) neighbours.insert(address);
        }
        log(fmt::format("setNeighbours {} {}", nexthopIntf, fmt::join(neighbours, ",")));
        fabric.neighbours = neighbours;
        setNeighbours(agent.forwarding, neighbours);
        break;
      }
      default: {
        const Ovnet::IpGenAddr vtep = pick(vteps);
        const bool reachable = chance(0.6);
        log(fmt::format("setReachable {} {}", vtep, reachable));
        if (reachable) {
          fabric.unreachableVteps.erase(vtep);
        } else {
          fabric.unreachableVteps.insert(vtep);
        }
        agent.tunnels.setReachable(vtep, reachable);
      }
    }
  }

  void fault() {
    Hardware& hardware = *hardware_;
    switch (below(8)) {
      case 0:
      case 1:
      case 2: {
        const Operation operation =
            pick<Operation>({Operation::createPolicy, Operation::addRule, Operation::tryAddRules,
                             Operation::tryMoveRules, Operation::commitPolicy, Operation::recreatePolicy,
                             Operation::initInPlaceUpdate, Operation::addIntfToPolicy, Operation::removeIntfFromPolicy,
                             Operation::updateAction, Operation::beginUpdateActions, Operation::endUpdateActions,
                             Operation::deletePolicy, Operation::batchCommitPolicy, Operation::completeBatch});
        const Selto::String policy = chance(0.5) ? pick(policyNames) : Selto::String();
        log(fmt::format("failNext '{}' {}", policy, operation));
        hardware.failNext(policy, operation, "busy");
        break;
      }
      case 3: {
        const size_t capacity = chance(0.5) ? Hardware::unlimited : 2 + below(8);
        log(fmt::format("capacity {}", capacity == Hardware::unlimited ? "unlimited" : fmt::to_string(capacity)));
        hardware.capacityIs(capacity);
        break;
      }
      case 4: {
        const size_t checkers = chance(0.5) ? Hardware::unlimited : below(3);
        log(fmt::format("rangeCheckers {}", checkers == Hardware::unlimited ? "unlimited" : fmt::to_string(checkers)));
        hardware.rangeCheckersIs(checkers);
        break;
      }
      case 5:
        log("loseNextResult");
        hardware.loseNextResult();
        break;
      case 6:
        log("heal");
        hardware.heal();
        break;
      default:
        log("restart");
        agent_->stop();
        agent_->start();
        for (const Selto::String& name : policyNames) takenInAll(name);
    }
  }

  /// Not at all, for a few passes, until settled, or for a stretch of time.
  void runAWhile() {
    switch (below(5)) {
      case 0:
        return;
      case 1:
        Vek::EventLoop::runUntilIdle(1 + below(20));
        return;
      case 2:
      case 3:
        agent_->settle();
        return;
      default:
        agent_->wait(pick<Selto::Duration>({0.05, 0.5, 2, 2 * pendingTimeout}));
    }
  }

  /// The bindings after a change, and how many hardware calls there have been, to place them in the dump of calls.
  void printBindings(size_t change) const {
    const Agent& agent = *agent_;
    std::string text;
    const auto out = std::back_inserter(text);
    for (const auto& [intf, detail] : agent.sm().intfPolicy()) fmt::format_to(out, " {}={}", intf, detail.policyName);
    for (const auto& [intf, name] : agent.sm().intfFallbackPolicy()) fmt::format_to(out, " {}~{}", intf, name);
    for (const auto& [intf, count] : agent.sm().commonData()->reviewIntfFallbackPolicy()) {
      fmt::format_to(out, " {}?{}", intf, count);
    }
    fmt::print("after change {} ({}), calls {}:{}\n", change, changes_.back(), hardware_->calls().all().size(), text);
  }

  // The checks.

  Selto::Ptr<Hardware> makeHardware() const {
    const auto hardware = Selto::make<Hardware>(mode_);
    hardware->denyRulesAllowedIs(denyRulesAllowed_);
    hardware->nexthopReqIdResolutionSupportedIs(byRequestId_);
    return hardware;
  }

  void settleAfterFaults() {
    hardware_->heal();
    hardware_->capacityIs(Hardware::unlimited);
    hardware_->rangeCheckersIs(Hardware::unlimited);
    hardware_->releaseResults();
    // A result that was lost ends with the time-out, and so does a forwarding action's wait for an answer.
    agent_->wait(forwarding_ ? unresolvedTimeout : 2 * pendingTimeout);
    // The agent forgets a hardware policy whose delete failed, and a binding whose removal failed or timed out, and
    // nothing it does later removes them. Clearing them is left to whoever tends the switch, so they are taken out of
    // the comparison here.
    agent_->settle();
    rebindMovedIntfs();
    for (const std::string& table : hardware_->clearUndeleted()) log(fmt::format("cleared undeleted {}", table));
    // A run whose last request failed commits no batch, so what it staged, though reported installed, waits for the
    // next run that ends well. That is how the agent works; the checks look at the switch after that commit.
    if (mode_.batchCommit) hardware_->batchCommitPolicy();
  }

  /// A policy binds an interface in the VRF that the interface has when the policy takes it. When the interface moves
  /// to another VRF later, by being routed elsewhere or not at all, or as the port-channel that it stands for moves,
  /// the binding and the per-VRF actions stay in the old VRF: the move alone asks nothing of the policy, which waits
  /// for the binding to change. An operator moves them along by unbinding the interface and binding it again, and so
  /// does the run, for exactly the interfaces that moved since their policies took them, even where they moved back.
  void rebindMovedIntfs() {
    for (const auto& [intf, binding] : world_.bindings) {
      if (!movedSinceTaken_.contains({intf, false}) && !movedSinceTaken_.contains({intf, true})) continue;
      log(fmt::format("rebind {}", intf));
      agent_->apply(intf, {});
      agent_->settle();
      agent_->apply(intf, binding);
      agent_->settle();
      takenIn(intf, false);
      takenIn(intf, true);
    }
  }

  void checkAlive(std::string_view when) {
    if (std::getenv("SOAK_VERBOSE")) {
      for (const Call& call : hardware_->calls().all()) fmt::print("call {}\n", call.strDesc());
    }
    SCOPED_TRACE(when);
    EXPECT_TRUE(agent_->settle());
    EXPECT_TRUE(agent_->sm().updateQueue().empty());
    EXPECT_TRUE(agent_->sm().pendingPolicyExistence().empty());
    EXPECT_FALSE(hardware_->owesResult());
  }

  /// Wherever the status says that a policy is installed, the packets meet the class that the reading gives.
  void checkTraffic() {
    const std::set<Selto::String> dropped = droppedByAFailedCommit();
    for (const Selto::String& intf : allIntfs) {
      const auto binding = world_.bindings.find(intf);
      if (binding == world_.bindings.end() || world_.lags.contains(intf)) continue;
      for (const Selto::String& name : {binding->second.primary, binding->second.fallback}) {
        const auto policy = world_.policies.find(name);
        if (policy == world_.policies.end()) continue;
        if (matches_ ? !installedSomewhere(name, intf) : agent_->installed(name, intf) != installedOk) continue;
        // Where one of its tables has failed, which one takes a packet is not for the reading to say.
        if (matches_ && failedSomewhere(name, intf)) break;
        if (dropped.contains(name)) break;
        for (int i = 0; i < 30; ++i) {
          const Packet packet = randomPacket();
          // A PBR policy is installed for each family apart.
          if (pbr_ && packet.destination.family == Ovnet::AddressFamily::ipv6 &&
              agent_->installed(name, intf, Option::ipv6) != installedOk)
            continue;
          PolicyMap::ClassMapMatchOption table = Option::ipv4;
          const auto expected = expectedClass(world_, policy->second, packet, &table);
          // A policy may be installed on an interface for some of its options only, as a fallback is where some
          // tables of its primary failed, so a packet counts only where the table that takes it is installed.
          if (matches_ && expected && agent_->installed(name, intf, table) != installedOk) continue;
          const Hit hit = hardware_->lookUp(intf, packet);
          if (expected) {
            EXPECT_EQ(fmt::format("{}/{}", hit.policy, hit.className), fmt::format("{}/{}", name, *expected))
                << intf << " " << fmt::format("{}", packet);
            if (forwarding_ && hit.className == *expected) {
              EXPECT_EQ(forwardingFate(hit), expectedForwardingFate(policy->second, *expected))
                  << intf << " " << fmt::format("{}", packet) << " " << hit.actions.describe({"default", "red"});
            } else if (pbr_ && hit.className == *expected && world_.routed.contains(intf)) {
              // An interface that is not routed forwards in no VRF, so a class there sets no nexthop.
              EXPECT_EQ(fate(hit), expectedFate(policy->second, *expected)) << intf << " " << fmt::format("{}", packet);
            }
          } else {
            EXPECT_NE(hit.policy, name) << intf << " " << fmt::format("{}", packet) << " hit " << hit.className;
          }
        }
        break;  // the primary, if it is installed, and else the fallback
      }
    }
  }

  bool installedSomewhere(const Selto::String& name, const Selto::String& intf) const {
    return std::ranges::any_of(std::array{Option::ipv4, Option::mac, Option::mpls},
                               [&](auto option) { return agent_->installed(name, intf, option) == installedOk; });
  }
  bool failedSomewhere(const Selto::String& name, const Selto::String& intf) const {
    return std::ranges::any_of(Option::all, [&](auto option) {
      return agent_->installed(name, intf, option).state == PolicyMap::InstalledState::failed;
    });
  }

  /// "via N" for a hit whose forwarding action resolved, else "none".
  std::string fate(const Hit& hit) const {
    if (!hit.pbrAction) return "none";
    const Umo::PbrActionValue& value = hit.pbrAction->value();
    const Umo::NexthopIndex followed = agent_->forwarding.follow(value.requestId);
    const Umo::NexthopIndex index = followed ? followed : value.nexthopIndex;
    return index ? fmt::format("via {}", index) : "none";
  }

  /// The route of the nexthop that the class sets: all of them have one.
  std::string expectedFate(const Policy& policy, const Selto::String& className) const {
    for (const Class& listed : policy.classes) {
      if (listed.name != className) continue;
      for (const Action& each : listed.actions) {
        if (const auto nexthop = nexthopOf_.find(each.get()); nexthop != nexthopOf_.end()) {
          return fmt::format("via {}", routeIndexOf(nexthop->second));
        }
      }
    }
    return "none";
  }

  /// What forwards a hit of the forwarding run: "via 7 ttl 5", "vtep N", "tunnel N encap E", and the tap-aggregation
  /// actions; "none" for nothing.
  std::string forwardingFate(const Hit& hit) const {
    std::vector<std::string> parts;
    // No action and drop carry the class's request identifier too, but only a routing action follows it.
    if (hit.pbrAction && hit.pbrAction->actionType() >= Umo::PbrActionType::setNexthop) {
      const Umo::PbrActionValue& value = hit.pbrAction->value();
      // A hardware that follows identifiers forwards by the present answer to a request, and by none once it has gone.
      const bool follows = byRequestId_ && agent_->forwarding.isAsked(value.requestId);
      if (const Umo::NexthopIndex index = follows ? agent_->forwarding.follow(value.requestId) : value.nexthopIndex) {
        parts.push_back(value.ttl ? fmt::format("via {} ttl {}", index, value.ttl) : fmt::format("via {}", index));
      }
    }
    if (hit.actions.vxlanNexthop) parts.push_back(fmt::format("vtep {}", hit.actions.vxlanNexthop));
    if (hit.actions.tunnelNexthop || hit.actions.tunnelEncapId != PolicyVpn::noEncapId) {
      parts.push_back(fmt::format("tunnel {} encap {}", hit.actions.tunnelNexthop, hit.actions.tunnelEncapId));
    }
    if (const auto group = hit.actions.configured.find(ActionType::setNexthopGroup);
        !byRequestId_ && !groupUntracked() && group != hit.actions.configured.end()) {
      parts.push_back(
          fmt::format("group {}", fmt::join(group->second.as<PolicyMap::SetNexthopGroup>()->nexthopGroup(), " ")));
    }
    for (const auto& [type, action] : hit.actions.configured) {
      if (const std::string tap = describeTapAgg(action); !tap.empty()) parts.push_back(tap);
    }
    return parts.empty() ? "none" : fmt::format("{}", fmt::join(parts, ", "));
  }

  /// Without request identifiers a nexthop group goes through the tap-aggregation groups. An agent that has none
  /// leaves the action alone, and nothing asks for it again, so, as with count, the rules show the group only when the
  /// class was last programmed: it is left out.
  bool groupUntracked() const { return !byRequestId_ && tapAggFeature_ == TapAgg::PolicyFeatureType::none; }

  /// A hardware that follows request identifiers is not told of resolutions, so the routing actions of its rules are
  /// those of when they were last written: one whose answer has gone stays, where a fresh agent has no action, and
  /// its index is the one of that time. The traffic check follows the identifiers; the comparison leaves them out.
  std::string withoutFollowedIndexes(const std::string& text) const {
    if (!byRequestId_) return text;
    static const std::regex followed("[^ ]+: setNexthop(Group)?( [0-9]+)?( ttl [0-9]+)?");
    return withoutActions(text, [](const std::string& action) { return std::regex_match(action, followed); });
  }

  static std::string describeTapAgg(const Action& action) {
    if (const auto group = action.as<PolicyMap::SetAggGroup>()) {
      return fmt::format("aggregate {} {}", fmt::join(group->aggGroup(), " "), fmt::join(group->aggIntf(), " "));
    }
    if (const auto mac = action.as<PolicyMap::SetMacAddress>()) {
      return fmt::format("mac {}", mac->macAddress().destination);
    }
    if (const auto sets = action.as<PolicyMap::ActionSet>()) {
      std::vector<std::string> named;
      for (const auto& [name, set] : sets->namedActionSet()) {
        const auto& destination = set->destination();
        named.push_back(destination ? fmt::format("{}={}", name, fmt::join(destination->aggGroup(), " "))
                                    : std::string(name));
      }
      return fmt::format("sets {}", fmt::join(named, " "));
    }
    return "";
  }

  /// The same, as the class's actions and the forwarding agents' final state give it. A class without a prefix pair
  /// to match has no tunnel rule, so its redirect into a tunnel forwards nowhere.
  std::string expectedForwardingFate(const Policy& policy, const Selto::String& className) const {
    const Fabric& fabric = world_.fabric;
    const auto routeIndex = [&](const L3::VrfName& vrf, const Ovnet::IpGenAddr& address) -> uint64_t {
      const auto route = fabric.routes.find({vrf, address});
      return route == fabric.routes.end() ? 0 : route->second.index;
    };
    const auto intfIndex = [&]() -> uint64_t {
      if (fabric.neighbours.size() != 1) return 0;
      for (const auto& [key, route] : fabric.routes) {
        if (key.second == *fabric.neighbours.begin() && route.intf == nexthopIntf) return route.index;
      }
      return 0;
    };
    for (const Class& listed : policy.classes) {
      if (listed.name != className) continue;
      std::vector<std::string> parts;
      Umo::Ttl ttl = 0;
      for (const Action& each : listed.actions) {
        if (const auto setsTtl = each.as<PolicyMap::SetTtl>()) ttl = setsTtl->ttl();
      }
      std::map<ActionType, std::string> tapAgg;  // in the order of the hardware's
      for (const Action& each : listed.actions) {
        uint64_t via = 0;
        if (const auto hop = each.as<PolicyMap::NexthopAction>()) {
          via = hop->intfId() ? intfIndex() : routeIndex(hop->vrfName(), *hop->nexthop().begin());
        } else if (const auto group = each.as<PolicyMap::SetNexthopGroup>(); group && !byRequestId_) {
          if (!groupUntracked()) parts.push_back(fmt::format("group {}", *group->nexthopGroup().begin()));
        } else if (group) {
          const auto found = fabric.groups.find(*group->nexthopGroup().begin());
          via = found == fabric.groups.end() || !found->second ? 0 : found->second.value;
        } else if (const auto vxlan = each.as<PolicyMap::RedirectVxlan>()) {
          if (!fabric.unreachableVteps.contains(vxlan->remoteVtep())) {
            parts.push_back(fmt::format("vtep {}", TunnelAgent::nextHopOf(vxlan->remoteVtep())));
          }
        } else if (const std::string tap = describeTapAgg(each); !tap.empty()) {
          tapAgg[each->actionType()] = tap;
        }
        if (via) parts.push_back(ttl ? fmt::format("via {} ttl {}", via, ttl) : fmt::format("via {}", via));
      }
      for (const auto& [type, tap] : tapAgg) parts.push_back(tap);
      return parts.empty() ? "none" : fmt::format("{}", fmt::join(parts, ", "));
    }
    return "none";
  }

  /// Without batches, a run's requests are answered, and reported installed, before its batch commit. A commit that
  /// fails only leaves its error: the hardware drops what the run staged, and a policy of it keeps what it had until it
  /// is programmed again. Those policies are left out of the traffic check and configured again.
  /// A policy's tables are programmed apart, so a table is dropped until that table itself is programmed again.
  std::set<Selto::String> droppedByAFailedCommit() const {
    using Table = std::pair<Selto::String, std::optional<PolicyMap::ClassMapMatchOption>>;
    std::set<Table> staged, programmed, dropped;
    std::set<Selto::String> policies;
    if (!mode_.batchCommit || mode_.batched) return policies;
    for (const Call& call : hardware_->calls().all()) {
      using enum Operation;
      const Table table{call.policy, call.option};
      if (call.operation == batchCommitPolicy) {
        if (call.error.empty()) {
          for (const Table& each : programmed) dropped.erase(each);
        } else {
          dropped.insert(staged.begin(), staged.end());
        }
        staged.clear();
        programmed.clear();
      } else if (call.error.empty() && (call.operation == commitPolicy || call.operation == addIntfToPolicy ||
                                        call.operation == removeIntfFromPolicy)) {
        staged.insert(table);
        if (call.operation == commitPolicy) programmed.insert(table);
      }
    }
    for (const auto& [policy, option] : dropped) policies.insert(policy);
    return policies;
  }

  Packet randomPacket() {
    if (matches_) {
      Packet packet{.source = pick<const char*>({"192.0.2.1", "10.1.0.1"}),
                    .destination = pick<const char*>({"10.0.0.1", "10.0.0.200", "10.0.1.1", "192.0.2.2"}),
                    .proto = pick<uint8_t>({tcp, udp, 1}),
                    .sport = pick<uint16_t>({0, 80, 1000, 5000}),
                    .dport = pick<uint16_t>({80, 443, 1000, 1500, 5000}),
                    .sourceMac = pick(macs),
                    .destinationMac = pick(macs)};
      if (chance(0.2)) {
        packet.etherType = otherEtherType;
      } else if (chance(0.2)) {
        packet.etherType = Packet::mplsEtherType;
      }
      return packet;
    }
    if (pbr_ && chance(0.4)) {
      return {
          .source = pick<const char*>({"2001:db8:2::1", "2001:db8:1::1"}),
          .destination = pick<const char*>({"2001:db8::1", "2001:db8::8000:0:0:1", "2001:db8:0:1::1", "2001:db8:5::2"}),
          .proto = pick<uint8_t>({tcp, udp, 58}),
          .sport = pick<uint16_t>({0, 80, 1000, 5000}),
          .dport = pick<uint16_t>({80, 443, 1000, 1500, 5000})};
    }
    Packet packet{.source = pick<const char*>({"192.0.2.1", "10.1.0.1"}),
                  .destination = pick<const char*>({"10.0.0.1", "10.0.0.200", "10.0.1.1", "192.0.2.2"}),
                  .proto = pick<uint8_t>({tcp, udp, 1}),
                  .sport = pick<uint16_t>({0, 80, 1000, 5000}),
                  .dport = pick<uint16_t>({80, 443, 1000, 1500, 5000})};
    return packet;
  }

  /// A policy that failed is configured again, as an operator would do once the hardware is well. A new version of the
  /// same configuration would not do: it gives the classes new actions, and the policy only updates those.
  void touchFailedPolicies() {
    const std::set<Selto::String> dropped = droppedByAFailedCommit();
    for (const auto& [name, policy] : world_.policies) {
      const auto policyStatus = agent_->status->status(name);
      if (!policyStatus) continue;
      bool failed = dropped.contains(name);
      for (const auto& [intf, intfStatus] : policyStatus->intfStatus()) {
        for (const auto& [option, installed] : intfStatus->installed()) {
          failed = failed || installed.state == PolicyMap::InstalledState::failed;
        }
      }
      if (!failed) continue;
      log(fmt::format("touch {}", name));
      agent_->deletePolicy(name);
      agent_->settle();
      agent_->setPolicy(name, policy);
    }
    agent_->settle();
  }

  void unconfigureAll() {
    Agent& agent = *agent_;
    for (const auto& [intf, binding] : world_.bindings) agent.apply(intf, {});
    for (const auto& [name, policy] : world_.policies) agent.deletePolicy(name);
    for (const auto& [name, classMap] : world_.classMaps) agent.deleteClassMap(name);
    for (const auto& [name, acl] : world_.acls) agent.deleteAcl(name, aclTypeOf(name));
    agent.fieldSetConfig->fieldSetIpPrefixDelAll();
    agent.fieldSetConfig->fieldSetL4PortDelAll();
    for (const auto& [member, lag] : world_.lags) agent.setLag(member, "");
    for (const auto& [intf, vrf] : world_.routed) agent.setUnrouted(intf);
    EXPECT_TRUE(agent.settle());
  }

  void checkEmpty() {
    SCOPED_TRACE("with everything unconfigured");
    Agent& agent = *agent_;
    EXPECT_TRUE(hardware_->empty()) << hardware_->dump();
    EXPECT_TRUE(agent.sm().policyMapSm().empty());
    EXPECT_TRUE(agent.sm().intfPolicy().empty());
    for (const auto& [intf, name] : agent.sm().intfFallbackPolicy())
      ADD_FAILURE() << intf << " keeps fallback " << name;
    EXPECT_EQ(statusText(agent), "");
    if (forwarding_) {
      EXPECT_EQ(tapAggText(agent), "");
      EXPECT_FALSE(agent.forwarding.hasRequests());
      EXPECT_FALSE(agent.tunnels.hasRequests());
    }
    const auto global = agent.sm().commonData();
    ASSERT_TRUE(global);
    EXPECT_TRUE(global->policiesWithClass().empty());
    EXPECT_TRUE(global->policyClassWithAcl4().empty());
    EXPECT_TRUE(global->activeFallbackPolicy().empty());
    for (const auto& [option, registry] : global->aclChangeNotificationRegistry()) {
      EXPECT_TRUE(registry->aclChangeNotification().empty()) << shortName(option);
    }
    if (const auto fieldSets = global->fieldSetChangeNotificationRegistry()) {
      EXPECT_TRUE(fieldSets->fieldSetIpv4PrefixToPolicy().empty());
      EXPECT_TRUE(fieldSets->fieldSetL4PortToPolicy().empty());
    }
  }

  /// Gives a new agent only the final configuration.
  void compareWithFresh(const std::string& soakedHardware, const std::string& soakedStatus,
                        const std::string& soakedTapAgg) {
    const auto hardware = makeHardware();
    Agent agent(hardware, options());
    hardware->fieldSetsIs(agent.fieldSetConfig);
    for (const auto& [name, members] : world_.prefixSets)
      fillFieldSet(agent.fieldSetConfig->fieldSetIpPrefixIs(name, Ovnet::AddressFamily::ipv4), members);
    for (const auto& [name, members] : world_.portSets)
      fillFieldSet(agent.fieldSetConfig->fieldSetL4PortIs(name), members);
    if (pbr_ && !forwarding_) setRoutes(agent.forwarding);
    if (forwarding_) setFabric(agent, world_.fabric);
    for (const auto& [intf, vrf] : world_.routed) agent.setRouted(intf, vrf);
    if (!world_.redRouting) agent.setRouting("red", false);
    for (const auto& [member, lag] : world_.lags) agent.setLag(member, lag);
    for (const auto& [name, rules] : world_.acls) setAclOf(agent, name, rules);
    for (const auto& [name, acls] : world_.classMaps) {
      const auto extras = world_.classMapExtras.find(name);
      agent.setClassMap(
          name, extras == world_.classMapExtras.end() ? classMapMatches(acls) : classMapMatches(acls, extras->second));
    }
    for (const auto& [name, policy] : world_.policies) agent.setPolicy(name, policy);
    for (const auto& [intf, binding] : world_.bindings) agent.apply(intf, binding);
    agent.sm().pendingOperationTimeoutIs(pendingTimeout);
    agent.start();
    EXPECT_TRUE(agent.settle());
    if (forwarding_) agent.wait(unresolvedTimeout);
    // As after the changes: a run whose last request failed leaves what it staged to the next commit.
    if (mode_.batchCommit) hardware->batchCommitPolicy();
    if (std::getenv("SOAK_VERBOSE"))
      fmt::print("soaked:\n{}{}\nfresh:\n{}{}\n", soakedHardware, soakedStatus, hardware->dump(), statusText(agent));
    const auto comparable = [&](const std::string& dump) {
      const std::string tracked = withoutUntrackedActions(dump);
      if (!forwarding_) return withoutFallbacks(tracked, world_);
      std::string forwarded = withoutFollowedIndexes(withoutNoActions(tracked));
      if (groupUntracked()) {
        forwarded =
            withoutActions(forwarded, [](const std::string& action) { return action.starts_with("setNexthopGroup("); });
      }
      return withoutFallbacks(forwarded, world_);
    };
    EXPECT_EQ(comparable(soakedHardware), comparable(hardware->dump()))
        << "the hardware differs from that of a fresh agent";
    EXPECT_EQ(withoutFallbacks(soakedStatus, world_), withoutFallbacks(statusText(agent), world_))
        << "the status differs from that of a fresh agent";
    EXPECT_EQ(soakedTapAgg, tapAggText(agent)) << "the aggregation groups differ from those of a fresh agent";
  }

  const uint64_t seed_;
  const bool pbr_;
  /// Draws every kind of forwarding action, and changes what resolves them.
  const bool forwarding_;
  /// Draws MAC lists, MPLS and field sets besides, and the actions that the QoS runs leave out.
  const bool matches_;
  TapAgg::PolicyFeatureType tapAggFeature_ = TapAgg::PolicyFeatureType::none;
  /// Whether the hardware follows request identifiers. Only then does the forwarding agent resolve nexthop groups; else
  /// the hardware forwards to the group by its name.
  bool byRequestId_ = false;
  /// Where the actions being drawn go, for the action sets that name them.
  Selto::String drawingPolicy_;
  Selto::String drawingClass_;
  std::mt19937_64 random_;
  /// The nexthop that each drawn PBR action sets.
  std::map<const PolicyMap::Action*, size_t> nexthopOf_;
  /// The interfaces that moved to another VRF since their primary (false) or their fallback (true) last took them.
  std::set<std::pair<Selto::String, bool>> movedSinceTaken_;
  /// Kept, so that no other action takes the address of one.
  std::vector<Action> drawnNexthops_;
  Mode mode_;
  bool denyRulesAllowed_ = true;
  World world_;
  std::vector<std::string> changes_;

  Selto::Ptr<Hardware> hardware_;
  std::optional<Agent> agent_;
};

// Reporting.

uint64_t fromEnvironment(const char* name, uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

struct Running {
  uint64_t seed = 0;
  const Soak* soak = nullptr;
};
Running running;

void printRun(FILE* out) {
  if (!running.soak) return;
  fmt::print(out, "\nseed {} failed, after these changes:\n", running.seed);
  for (const std::string& change : running.soak->changes()) fmt::print(out, "  {}\n", change);
  fmt::print(out, "replay with SOAK_FIRST={} SOAK_SEEDS=1\n", running.seed);
  std::fflush(out);
}

/// An assertion or a sanitizer ends the process. It prints the run before it goes.
void printOnDeath() {
  printRun(stderr);
  running.soak = nullptr;
}

int failedParts() {
  const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result.total_part_count(); ++i) failed += result.GetTestPartResult(i).failed();
  return failed;
}

void installDeathReport() {
  static bool installed = false;
  if (std::exchange(installed, true)) return;
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(printOnDeath);
#endif
  std::signal(SIGABRT, [](int signal) {
    printOnDeath();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  });
}

void soakSeeds(Stream stream, std::string_view name) {
  installDeathReport();
  const uint64_t first = fromEnvironment("SOAK_FIRST", 1);
  const uint64_t count = fromEnvironment("SOAK_SEEDS", 4);
  const uint64_t changes = fromEnvironment("SOAK_CHANGES", 200);
  const uint64_t shard = fromEnvironment("SOAK_SHARD", 0);
  const uint64_t shards = std::max<uint64_t>(1, fromEnvironment("SOAK_SHARDS", 1));
  const uint64_t maxFailures = fromEnvironment("SOAK_MAX_FAILURES", 3);

  uint64_t ran = 0;
  uint64_t failedRuns = 0;
  for (uint64_t seed = first; seed < first + count && failedRuns < maxFailures; ++seed) {
    if (seed % shards != shard) continue;
    const Vek::SteppedClock clock;
    Soak soak(seed, stream);
    running = {seed, &soak};
    const int failedBefore = failedParts();
    soak.run(changes);
    if (failedParts() > failedBefore) {
      printRun(stdout);
      ++failedRuns;
    }
    running.soak = nullptr;
    ++ran;
  }
  fmt::print("soak{}: {} runs of {} changes, {} failed\n", name, ran, changes, failedRuns);
}

TEST(Soak, ManyRandomChangesEndAsAFreshAgentWould) { soakSeeds(Stream::qos, ""); }

/// The same changes on policy-based routing, with IPv6 lists and classes, and nexthops that the forwarding agent
/// resolves: a packet's class gives its nexthop.
TEST(Soak, PbrPoliciesEndAsAFreshAgentWould) { soakSeeds(Stream::pbr, " pbr"); }

/// PBR, or tap aggregation, with every kind of forwarding action, while the routes, nexthop groups, tunnels, neighbours
/// and VTEPs that resolve them change: a packet's class gives what forwards it.
TEST(Soak, ForwardingActionsOfEveryKindEndAsAFreshAgentWould) { soakSeeds(Stream::forwarding, " forwarding"); }

/// QoS policies whose classes also match MAC lists, MPLS and field sets, with the MAC lists in tables of their own or
/// in the IP tables, and the actions that the QoS runs leave out. Field sets change and go, and the policies that name
/// them must be programmed again.
TEST(Soak, MatchesOfEveryKindEndAsAFreshAgentWould) { soakSeeds(Stream::matches, " matches"); }

}  // namespace

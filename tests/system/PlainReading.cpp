/*
 * Predicts, from the configured `World` alone, which class of a policy takes a packet and which
 * errors its tables are refused with. Both class lookups end in `classIn`, which ranks the
 * classes, gathers each one's lists and lets the first matching rule decide, using the matchers
 * above it. `refusalsOf` walks the same classes and lists, but judges the rules without a packet.
 * In both, matches written in the class itself take the place of a class map of the same name.
 */
#include "tests/system/PlainReading.h"

#include <algorithm>

namespace Soak {

namespace {

// `lt` and `gt` need one port in the list and `range` two, since `at` throws on a shorter list.
// With an empty list `eq` takes no port and `neq` takes every port.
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
    // Both ends belong to the range: 20 to 30 takes 20 and 30, where `lt` and `gt` leave their
    // bound out.
    case Acl::PortOper::range:
      return ports.at(0) <= port && port <= ports.at(1);
  }
  return false;
}

/// A TTL compared otherwise than by equality is one that the packet's exceeds.
bool ttlMatches(const Acl::IpFilterBase& filter, uint8_t ttl) {
  switch (filter.ttlOper) {
    case Acl::TtlOper::none:
      return true;
    case Acl::TtlOper::eq:
      return ttl == filter.ttl;
    case Acl::TtlOper::other:
      return ttl > filter.ttl;
  }
  return false;
}

// A field that the filter leaves unset restricts nothing; the first set field that disagrees ends
// the match.
bool ruleMatches(const World& world, const Rule& rule, const Packet& packet) {
  const Acl::IpFilterBase& filter = rule.ip;
  const RuleCapabilities& can = world.capabilities;
  if (filter.source && !filter.source.contains(packet.source)) return false;
  if (filter.destination && !filter.destination.contains(packet.destination)) return false;
  if (!ttlMatches(filter, packet.ttl) || (filter.ecn && filter.ecn != packet.ecn)) return false;
  // Without the capability the test is skipped, so the rule widens: one for VLAN 10 then takes
  // VLAN 20 too.
  if (can.vlan && filter.vlan && filter.vlan != packet.vlan) return false;
  if (can.vni && filter.vni && filter.vni != packet.vni) return false;
  // `any` is a wildcard, so it returns before protocols are compared, and the rule's ports and TCP
  // flags go unread.
  if (filter.proto == Acl::IpProto::any) return true;
  if (filter.proto != packet.proto) return false;
  if (filter.proto == tcp && can.tcpFlag) {
    // Each flag of the filter must be set, and further ones do no harm: a filter on SYN and ACK
    // takes SYN+ACK+PSH but not SYN alone.
    if ((packet.tcpFlags & filter.tcpFlag) != filter.tcpFlag) return false;
    if (filter.established && !(packet.tcpFlags & (Acl::TcpFlag::ack | Acl::TcpFlag::rst))) return false;
  }
  if (filter.proto != tcp && filter.proto != udp) return true;
  return portMatches(filter.sport, packet.sport) && portMatches(filter.dport, packet.dport);
}

// Unlike in `ruleMatches`, the VLAN counts here whatever the capabilities say.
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
    // No names means no restriction, but names whose sets are all absent let nothing through: the
    // loop skips them and ends in false.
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
    // Reached only when the class names port sets, which then shut out other protocols: a UDP
    // packet fails even with its port in range.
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

/// The class that takes the packet in the table `only`, or, without it, in the first table that has one for it.
std::optional<Selto::String> classIn(const World& world, const Policy& policy, const Packet& packet,
                                     std::optional<PolicyMap::ClassMapMatchOption> only,
                                     PolicyMap::ClassMapMatchOption* table) {
  std::vector<std::pair<PolicyMap::ClassPriority, const Class*>> byPriority;
  for (PolicyMap::ClassPriority priority = 0; const Class& listed : policy.classes) {
    // A class without a priority gets 10 more than the one listed before it: priorities 0, 5, 0
    // become 10, 5, 15, so the second class is tried first.
    priority = listed.priority ? listed.priority : priority + 10;
    byPriority.emplace_back(priority, &listed);
  }
  std::ranges::sort(byPriority, {}, [](const auto& entry) { return entry.first; });

  const uint16_t etherType = packet.effectiveEtherType();
  const bool ipv6 = etherType == Packet::ipv6EtherType;
  const bool ip = ipv6 || etherType == Packet::ipv4EtherType;
  const World::ClassMapExtras none;
  // Field sets and the MPLS match count only for a class without matches of its own; `none` stands
  // for no restriction and outlives the references returned to it.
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
        // An IP lookup skips MAC lists and those of the other family; the rest keep their order in
        // the class map, which decides which rule matches first.
        if (mac ? !isMacAcl(name) : isMacAcl(name) || isIpv6Acl(name) != ipv6) continue;
        if (const auto acl = world.acls.find(name); acl != world.acls.end()) lists.emplace_back(&acl->second, mac);
      }
    }
    return lists;
  };
  // A deny ends the search in this class only, and the caller goes on to the next. Field sets
  // narrow each IP rule, so a deny whose packet lies outside them is passed over and a later
  // permit can still take it. MAC rules ignore the sets, and a class without lists permits
  // nothing.
  const auto permits = [&](const Class& listed, const std::vector<std::pair<const Rules*, bool>>& lists) {
    const World::ClassMapExtras& extras = extrasOf(listed);
    for (const auto& [rules, mac] : lists) {
      for (const Rule& rule : *rules) {
        const bool matches =
            mac ? macRuleMatches(rule, packet) : ruleMatches(world, rule, packet) && inFieldSets(world, extras, packet);
        if (matches) return rule.action == Acl::Action::permit;
      }
    }
    return false;
  };

  const bool macTable = world.servesMac() && !world.matchMacInIpDb;
  const PolicyMap::ClassMapMatchOption family = etherType == Packet::mplsEtherType ? Option::mpls
                                                : ipv6                             ? Option::ipv6
                                                                                   : Option::ipv4;
  for (const auto& [priority, listed] : byPriority) {
    // When `only` names another table, this stage is left for the MAC stage below, which then
    // checks `only` itself.
    if (only && only != family) break;
    // An MPLS match needs no list, so the first such class takes the packet.
    if (etherType == Packet::mplsEtherType && extrasOf(*listed).mpls) {
      if (table) *table = Option::mpls;
      return listed->name;
    }
    if (!ip) continue;
    // The MAC lists go in first, so a MAC deny keeps the class from taking a packet that its IP
    // lists permit.
    auto lists = world.servesMac() && !macTable ? listsOf(*listed, true) : decltype(listsOf(*listed, true))();
    for (const auto& list : listsOf(*listed, false)) lists.push_back(list);
    if (permits(*listed, lists)) {
      // This holds also when a MAC rule matched, as it stands in the IP table here.
      if (table) *table = ipv6 ? Option::ipv6 : Option::ipv4;
      return listed->name;
    }
  }
  if (!macTable || (only && only != Option::mac)) return std::nullopt;
  // A second pass over the classes is needed because a low-ranked class in the IP table beats a
  // high-ranked one in the MAC table.
  for (const auto& [priority, listed] : byPriority) {
    if (permits(*listed, listsOf(*listed, true))) {
      if (table) *table = Option::mac;
      return listed->name;
    }
  }
  return std::nullopt;
}

}  // namespace

namespace {

const std::string deniesRefused = "This feature does not support deny rules in ACLs.";
const std::string ttlRefused = "This feature does not support ACL rules that match on TTL values.";
const std::string onlyTtlEq = "This feature support ACL rules to match only TTL equal operation";
const std::string ecnRefused = "This feature does not support ACL rules that match on ECN values.";

}  // namespace

const std::set<std::string>& everyRefusal() {
  static const std::set<std::string> texts = {deniesRefused, ttlRefused, onlyTtlEq, ecnRefused};
  return texts;
}

std::set<std::string> refusalsOf(const World& world, const Policy& policy, PolicyMap::ClassMapMatchOption option) {
  if (option == Option::mpls) return {};
  const RuleCapabilities& can = world.capabilities;
  // The first check that a rule fails gives its error.
  const auto refusalOf = [&](const Rule& rule, bool mac) -> std::string {
    // The order matters: a deny rule that also matches on TTL yields only the deny text, and a MAC
    // rule can be refused for nothing else.
    if (rule.action == Acl::Action::deny && !can.denyRules) return deniesRefused;
    if (mac) return "";
    const Acl::IpFilterBase& filter = rule.ip;
    if (filter.ttlOper != Acl::TtlOper::none && !can.ttl) return ttlRefused;
    if (filter.ttlOper == Acl::TtlOper::other && can.onlyTtlEq) return onlyTtlEq;
    if (filter.ecn && !can.ecn) return ecnRefused;
    return "";
  };
  // Being a set, it holds a text once however many rules earn it.
  std::set<std::string> refusals;
  const auto take = [&](const Rules& rules, bool mac) {
    for (const Rule& rule : rules) {
      if (std::string refusal = refusalOf(rule, mac); !refusal.empty()) refusals.insert(std::move(refusal));
    }
  };
  // With `matchMacInIpDb`, "the MAC rules then live in the IPv4 and IPv6 tables": a MAC list's rule that the switch
  // cannot take fails those tables.
  const bool macInThisTable =
      option == Option::mac ? !world.matchMacInIpDb : world.matchMacInIpDb && option != Option::mpls;
  for (const Class& listed : policy.classes) {
    if (!listed.matches.empty()) {
      const auto matched = listed.matches.front().option;
      if (matched == option || (matched == Option::mac && macInThisTable)) {
        take(listed.matches.front().rules, matched == Option::mac);
      }
      // Goes on even when the match belongs to another table, so that a class map of the same name
      // is not read.
      continue;
    }
    const auto classMap = world.classMaps.find(listed.name);
    if (classMap == world.classMaps.end()) continue;
    for (const auto& name : classMap->second) {
      const auto acl = world.acls.find(name);
      if (acl == world.acls.end()) continue;
      if (isMacAcl(name) ? !macInThisTable : aclTypeOf(name) != PolicyMap::aclTypeOf(option)) continue;
      take(acl->second, isMacAcl(name));
    }
  }
  return refusals;
}

std::optional<Selto::String> expectedClass(const World& world, const Policy& policy, const Packet& packet,
                                           PolicyMap::ClassMapMatchOption* table) {
  return classIn(world, policy, packet, std::nullopt, table);
}

// No `table` is passed on, since the caller has already chosen it.
std::optional<Selto::String> expectedClassIn(const World& world, const Policy& policy, const Packet& packet,
                                             PolicyMap::ClassMapMatchOption table) {
  return classIn(world, policy, packet, table, nullptr);
}

}  // namespace Soak

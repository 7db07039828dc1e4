/*
 * Holds the rules of a table in order and finds the one that takes a packet. A rule tests its
 * filter first, then for IP the field sets and the hardware entries; the table walks the rules and
 * lets a denial skip the rest of its class. Appending also maintains the index by key, the entry
 * count and the set of range checkers, so rules and entries must enter through the append methods.
 */
#include "sim/RuleTable.h"

#include <algorithm>

#include <fmt/ranges.h>

namespace Sim {
namespace {

using PolicyMap::SubRuleData;

// A marker rather than a mask: matchesEntry compares the whole value and then accepts either flag.
// Used as a mask, it would demand all eight bits.
constexpr uint8_t ackOrRst = 0xff;

// The two numbers change meaning with isRange. As a range they are the inclusive ends. Otherwise
// they are value and mask: data 0x0400 with mask 0xfc00 takes ports 1024 to 2047, and 0 with 0
// takes any port.
bool matchesPort(bool isRange, uint16_t data, uint16_t mask, uint16_t port) {
  return isRange ? data <= port && port <= mask : (port & mask) == data;
}

bool matchesEntry(const SubRuleData& entry, const Packet& packet) {
  return (entry.tcpFlag == ackOrRst ? established(packet) : (packet.tcpFlags & entry.tcpFlag) == entry.tcpFlag) &&
         matchesPort(entry.l4SrcIsRange, entry.l4SrcData, entry.l4SrcMask, packet.sport) &&
         matchesPort(entry.l4DstIsRange, entry.l4DstData, entry.l4DstMask, packet.dport);
}

bool inRanges(const std::optional<std::set<Classification::NumericalRange>>& ranges, uint16_t value) {
  // An absent set accepts any value, but a set that is present and empty accepts none.
  return !ranges || std::ranges::any_of(*ranges, [&](const Classification::NumericalRange& range) {
    return range.rangeStart <= value && value <= range.rangeEnd;
  });
}

bool inPrefixes(const std::optional<std::set<Ovnet::IpGenPrefix>>& prefixes, const Ovnet::IpGenAddr& address) {
  return !prefixes ||
         std::ranges::any_of(*prefixes, [&](const Ovnet::IpGenPrefix& prefix) { return prefix.contains(address); });
}

/// "{10.0.0.0/24,10.1.0.0/16}", "{80-80,1000-1999}"
template <class Member>
std::string describeSet(const std::set<Member>& members) {
  std::vector<std::string> texts;
  for (const Member& member : members) {
    if constexpr (std::is_same_v<Member, Classification::NumericalRange>) {
      texts.push_back(fmt::format("{}-{}", member.rangeStart, member.rangeEnd));
    } else {
      texts.push_back(fmt::format("{}", member));
    }
  }
  return fmt::format("{{{}}}", fmt::join(texts, ","));
}

}  // namespace

bool FieldSetMembers::matches(const Packet& packet) const {
  if (!inPrefixes(sources, packet.source) || !inPrefixes(destinations, packet.destination)) return false;
  if (protocols.empty()) return true;
  // A protocol whose ports fail does not end the search, since a later one may still match. Source
  // and destination ports must both fit within the same Ports element, not across two of them.
  return std::ranges::any_of(protocols, [&](const Protocol& protocol) {
    if (packet.proto < protocol.protocols.rangeStart || packet.proto > protocol.protocols.rangeEnd) return false;
    return protocol.ports.empty() || std::ranges::any_of(protocol.ports, [&](const Ports& ports) {
             return inRanges(ports.sports, packet.sport) && inRanges(ports.dports, packet.dport);
           });
  });
}

std::string FieldSetMembers::describe() const {
  if (empty()) return "";
  std::string text = " where";
  if (sources) text += " src in " + describeSet(*sources);
  if (destinations) text += " dst in " + describeSet(*destinations);
  for (const Protocol& protocol : protocols) {
    text += fmt::format(" proto {}-{}", protocol.protocols.rangeStart, protocol.protocols.rangeEnd);
    for (const Ports& ports : protocol.ports) {
      if (ports.sports) text += " sport in " + describeSet(*ports.sports);
      if (ports.dports) text += " dport in " + describeSet(*ports.dports);
    }
  }
  return text;
}

bool InstalledRule::matches(const Packet& packet) const {
  // A MAC rule is decided by its filter alone; entries and field sets are not consulted.
  if (const auto* mac = std::get_if<Acl::MacFilter>(&filter)) return Sim::matches(*mac, packet);
  if (const auto* ip = std::get_if<Acl::IpFilterBase>(&filter)) {
    // An IP rule without entries matches nothing, because any_of over an empty list is false.
    return Sim::matches(*ip, packet) && fieldSets.matches(packet) &&
           std::ranges::any_of(entries, [&](const SubRuleData& entry) { return matchesEntry(entry, packet); });
  }
  // An MPLS rule accepts whatever reaches it, so the choice of table must already have selected
  // MPLS packets. MatchesNothing ends here as false.
  return std::holds_alternative<MatchesMpls>(filter);
}

std::set<RangeChecker> rangeCheckersOf(const SubRuleData& entry) {
  std::set<RangeChecker> checkers;
  // The first member tells source from destination, so equal ranges on the two sides remain two
  // checkers.
  if (entry.l4SrcIsRange) checkers.insert({true, entry.l4SrcLow(), entry.l4SrcHigh()});
  if (entry.l4DstIsRange) checkers.insert({false, entry.l4DstLow(), entry.l4DstHigh()});
  return checkers;
}

void RuleTable::append(InstalledRule rule) {
  // The entries are taken out and put back one by one through appendEntry, which keeps the count
  // and the range checkers right.
  const std::vector<SubRuleData> entries = std::exchange(rule.entries, {});
  // Must come before the push, while the size is still the new rule's index. Indexes stay valid
  // when the vector grows, where pointers would not.
  positions_.emplace(rule.key, rules_.size());
  rules_.push_back(std::move(rule));
  for (const SubRuleData& entry : entries) appendEntry(entry);
}

void RuleTable::appendEntry(const SubRuleData& entry) {
  // Needs at least one rule in the table, since back() of an empty vector is undefined.
  rules_.back().entries.push_back(entry);
  ++entryCount_;
  // Equal checkers merge: two entries that both need destination ports 1000 to 1999 take up one.
  rangeCheckers_.merge(rangeCheckersOf(entry));
}

const InstalledRule* RuleTable::find(const PolicyMap::AclRuleKey& key) const {
  // When a key occurs twice this gives one of its rules, with no promise which. updateActions goes
  // through them all.
  const auto found = positions_.find(key);
  return found == positions_.end() ? nullptr : &rules_[found->second];
}

void RuleTable::updateActions(const PolicyMap::AclRuleKey& key, const PolicyMap::ClassMapSmCommonData& classData,
                              const L3::VrfName& vrf, const Mirroring::Config* sessions) {
  for (auto [position, end] = positions_.equal_range(key); position != end; ++position) {
    rules_[position->second].actions.update(classData, vrf, sessions);
  }
}

const InstalledRule* RuleTable::lookUp(const Packet& packet) const {
  std::optional<Selto::String> deniedClass;
  for (const InstalledRule& rule : rules_) {
    // If class A denies a packet, A's later permits are skipped and class B may still take it.
    // Only the latest denying class is remembered, which relies on the rules of a class standing
    // together.
    if (deniedClass == rule.key.classMapName || !rule.matches(packet)) continue;
    if (rule.action == Acl::Action::permit) return &rule;
    deniedClass = rule.key.classMapName;
  }
  return nullptr;
}

}  // namespace Sim

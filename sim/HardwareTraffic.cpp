// What the tables do with packets, and what can be seen of them.

#include <algorithm>
#include <cstdio>

#include "sim/Hardware.h"
#include "varediz/types/PolicyMapCounterPerInterface.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace Sim {
namespace {

using namespace PolicyMap;

// A packet of another EtherType, such as ARP (0x0806), has no family here. The callers then try
// the MAC tables alone.
std::optional<ClassMapMatchOption> familyOf(const Packet& packet) {
  switch (packet.effectiveEtherType()) {
    case Packet::ipv4EtherType:
      return Option::ipv4;
    case Packet::ipv6EtherType:
      return Option::ipv6;
    case Packet::mplsEtherType:
      return Option::mpls;
    default:
      return std::nullopt;
  }
}

void writeLine(uint32_t fd, const Selto::String& line) { dprintf(static_cast<int>(fd), "%s\n", line.c_str()); }

}  // namespace

/// A port-channel's policy sees the packets of its members, bound one by one or as the whole port-channel, but a
/// subinterface's does not see those of its parent.
bool Hardware::carries(IntfPair bound, IntfId intf) const {
  // A subinterface binding also names its parent in intfId, so the second test must exclude it.
  // Otherwise traffic on the parent would meet the subinterface's policy.
  if (bound.logicalIntf == intf || (bound.intfId == intf && !Ovnet::SubIntfId::isSubIntfId(bound.logicalIntf)))
    return true;
  const auto lag = portChannelOfGet(intf);
  // Both halves of the pair must be the port-channel. A binding of {port-channel, its
  // subinterface} therefore does not carry packets that arrive on a member.
  return lag && bound.intfId == *lag && bound.logicalIntf == *lag;
}

// Null when no binding carries the interface. The pointer refers into the table's own bindings, so
// it must not outlive a change to them.
const Hardware::Bindings::value_type* Hardware::latestCarrying(const Table& table, IntfId intf) const {
  const Bindings::value_type* latest = nullptr;
  for (const auto& each : table.bindings) {
    if (carries(each.first, intf) && (!latest || each.second.order > latest->second.order)) latest = &each;
  }
  return latest;
}

// The packet's own family goes first, and MAC rules are tried only when it gives no hit. Counting
// happens only on a hit, so a miss in the IP table leaves no trace before the MAC lookup.
Hit Hardware::lookUp(IntfId intf, const Packet& packet) {
  const auto family = familyOf(packet);
  Hit hit = family ? lookUp(*family, intf, packet) : Hit();
  return hit ? hit : lookUp(Option::mac, intf, packet);
}

// Takes the same path as lookUp but stops at found, so no counter moves. The two must keep the
// same order of families, or a peek would foretell a different rule from the one that counts.
Hit Hardware::peek(IntfId intf, const Packet& packet) const {
  const auto family = familyOf(packet);
  const Hit hit = family ? found(*family, intf, packet).hit : Hit();
  return hit ? hit : found(Option::mac, intf, packet).hit;
}

// Chooses the table as found does, but without a packet: among the committed tables of this
// option, the one whose carrying binding has the highest order. The result stays default when
// there is none.
Hardware::Front Hardware::frontOn(IntfId intf, MatchOption option) const {
  const Bindings::value_type* bound = nullptr;
  Front front;
  for (const auto& [key, table] : tables_) {
    if (key.second != option || !table.rules) continue;
    const Bindings::value_type* each = latestCarrying(table, intf);
    if (!each || (bound && bound->second.order > each->second.order)) continue;
    bound = each;
    front = {std::string(key.first.name), undeleted_.contains(key) || table.unremoved.contains(each->first)};
  }
  return front;
}

// Unlike frontOn, this does not ask whether the table has rules, so a binding on a table not yet
// committed has a number too.
std::optional<uint64_t> Hardware::bindingNumberOn(const String& policy, MatchOption option, IntfId intf) const {
  const Table* table = findTable(policy, option);
  const Bindings::value_type* bound = table ? latestCarrying(*table, intf) : nullptr;
  return bound ? std::optional(bound->second.order) : std::nullopt;
}

// Only the most recently bound committed table decides. With policy A bound at order 3 and B at
// order 5, a packet that B does not permit is a miss for this option, even if A would permit it.
Hardware::Found Hardware::found(MatchOption option, IntfId intf, const Packet& packet) const {
  const Table* hitTable = nullptr;
  const Bindings::value_type* hitBinding = nullptr;
  for (const auto& [key, table] : tables_) {
    if (key.second != option || !table.rules) continue;
    const Bindings::value_type* bound = latestCarrying(table, intf);
    if (!bound || (hitBinding && hitBinding->second.order > bound->second.order)) continue;
    std::tie(hitTable, hitBinding) = std::tuple(&table, bound);
  }
  const InstalledRule* hitRule = hitTable ? hitTable->rules->lookUp(packet) : nullptr;
  if (!hitRule) return {};
  // One rule can forward differently by binding, so the forwarding action is picked by the VRF of
  // the binding that won, not by the rule alone.
  return {{hitRule->key.policy.name, hitRule->key.classMapName, hitRule->text, hitRule->actions,
           hitRule->actions.pbrIn(hitBinding->second.forwardingVrf()), option},
          hitRule,
          hitBinding->first};
}

Hit Hardware::lookUp(MatchOption option, IntfId intf, const Packet& packet) {
  Found found = this->found(option, intf, packet);
  if (!found.hit) return {};
  // The key consists of policy, class, access list and rule text, so rules that agree in these
  // four share one count. The call to at relies on the rule's policy being the one under which its
  // table is stored.
  Counts& counts = tables_.at({found.rule->key.policy, option}).counts[found.rule->counterKey()];
  counts.total += {.pktHits = 1, .byteHits = packet.bytes, .time = Vek::System::currentTime()};
  // Filed under the pair that was bound, not the interface on which the packet came. A packet on a
  // member of a port-channel bound as a whole counts for the port-channel.
  PacketAndByte& onIntf = counts.byIntf[{found.bound.intfId, found.bound.logicalIntf}];
  onIntf = {onIntf.packetCount + 1, onIntf.byteCount + packet.bytes};
  return std::move(found.hit);
}

// Acts as if one packet of this size had hit each rule of the committed tables. Only the totals
// grow, not the counts by interface, and two rules with one counter key add two hits to it.
void Hardware::countEachRule(uint64_t bytes) {
  for (auto& [key, table] : tables_) {
    if (!table.rules) continue;
    for (const InstalledRule& rule : table.rules->rules()) {
      table.counts[rule.counterKey()].total += {.pktHits = 1, .byteHits = bytes, .time = Vek::System::currentTime()};
    }
  }
}

/// A MAC rule may stand in both IP tables, and an MPLS key stands for its whole table.
std::vector<Hardware::Counts*> Hardware::countsOf(const AclRuleKey& key) {
  std::vector<Counts*> found;
  for (const MatchOption option : Option::all) {
    const auto entry = tables_.find({key.policy, option});
    if (entry == tables_.end() || !entry->second.rules) continue;
    Table& table = entry->second;
    if (key.option == Option::mpls && option == Option::mpls) {
      for (auto& [rule, counts] : table.counts) found.push_back(&counts);
    } else if (const InstalledRule* rule = table.rules->find(key)) {
      // Indexing creates a zero count for a rule that has had no hit yet, so an installed rule
      // yields an entry even before traffic.
      found.push_back(&table.counts[rule->counterKey()]);
    }
  }
  return found;
}

QosLib::ColoredCounters Hardware::getCountForRule(const AclRuleKey& key, const PolicyPtr& policy, const ClassPtr&) {
  QosLib::ColoredCounters sum;
  calls_.perform({Operation::getCountForRule, policy->name(), key.option, describe(key)}, [&] {
    // Reading clears: a second call with no traffic between returns zero. The counts by interface
    // are kept apart and are not cleared here.
    for (Counts* counts : countsOf(key)) sum += std::exchange(counts->total, {});
    return String();
  });
  return sum;
}

Selto::Ptr<PolicyMapCounterPerInterface> Hardware::getCountForRulePerInterface(const AclRuleKey& key, const PolicyPtr&,
                                                                               const ClassPtr&) {
  const auto sums = policyMapCounterPerInterfaceFactory();
  for (Counts* counts : countsOf(key)) {
    // Takes the map out and leaves an empty one, so these counts also clear on reading, while the
    // totals stay.
    for (const auto& [intf, count] : std::exchange(counts->byIntf, {})) {
      // Adds to what is there, because several counts may name one interface. A MAC rule with 3
      // packets in the IPv4 table and 2 in the IPv6 table gives 5.
      const PacketAndByte sum = sums->counterColl(intf);
      sums->counterCollIs(intf, {sum.packetCount + count.packetCount, sum.byteCount + count.byteCount});
    }
  }
  return sums;
}

const Hardware::Table* Hardware::findTable(const String& policy, MatchOption option) const {
  const auto table = tables_.find({{policy}, option});
  return table == tables_.end() ? nullptr : &table->second;
}

std::vector<std::string> Hardware::policiesOn(IntfId intf, std::optional<MatchOption> option) const {
  // The set sorts the names and drops repeats, so a policy with both an IPv4 and an IPv6 table
  // appears once.
  std::set<std::string> names;
  for (const auto& [key, table] : tables_) {
    if (!table.rules || (option && option != key.second)) continue;
    if (std::ranges::any_of(table.bindings, [&](const auto& bound) { return carries(bound.first, intf); })) {
      names.emplace(key.first.name);
    }
  }
  return {names.begin(), names.end()};
}

std::vector<Ovnet::IntfId> Hardware::intfsOf(const String& policy, MatchOption option) const {
  std::set<IntfId> intfs;
  if (const Table* table = findTable(policy, option)) {
    // Takes only the first half of each pair, so several logical interfaces under one interface
    // give one result. Bindings of uncommitted tables are included.
    for (const auto& [pair, binding] : table->bindings) intfs.insert(pair.intfId);
  }
  return {intfs.begin(), intfs.end()};
}

const std::vector<InstalledRule>& Hardware::rulesOf(const String& policy, MatchOption option) const {
  // Static, because the function returns a reference and needs something that outlives the call
  // when there is no table or no rules.
  static const std::vector<InstalledRule> none;
  const Table* table = findTable(policy, option);
  return table && table->rules ? table->rules->rules() : none;
}

std::vector<std::string> Hardware::classesOf(const String& policy, MatchOption option) const {
  std::vector<std::string> names;
  for (const InstalledRule& rule : rulesOf(policy, option)) {
    // Drops only neighbouring repeats, which keeps the order of the rules visible: classes a, a,
    // b, a give a, b, a.
    if (names.empty() || rule.key.classMapName != names.back()) names.emplace_back(rule.key.classMapName);
  }
  return names;
}

size_t Hardware::entriesInUse() const {
  size_t count = 0;
  for (const auto& [key, table] : tables_) count += table.rules ? table.rules->entryCount() : 0;
  return count;
}

std::string Hardware::dump() const {
  std::string text;
  const auto out = std::back_inserter(text);
  for (const auto& [key, table] : tables_) {
    fmt::format_to(out, "{} {}{}\n", key.first, shortName(key.second), table.rules ? "" : " (not committed)");
    std::set<L3::VrfName> vrfs;
    for (const auto& [pair, binding] : table.bindings) {
      // Gathered so that each rule below shows its forwarding only for VRFs in which the policy is
      // bound.
      vrfs.insert(binding.forwardingVrf());
      fmt::format_to(out, "  on {} in {}\n", describe(pair), binding.forwardingVrf());
    }
    // The bindings are printed first, so an uncommitted table still shows where it is bound.
    if (!table.rules) continue;
    for (const InstalledRule& rule : table.rules->rules()) {
      fmt::format_to(out, "  {}: {}{} => {}\n", describe(rule.key), rule.text, rule.fieldSets.describe(),
                     rule.actions.describe(vrfs));
    }
  }
  return text;
}

void Hardware::showAclRule(uint32_t fd, uint32_t, bool, const AclRuleKey& key, bool, const PolicyPtr& policy,
                           const ClassPtr&) {
  // Looks only in the table of the key's own option, whereas countsOf goes through the tables of
  // each option. A table without committed rules also reads as not installed.
  const Table* table = findTable(policy->name(), key.option);
  const InstalledRule* rule = table && table->rules ? table->rules->find(key) : nullptr;
  writeLine(fd, Selto::format("{}: {}", describe(key), rule ? rule->text : "not installed"));
}

// Rules and entries differ: one rule with three sub-rules counts as 1 rule and 3 entries.
void Hardware::showAclSummary(uint32_t fd, uint32_t, const PolicyPtr& policy, MatchOption option) {
  const Table* table = findTable(policy->name(), option);
  const size_t entryCount = table && table->rules ? table->rules->entryCount() : 0;
  writeLine(fd, Selto::format("{} rules, {} entries", rulesOf(policy->name(), option).size(), entryCount));
}

}  // namespace Sim

#include "sim/RuleTable.h"

#include <algorithm>

namespace Sim {
namespace {

using PolicyMap::SubRuleData;

constexpr uint8_t ackOrRst = 0xff;

bool matchesPort(bool isRange, uint16_t data, uint16_t mask, uint16_t port) {
  return isRange ? data <= port && port <= mask : (port & mask) == data;
}

bool matchesEntry(const SubRuleData& entry, const Packet& packet) {
  return (entry.tcpFlag == ackOrRst ? established(packet) : (packet.tcpFlags & entry.tcpFlag) == entry.tcpFlag) &&
         matchesPort(entry.l4SrcIsRange, entry.l4SrcData, entry.l4SrcMask, packet.sport) &&
         matchesPort(entry.l4DstIsRange, entry.l4DstData, entry.l4DstMask, packet.dport);
}

}  // namespace

bool InstalledRule::matches(const Packet& packet) const {
  if (const auto* mac = std::get_if<Acl::MacFilter>(&filter)) return Sim::matches(*mac, packet);
  if (const auto* ip = std::get_if<Acl::IpFilterBase>(&filter)) {
    return Sim::matches(*ip, packet) &&
           std::ranges::any_of(entries, [&](const SubRuleData& entry) { return matchesEntry(entry, packet); });
  }
  return std::holds_alternative<MatchesMpls>(filter);
}

std::set<RangeChecker> rangeCheckersOf(const SubRuleData& entry) {
  std::set<RangeChecker> checkers;
  if (entry.l4SrcIsRange) checkers.insert({true, entry.l4SrcLow(), entry.l4SrcHigh()});
  if (entry.l4DstIsRange) checkers.insert({false, entry.l4DstLow(), entry.l4DstHigh()});
  return checkers;
}

void RuleTable::append(InstalledRule rule) {
  const std::vector<SubRuleData> entries = std::exchange(rule.entries, {});
  positions_.emplace(rule.key, rules_.size());
  rules_.push_back(std::move(rule));
  for (const SubRuleData& entry : entries) appendEntry(entry);
}

void RuleTable::appendEntry(const SubRuleData& entry) {
  rules_.back().entries.push_back(entry);
  ++entryCount_;
  rangeCheckers_.merge(rangeCheckersOf(entry));
}

const InstalledRule* RuleTable::find(const PolicyMap::AclRuleKey& key) const {
  const auto found = positions_.find(key);
  return found == positions_.end() ? nullptr : &rules_[found->second];
}

void RuleTable::updateActions(const PolicyMap::AclRuleKey& key, const PolicyMap::ClassMapSmCommonData& classData,
                              const L3::VrfName& vrf) {
  for (auto [position, end] = positions_.equal_range(key); position != end; ++position) {
    rules_[position->second].actions.update(classData, vrf);
  }
}

const InstalledRule* RuleTable::lookUp(const Packet& packet) const {
  std::optional<Selto::String> deniedClass;
  for (const InstalledRule& rule : rules_) {
    if (deniedClass == rule.key.classMapName || !rule.matches(packet)) continue;
    if (rule.action == Acl::Action::permit) return &rule;
    deniedClass = rule.key.classMapName;
  }
  return nullptr;
}

}  // namespace Sim

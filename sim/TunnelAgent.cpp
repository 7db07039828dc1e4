/*
 * Turns changed requests into answers through one timer. The watches and setReachable end in
 * arming it, and when it fires, answer goes through both request tables in full. Either half first
 * deletes the answers whose question has gone and then writes one for what is still asked, so no
 * change has to be remembered. Rules lie in a map below each tunnel interface, which followRuleMap
 * watches separately.
 */
#include "sim/TunnelAgent.h"

namespace Sim {
namespace {

using Selto::make;

/// Positive, and never all ones.
uint32_t numberFor(const Selto::String& question) {
  constexpr uint32_t numbers = 1'000'000;
  // The remainder is 0 to 999,999, so the result is 1 to 1,000,000: a hash of 2,000,005 gives 6.
  // Two questions may get the same number.
  return 1 + std::hash<std::string_view>()(question) % numbers;
}

}  // namespace

TunnelAgent::TunnelAgent()
    : vxlanConfig(make<Umo::UmoTunnelConfig>()),
      vxlanStatus(make<Umo::UmoTunnelStatus>()),
      ruleTable(make<PolicyVpn::TunnelIntfRuleTable>()),
      encapIdTable(make<PolicyVpn::TunnelIntfEncapIdTable>()),
      greStatus(make<Umo::UmoTunnelStatus>()),
      configWatch_(watch(vxlanConfig, Umo::UmoTunnelConfig::tunnelConfigEntryField, &TunnelAgent::answerSoon)),
      tableWatch_(watch(ruleTable, PolicyVpn::TunnelIntfRuleTable::intfRuleMapField, &TunnelAgent::followRuleMap)) {}

TunnelAgent::~TunnelAgent() = default;

Umo::NexthopIndex TunnelAgent::nextHopOf(const Ovnet::IpGenAddr& vtep) { return {numberFor(vtep.stringValue())}; }

PolicyVpn::EncapId TunnelAgent::encapIdOf(Ovnet::IntfId tunnel, const PolicyVpn::RuleKey& rule) {
  return numberFor(Selto::format("{} {}", tunnel, rule));
}

void TunnelAgent::setReachable(const Ovnet::IpGenAddr& vtep, bool reachable) {
  if (reachable) {
    unreachable_.erase(vtep);
  } else {
    unreachable_.insert(vtep);
  }
  answerSoon();
}

bool TunnelAgent::hasRequests() const {
  return !vxlanConfig->tunnelConfigEntry().empty() || !ruleTable->intfRuleMap().empty();
}

void TunnelAgent::followRuleMap(Ovnet::IntfId tunnel) {
  if (const auto rules = ruleTable->intfRuleMap(tunnel)) {
    // Assigning replaces the watch on an earlier map of the same tunnel, so the rules that are
    // followed are those of the present one.
    ruleWatches_[tunnel] = watch(rules, PolicyVpn::TunnelIntfRuleMap::ruleField, &TunnelAgent::answerSoon);
  } else {
    ruleWatches_.erase(tunnel);
  }
  answerSoon();
}

void TunnelAgent::answer() {
  answerTunnels();
  answerRules();
}

void TunnelAgent::answerTunnels() {
  const auto isUp = [this](const Umo::TunnelKey& key) {
    return vxlanConfig->tunnelConfigEntryHas(key) && !unreachable_.contains(key.dst);
  };
  for (const auto& [key, entry] : vxlanStatus->tunnelStatusEntry()) {
    if (!isUp(key)) vxlanStatus->tunnelStatusEntryDel(key);
  }
  for (const auto& [key, entry] : vxlanConfig->tunnelConfigEntry()) {
    if (isUp(key)) vxlanStatus->tunnelStatusEntryIs(key, static_cast<Umo::UmoNextHopId>(nextHopOf(key.dst).value));
  }
}

void TunnelAgent::answerRules() {
  for (const auto& [key, entry] : encapIdTable->encapId()) {
    const auto rules = ruleTable->intfRuleMap(key.intfId);
    // The whole map may have gone with its tunnel interface, so it is tested before the rule is
    // looked up in it.
    if (!rules || !rules->ruleHas(key.ruleKey)) encapIdTable->encapIdDel(key);
  }
  for (const auto& [tunnel, rules] : ruleTable->intfRuleMap()) {
    for (const auto& rule : rules->rule()) encapIdTable->encapIdIs({tunnel, rule}, {encapIdOf(tunnel, rule)});
  }
}

}  // namespace Sim

#include "tests/system/Run.h"

#include <regex>

#include "tests/system/Dumps.h"
#include "tests/system/PlainReading.h"
#include "varediz/notify/AclChangeNotificationRegistry.h"
#include "varediz/notify/FieldSetChangeNotificationRegistry.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/servicepolicy/UpdateQueue.h"
#include "varediz/types/PolicyMapGlobalData.h"

namespace Soak {

Selto::Ptr<Hardware> Run::makeHardware() const {
  const auto hardware = Selto::make<Hardware>(mode_);
  hardware->denyRulesAllowedIs(denyRulesAllowed_);
  hardware->nexthopReqIdResolutionSupportedIs(byRequestId_);
  if (!absentIntf_.empty()) hardware->absentIntfIs(absentIntf_);
  if (installedUpTo_) hardware->installedUpToIs(installedUpTo_->first, installedUpTo_->second);
  return hardware;
}

void Run::settleAfterFaults() {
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
  for (const std::string& table : hardware_->clearUndeleted()) log(fmt::format("cleared undeleted {}", table));
  // A run whose last request failed commits no batch, so what it staged, though reported installed, waits for the
  // next run that ends well. That is how the agent works; the checks look at the switch after that commit.
  if (mode_.batchCommit) hardware_->batchCommitPolicy();
}

void Run::checkAlive(std::string_view when) {
  if (std::getenv("SOAK_VERBOSE")) {
    for (const Call& call : hardware_->calls().all()) {
      fmt::print("call {}{}\n", call.strDesc(), call.vrf.empty() ? "" : fmt::format(" in {}", call.vrf));
    }
  }
  SCOPED_TRACE(when);
  EXPECT_TRUE(agent_->settle());
  EXPECT_TRUE(agent_->sm().updateQueue().empty());
  EXPECT_TRUE(agent_->sm().pendingPolicyExistence().empty());
  EXPECT_FALSE(hardware_->owesResult());
  // The VRF map follows counts kept change by change: they must be those that all the interfaces give, counted anew.
  for (const auto& [key, sm] : agent_->sm().policyMapSm()) {
    if (!sm->isVrfAware()) continue;
    EXPECT_EQ(sm->vrfCounts(), sm->vrfCountsFromScratch()) << sm->name();
  }
  // A removal must name the VRF that the interface was added in, since a platform may keep its bindings by VRF. Where
  // a binding's change was refused or lost, the agent and the hardware part ways, and the agent does not mend that.
  if (!bindingFaulted()) {
    EXPECT_THAT(hardware_->misnamedRemovals(), testing::IsEmpty());
  }
}

bool Run::bindingFaulted() const {
  return std::ranges::any_of(hardware_->calls().all(), [](const Call& call) {
    static const std::set<Operation> binding = {Operation::addIntfToPolicy, Operation::removeIntfFromPolicy,
                                                Operation::commitPolicy,    Operation::batchCommitPolicy,
                                                Operation::completeBatch,   Operation::handlePendingOperationTimeout};
    return binding.contains(call.operation) &&
           (!call.error.empty() || call.operation == Operation::handlePendingOperationTimeout);
  });
}

void Run::checkTraffic() {
  const std::set<Selto::String> dropped = droppedByAFailedCommit();
  for (const Selto::String& intf : allIntfs) {
    const auto binding = world_.bindings.find(intf);
    if (binding == world_.bindings.end() || world_.lags.contains(intf)) continue;
    for (const Selto::String& name : {binding->second.primary, binding->second.fallback}) {
      const auto policy = world_.policies.find(name);
      if (policy == world_.policies.end()) continue;
      // Where one of its tables has failed, which one takes a packet is not for the reading to say. A table whose
      // programming failed stays created, and bound, until the policy is programmed again, so where the fallback
      // stands in for a failed primary, both are on the interface and a packet meets either.
      if (matches_ && failedSomewhere(name, intf)) break;
      if (matches_ ? !installedSomewhere(name, intf) : agent_->installed(name, intf) != installedOk) continue;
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

bool Run::installedSomewhere(const Selto::String& name, const Selto::String& intf) const {
  return std::ranges::any_of(std::array{Option::ipv4, Option::mac, Option::mpls},
                             [&](auto option) { return agent_->installed(name, intf, option) == installedOk; });
}

bool Run::failedSomewhere(const Selto::String& name, const Selto::String& intf) const {
  return std::ranges::any_of(Option::all, [&](auto option) {
    return agent_->installed(name, intf, option).state == PolicyMap::InstalledState::failed;
  });
}

std::string Run::fate(const Hit& hit) const {
  if (!hit.pbrAction) return "none";
  const Umo::PbrActionValue& value = hit.pbrAction->value();
  const Umo::NexthopIndex followed = agent_->forwarding.follow(value.requestId);
  const Umo::NexthopIndex index = followed ? followed : value.nexthopIndex;
  return index ? fmt::format("via {}", index) : "none";
}

std::string Run::expectedFate(const Policy& policy, const Selto::String& className) const {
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

std::string Run::forwardingFate(const Hit& hit) const {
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

bool Run::groupUntracked() const { return !byRequestId_ && tapAggFeature_ == TapAgg::PolicyFeatureType::none; }

std::string Run::withoutFollowedIndexes(const std::string& text) const {
  if (!byRequestId_) return text;
  static const std::regex followed("[^ ]+: setNexthop(Group)?( [0-9]+)?( ttl [0-9]+)?");
  return withoutActions(text, [](const std::string& action) { return std::regex_match(action, followed); });
}

std::string Run::describeTapAgg(const Action& action) {
  if (const auto group = action.as<PolicyMap::SetAggGroup>()) {
    return fmt::format("aggregate {} {}", fmt::join(group->aggGroup(), " "), fmt::join(group->aggIntf(), " "));
  }
  if (const auto mac = action.as<PolicyMap::SetMacAddress>()) {
    return fmt::format("mac {}", mac->macAddress().destination);
  }
  if (const auto sets = action.as<PolicyMap::ActionSet>()) {
    std::vector<std::string> named;
    for (const auto& [name, set] : sets->namedActionSet()) {
      if (const auto& destination = set->destination()) {
        named.push_back(fmt::format("{}={}", name, fmt::join(destination->aggGroup(), " ")));
      }
    }
    return named.empty() ? "" : fmt::format("sets {}", fmt::join(named, " "));
  }
  return "";
}

std::string Run::expectedForwardingFate(const Policy& policy, const Selto::String& className) const {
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

std::set<Selto::String> Run::droppedByAFailedCommit() const {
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

Packet Run::randomPacket() {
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

void Run::touchFailedPolicies() {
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

void Run::readCounters(Agent& agent, Hardware& hardware) {
  hardware.countEachRule();
  // A policy reads its counters only for a request time that differs from the one it served last.
  Vek::SteppedClock::advance(1);
  const Selto::Time requested = Vek::System::currentTime();
  for (const auto& [name, policy] : agent.status->status())
    agent.policyConfig->counterUpdateRequestTimeIs(name, requested);
  EXPECT_TRUE(agent.settle());
  for (const auto& [name, policy] : agent.status->status()) {
    EXPECT_EQ(agent.counterUpdateTime(name), requested) << name << " has not served the counter request";
  }
}

void Run::unconfigureAll() {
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

void Run::checkEmpty() {
  SCOPED_TRACE("with everything unconfigured");
  Agent& agent = *agent_;
  EXPECT_TRUE(hardware_->empty()) << hardware_->dump();
  EXPECT_TRUE(agent.sm().policyMapSm().empty());
  EXPECT_TRUE(agent.sm().intfPolicy().empty());
  for (const auto& [intf, name] : agent.sm().intfFallbackPolicy()) ADD_FAILURE() << intf << " keeps fallback " << name;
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

void Run::compareWithFresh(const std::string& soakedHardware, const std::string& soakedStatus,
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
  setWatchedItems(agent, world_);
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
  readCounters(agent, *hardware);
  if (std::getenv("SOAK_VERBOSE"))
    fmt::print("soaked:\n{}{}\nfresh:\n{}{}\n", soakedHardware, soakedStatus, hardware->dump(), statusText(agent));
  const auto comparable = [&](const std::string& dump) {
    const std::string tracked = withoutUntrackedActions(dump);
    if (!forwarding_) return withoutFallbacks(tracked, world_);
    std::string forwarded =
        withoutIdleActionSets(withoutIdleTtls(withoutFollowedIndexes(withoutNoActions(tracked))), world_);
    if (groupUntracked()) {
      forwarded =
          withoutActions(forwarded, [](const std::string& action) { return action.starts_with("setNexthopGroup("); });
    }
    return withoutFallbacks(forwarded, world_);
  };
  EXPECT_EQ(comparable(soakedHardware), comparable(hardware->dump()))
      << "the hardware differs from that of a fresh agent";
  std::set<std::string> byFallbacks = fallbackOnlyTables(soakedHardware, world_);
  byFallbacks.merge(fallbackOnlyTables(hardware->dump(), world_));
  const auto comparableStatus = [&](const std::string& dump) {
    return withoutRuleEntriesOf(withoutFallbacks(withoutUnresolvedVteps(dump), world_), byFallbacks, world_);
  };
  EXPECT_EQ(comparableStatus(soakedStatus), comparableStatus(statusText(agent)))
      << "the status differs from that of a fresh agent";
  EXPECT_EQ(soakedTapAgg, tapAggText(agent)) << "the aggregation groups differ from those of a fresh agent";
}

}  // namespace Soak

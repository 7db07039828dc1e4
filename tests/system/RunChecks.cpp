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
  hardware->expandPortChannelsIs(expandPortChannels_);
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
  hardware_->portChannelOfDelAll();
  for (const auto& [member, lag] : world_.lags) hardware_->portChannelOfIs(member, lag);
  for (const Selto::String& intf : allIntfs) {
    // A member's own policy does not apply: it carries the policy of its port-channel.
    if (world_.lags.contains(intf)) continue;
    const auto binding = world_.bindings.find(intf);
    const bool reviewed = agent_->sm().commonData()->reviewIntfFallbackPolicy(intf) != 0;
    // The policies that may carry the interface's traffic. "A fallback policy stands in for the primary one": the
    // review of the interface binds it, and the review ends, and unbinds it, "if the reason type is 1 (access list), 2
    // (class map) or 3 (policy) and the outcome is success". Where no review is open, the primary alone may be bound.
    std::vector<Selto::String> carriers;
    if (binding != world_.bindings.end()) {
      for (const Selto::String& name : {binding->second.primary, binding->second.fallback}) {
        if (world_.policies.contains(name) && std::ranges::find(carriers, name) == carriers.end() &&
            (reviewed || name == binding->second.primary))
          carriers.push_back(name);
      }
    }
    // A port-channel's packets come in through its members, and each member is looked up.
    std::vector<Selto::String> lookedUp;
    for (const auto& [member, lag] : world_.lags) {
      if (lag == intf) lookedUp.push_back(member);
    }
    if (lookedUp.empty()) lookedUp.push_back(intf);
    for (const Selto::String& through : lookedUp) {
      if (!reviewed) {
        for (const auto option : Option::all) {
          for (const std::string& bound : hardware_->policiesOn(through, option)) {
            EXPECT_NE(std::ranges::find(carriers, Selto::String(bound)), carriers.end())
                << bound << " " << shortName(option) << " is bound on " << through << " beside "
                << (carriers.empty() ? "no policy" : carriers.front()) << ", with no review open";
          }
        }
      }
      for (int i = 0; i < 30; ++i) checkPacket(intf, through, carriers, dropped, randomPacket());
    }
  }
}

PolicyMap::InstalledStatus Run::installedOn(const Selto::String& name, const Selto::String& intf,
                                            const Selto::String& through, PolicyMap::ClassMapMatchOption option) const {
  // A member that the hardware lacks is skipped where each member is bound: "If the virtual `intfExists` is false for
  // the interface, skip it". It carries nothing, and has no status of its own that the port-channel's could stand for.
  if (through != intf && expandPortChannels_ && through == absentIntf_) return {};
  if (through != intf) {
    const auto policy = agent_->status->status(name);
    const auto members = policy ? policy->lagMemberStatus(intf) : nullptr;
    if (const auto member = members ? members->intfStatus(through) : nullptr) return member->installed(option);
  }
  return agent_->installed(name, intf, option);
}

void Run::checkPacket(const Selto::String& intf, const Selto::String& through,
                      const std::vector<Selto::String>& carriers, const std::set<Selto::String>& dropped,
                      const Packet& packet) {
  // What each table of the interface may do with the packet: the hits that the policies installed there give, the
  // policies whose table there is in doubt, and whether it may give nothing.
  struct Outcome {
    std::set<std::string> hits;
    std::set<Selto::String> unsure;
    bool miss = false;
  };
  const auto outcomeIn = [&](PolicyMap::ClassMapMatchOption table) {
    Outcome outcome;
    // A fallback "carries its traffic while its primary policy cannot be programmed": where it is installed, the
    // primary's table, failed or not, takes no packet of the option.
    const bool standsIn = carriers.size() == 2 && installedOn(carriers.back(), intf, through, table) == installedOk &&
                          !dropped.contains(carriers.back());
    for (const Selto::String& name : carriers) {
      if (standsIn && name == carriers.front()) continue;
      const PolicyMap::InstalledStatus installed = installedOn(name, intf, through, table);
      // A table whose programming failed stays created, and bound, until the policy is programmed again, holding "the
      // old rules, a fresh empty set after a recreate, or none after a failed create"; and a failed commit drops what
      // its run staged. What such a table does is not for the reading to say.
      if (installed.state == PolicyMap::InstalledState::failed || dropped.contains(name)) {
        outcome.unsure.insert(name);
        outcome.miss = true;
      } else if (installed == installedOk) {
        if (const auto expected = expectedClassIn(world_, world_.policies.at(name), packet, table)) {
          outcome.hits.insert(fmt::format("{}/{}", name, *expected));
        } else {
          outcome.miss = true;
        }
      }
    }
    outcome.miss = outcome.miss || (outcome.hits.empty() && outcome.unsure.empty());
    return outcome;
  };
  std::optional<PolicyMap::ClassMapMatchOption> family;
  if (packet.effectiveEtherType() == Packet::ipv4EtherType) family = Option::ipv4;
  if (packet.effectiveEtherType() == Packet::ipv6EtherType) family = Option::ipv6;
  if (packet.effectiveEtherType() == Packet::mplsEtherType) family = Option::mpls;
  const Outcome inFamily = family ? outcomeIn(*family) : Outcome{.miss = true};
  const Outcome inMac = outcomeIn(Option::mac);
  const auto describe = [&](const Outcome& outcome) {
    return fmt::format("{}{}{}", fmt::join(outcome.hits, " or "),
                       outcome.unsure.empty() ? "" : fmt::format(" or any of {}", fmt::join(outcome.unsure, " ")),
                       outcome.miss ? " or nothing" : "");
  };
  const Hit hit = hardware_->lookUp(through, packet);
  const std::string where = fmt::format("{}{} {}", through, through == intf ? "" : fmt::format(" of {}", intf), packet);
  const std::string expected =
      fmt::format("{}, then in mac {}", family ? describe(inFamily) : "no table", describe(inMac));
  if (!hit) {
    EXPECT_TRUE(inFamily.miss && inMac.miss) << where << " hit nothing, where it meets " << expected;
    return;
  }
  const std::string taken = fmt::format("{}/{}", hit.policy, hit.className);
  const bool inItsFamily = family == hit.table;
  const Outcome& outcome = inItsFamily ? inFamily : inMac;
  const bool exact = outcome.hits.contains(taken);
  EXPECT_TRUE((inItsFamily || (hit.table == Option::mac && inFamily.miss)) &&
              (exact || outcome.unsure.contains(hit.policy)))
      << where << " hit " << taken << " in " << shortName(hit.table) << ", where it meets " << expected;
  if (!exact) return;
  const Policy& policy = world_.policies.at(hit.policy);
  if (forwarding_) {
    EXPECT_EQ(forwardingFate(hit), expectedForwardingFate(policy, hit.className))
        << where << " " << hit.actions.describe({"default", "red"});
  } else if (pbr_) {
    // An interface that is not routed takes the policy only where layer-2 interfaces are allowed, and there it
    // forwards in the default VRF: "An interface without IPv4 or IPv6 status counts as VRF "default" only when
    // `allowL2Intf` is set", and the VRF that its requests carry is "default" too.
    EXPECT_EQ(fate(hit), expectedFate(policy, hit.className)) << where;
  }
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

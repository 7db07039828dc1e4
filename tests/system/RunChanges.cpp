/*
 * Makes one random change at a time to a running agent, for a soak test. A change is drawn by
 * number and passed to the method whose switch knows that number. Configuration and fabric changes
 * are written to `world_` as well as given to the agent, because the checks later build a fresh
 * agent and work out expected packet fates from `world_` alone. Faults go to the hardware and
 * leave `world_` as it is. Changes are logged before they are applied.
 */
#include "tests/system/Run.h"

#include "platform/schema/Mirroring.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/types/PolicyMapGlobalData.h"

namespace Soak {

// Kinds 0 to 10 change policies, 11 to 15 interfaces and 16 to 19 inject faults, in each sort of
// run. Only a forwarding or a matches run draws higher: kind 22 changes the fabric in the first
// and sets a port set in the second. The called methods switch on these same numbers, so a range
// moved here must move there too.
void Run::change() {
  if (promiseChange()) return;
  if (drawLater([&] { return chance(0.1); })) return drawLater([&] { laterChange(); });
  // `forwarding_` is tested before `matches_` here and again below, so a run with both draws up to
  // 23 and never reaches the field sets.
  const size_t kind = below(forwarding_ ? 24 : matches_ ? 26 : 20);
  if (kind <= 10) return changePolicies(kind);
  if (kind <= 15) return changeInterfaces(kind);
  if (kind <= 19) return fault();
  if (forwarding_) return changeForwarding();
  changeFieldSets(kind);
}

// Takes kinds 20 to 25: two for prefix sets, two for port sets, and 24 and 25 fall to the default,
// which deletes. A set that exists is refilled in place. One that is absent either enters the
// configuration already filled, or is created empty and filled afterwards.
void Run::changeFieldSets(size_t kind) {
  Agent& agent = *agent_;
  Classification::FieldSetConfig& config = *agent.fieldSetConfig;
  switch (kind) {
    case 20:
    case 21: {
      const Selto::String name = pick(prefixSetNames);
      std::vector<Ovnet::IpGenPrefix> members;
      // Draws none, one or two members, so a set may end up empty, and the same prefix may come
      // twice.
      for (size_t i = below(3); i > 0; --i) {
        members.push_back(pick<const char*>({"10.0.0.0/25", "10.0.1.0/24", "10.1.0.0/16", "192.0.2.0/24"}));
      }
      log(fmt::format("setPrefixSet {} {}", name, fmt::join(members, ",")));
      // Filed even when `members` is empty: a set without members still exists, and
      // `compareWithFresh` creates it in the fresh agent too.
      world_.prefixSets[name] = members;
      auto set = config.fieldSetIpPrefix(name);
      // The second draw is made only when the set is absent, as a set that is there cannot appear.
      if (!set && appearsFilled(name)) {
        // The set is filled while it is still outside the configuration, so that the agent meets
        // it with its content in one step.
        set = Selto::make<Classification::FieldSetIpPrefixConfig>(name, Ovnet::AddressFamily::ipv4);
        fillFieldSet(set, members);
        config.fieldSetIpPrefixPut(name, set);
        log(fmt::format("appeared filled {}", name));
        break;
      }
      // Settling between creation and filling lets the agent take in the empty set first, so that
      // the members reach it as a separate change of content.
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
      // A single port is written as a range too, so that {80, 80} is logged as 80-80.
      for (const auto& range : members) texts.push_back(fmt::format("{}-{}", range.rangeStart, range.rangeEnd));
      log(fmt::format("setPortSet {} {}", name, fmt::join(texts, ",")));
      world_.portSets[name] = members;
      auto set = config.fieldSetL4Port(name);
      if (!set && appearsFilled(name)) {
        set = Selto::make<Classification::FieldSetL4PortConfig>(name);
        fillFieldSet(set, members);
        config.fieldSetL4PortPut(name, set);
        log(fmt::format("appeared filled {}", name));
        break;
      }
      if (!set) {
        set = config.fieldSetL4PortIs(name);
        agent.settle();
      }
      fillFieldSet(set, members);
      break;
    }
    // The name is drawn from all set names, not from those that exist, so a delete may find
    // nothing to remove.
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

bool Run::appearsFilled(const Selto::String& name) {
  // What appears with its content reaches the policies that use it, as a change of its content does, so it is drawn
  // wherever it is named too.
  return drawLater([&] { return chance(0.5); });
}

// Of its eleven kinds, eight set something and three delete, so the configuration tends to fill up
// rather than drain.
void Run::changePolicies(size_t kind) {
  Agent& agent = *agent_;
  switch (kind) {
    case 0:
    case 1:
    case 2: {
      const Selto::String name = matches_ ? randomAclName() : pbr_ && chance(0.4) ? pick(ipv6AclNames) : pick(aclNames);
      // The kind of rules follows from the name alone, so a name keeps its access-list type
      // through every rewrite. Deletion relies on this: `aclTypeOf` finds the type from the name
      // after the entry has left `world_`.
      const Rules rules = isMacAcl(name) ? randomMacRules() : randomRules(isIpv6Acl(name));
      log(fmt::format("setAcl {} {}", name, describe(rules)));
      world_.acls[name] = rules;
      setAclOf(agent, name, rules);
      break;
    }
    case 3: {
      const Selto::String name = matches_ ? randomAclName() : pbr_ && chance(0.4) ? pick(ipv6AclNames) : pick(aclNames);
      forget("deleteAcl", name, world_.acls);
      agent.deleteAcl(name, aclTypeOf(name));
      break;
    }
    case 4:
    case 5: {
      const Selto::String name = pick(classMapNames);
      // One or two access lists, drawn independently: both may be the same one, and either may not
      // be configured at present.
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
        // The extras are filed apart from the access lists. `compareWithFresh` picks the form of
        // `classMapMatches` by whether the name has an entry here, so both maps must be kept in
        // step, on deletion too.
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
      setRandomPolicy(pick(policyNames));
      break;
    }
    case 10: {
      const Selto::String name = pick(policyNames);
      // Bindings that name the policy stay in `world_.bindings`. `checkTraffic` therefore counts a
      // bound name as a carrier only while `world_.policies` has it.
      forget("deletePolicy", name, world_.policies);
      agent.deletePolicy(name);
      break;
    }
  }
}

void Run::changeInterfaces(size_t kind) {
  Agent& agent = *agent_;
  switch (kind) {
    case 11:
    case 12: {
      const Selto::String intf = pick(allIntfs);
      // One primary in five is either empty or "missing". The fallback is drawn on its own, so it
      // may equal the primary or stand without one.
      Binding binding{.primary = chance(0.8) ? pick(policyNames) : pick<Selto::String>({"", "missing"})};
      if (chance(0.3)) binding.fallback = pick(policyNames);
      log(fmt::format("apply {} primary '{}' fallback '{}'", intf, binding.primary, binding.fallback));
      // Only a binding with neither name is erased. An empty primary beside a fallback is still a
      // binding and stays filed.
      fileOrErase(world_.bindings, intf, binding, binding.primary.empty() && binding.fallback.empty());
      agent.apply(intf, binding);
      loseWhileItsBindingWaits(intf);
      break;
    }
    case 13: {
      const Selto::String member = pick(lagMembers);
      // An empty name takes the member out of its port-channel.
      const Selto::String lag = chance(0.6) ? "Port-Channel1" : "";
      log(fmt::format("setLag {} '{}'", member, lag));
      fileOrErase(world_.lags, member, lag, lag.empty());
      agent.setLag(member, lag);
      break;
    }
    case 14:
      // The forwarding run moves its interfaces in its later draws, so that its older draws stay as they were.
      if (forwarding_) return changeForwarding();
      return changeRouting(true);
    case 15: {
      // The flag starts to matter when the fresh agent is built: it routes its interfaces first
      // and turns "red" off afterwards, since routing an interface there turns it on.
      world_.redRouting = chance(0.5);
      log(fmt::format("setRouting red {}", world_.redRouting));
      agent.setRouting("red", world_.redRouting);
      break;
    }
  }
}

// With `unrouting` false, the interface can only be put in a VRF. The callers outside
// `changeInterfaces` pass `!forwarding_`, and that method calls here only in other runs, so a
// forwarding run never unroutes an interface this way.
void Run::changeRouting(bool unrouting) {
  Agent& agent = *agent_;
  const Selto::String intf = pick(allIntfs);
  if (unrouting && chance(0.3)) {
    log(fmt::format("setUnrouted {}", intf));
    route(intf, "");
    agent.setUnrouted(intf);
  } else {
    const Selto::String vrf = chance(0.5) ? "default" : "red";
    log(fmt::format("setRouted {} {}", intf, vrf));
    route(intf, vrf);
    // Routing an interface in a VRF turns routing on there.
    if (vrf == "red") world_.redRouting = true;
    agent.setRouted(intf, vrf);
  }
}

void Run::laterChange() {
  Agent& agent = *agent_;
  switch (below(7)) {
    case 0: {
      const Operation operation = randomOperation();
      const Selto::String policy = chance(0.7) ? pick(policyNames) : Selto::String();
      log(fmt::format("failAlways '{}' {}", policy, operation));
      // The text matters: `injectedFailures` knows a fault by its exact error, "broken" here and
      // "busy" in `fault`. Another text would not count as injected there.
      hardware_->failAlways(policy, operation, "broken");
      break;
    }
    case 1:
      log("heal");
      hardware_->heal();
      break;
    case 2: {
      // Switching a machine's notifications "turns all subscriptions of the state machine and of its owned reactors on
      // or off", and nothing replays what changed meanwhile, so nothing changes while they are off.
      const auto policies = agent.sm().policyMapSm().keys();
      // The keys are those of the machines that exist now, not of `world_.policies`. With none,
      // the whole agent is switched instead.
      if (policies.empty() || chance(0.5)) {
        log("notifications off and on");
        agent.sm().hasNotificationActiveIs(false);
        agent.sm().hasNotificationActiveIs(true);
      } else {
        const PolicyMap::PolicyMapSmKey key = pick(policies);
        const auto sm = agent.sm().policyMapSm(key);
        log(fmt::format("notifications of {} off and on", key.name));
        sm->hasNotificationActiveIs(false);
        sm->hasNotificationActiveIs(true);
      }
      break;
    }
    case 3:
    case 4:
      return replaceIpStatus();
    case 5:
      return changeRouting(!forwarding_);
    default:
      return changeWatchedItems();
  }
}

void Run::replaceIpStatus() {
  const Selto::String intf = pick(allIntfs);
  const auto routed = world_.routed.find(intf);
  // An unrouted interface gets both families. A routed one may have just one replaced, and then
  // keeps its VRF, so that its two families never end up in different VRFs: routed in "red" with
  // IPv6 drawn, only the IPv6 status is replaced, again in "red".
  const bool both = routed == world_.routed.end() || chance(0.5);
  const Selto::String vrf = both ? pick<Selto::String>({"default", "red"}) : routed->second;
  const bool ipv4 = both || chance(0.5);
  const bool ipv6 = both || !ipv4;
  log(fmt::format("replaceIpStatus {} {}{}{}", intf, vrf, ipv4 ? " ipv4" : "", ipv6 ? " ipv6" : ""));
  route(intf, vrf);
  if (vrf == "red") world_.redRouting = true;
  agent_->replaceIpStatus(intf, vrf, ipv4, ipv6);
}

// Mirror sessions and group policers share this draw evenly where the run has both. A run with one
// of them uses that one, and a run with neither changes routing instead.
void Run::changeWatchedItems() {
  Agent& agent = *agent_;
  if (drawn_.mirroring && (!drawn_.groupPolicers || chance(0.5))) {
    // A session that goes rewrites the policies that use it: "Otherwise trace at level 5 \" - session: \", the name, \"
    // is deleted from mirror config\"", and so does one whose identifier changes: "Look up `sessionNameToPolicy` of
    // the name; found: trace at level 2 \" - handling id change of mirror session: \"". One that appears with its
    // identifier rewrites them too, as a change of its identifier does.
    const Selto::String name = pick(mirrorSessionNames);
    if (chance(0.3)) {
      forget("deleteMirrorSession", name, world_.mirrorSessions);
      agent.mirroringConfig->sessionDel(name);
      return;
    }
    // Identifiers run from 1 to 3, so a session often draws the one it already has.
    const uint32_t id = 1 + below(3);
    log(fmt::format("setMirrorSession {} {}", name, id));
    world_.mirrorSessions[name] = id;
    if (!agent.mirroringConfig->session(name) && appearsFilled(name)) {
      // The identifier is set before the session is put in the configuration, so that it never
      // shows there without one.
      const auto session = Selto::make<Mirroring::Session>(name);
      session->sessionIdIs(id);
      agent.mirroringConfig->sessionPut(name, session);
      log(fmt::format("appeared filled {}", name));
      return;
    }
    agent.setMirrorSession(name, id);
    return;
  }
  if (!drawn_.groupPolicers) return changeRouting(!forwarding_);
  switch (below(3)) {
    case 0: {
      const Selto::String name = pick(policerProfileNames);
      const uint64_t rate = pick<uint64_t>({0, 1000, 2000});
      log(fmt::format("setPolicerProfile {} {}", name, rate));
      world_.policerProfiles[name] = rate;
      agent.setPolicerProfile(name, rate);
      break;
    }
    case 1: {
      const Selto::String name = pick(groupPolicerNames);
      const Selto::String profile = pick(policerProfileNames);
      log(fmt::format("setPolicer {} {}", name, profile));
      world_.groupPolicers[name] = profile;
      agent.setPolicer(name, profile);
      break;
    }
    default: {
      const Selto::String name = pick(groupPolicerNames);
      forget("deletePolicer", name, world_.groupPolicers);
      agent.policingConfig->policerInstanceDel(name);
    }
  }
}

void Run::changeForwarding() {
  Agent& agent = *agent_;
  Fabric& fabric = world_.fabric;
  // A nexthop group or a tunnel that resolves to another index, or to none.
  const auto resolveAnew = [&](std::string_view what, const std::vector<Selto::String>& names,
                               std::initializer_list<uint64_t> indexes,
                               std::map<Selto::String, Umo::NexthopIndex>& filed, const auto& tell) {
    const Selto::String name = pick(names);
    const Umo::NexthopIndex index = randomNexthopIndex(indexes);
    log(fmt::format("{} {} {}", what, name, index));
    // A name that resolves to nothing stays filed with an empty index, which
    // `expectedForwardingFate` reads like an absent entry.
    filed[name] = index;
    tell(name, index);
  };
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
        // The position `i` gives each address its own indexes: neighbour 1 gets 42 or 62. A
        // neighbour's route also carries `nexthopIntf`, by which `expectedForwardingFate` finds
        // the index for an action that names an interface.
        const ForwardingAgent::Route route = neighbour
                                                 ? ForwardingAgent::Route{pick<uint64_t>({41 + i, 61 + i}), nexthopIntf}
                                                 : ForwardingAgent::Route{pick<uint64_t>({routeIndexOf(i), 21 + i})};
        log(fmt::format("setRoute {} {} {}", address, vrf, route.index));
        fabric.routes[{vrf, address}] = route;
        agent.forwarding.setRoute(address, route, vrf);
      }
      break;
    }
    case 1:
      resolveAnew("setGroup", groupNames, {31, 32, 33}, fabric.groups,
                  [&](const Selto::String& name, Umo::NexthopIndex index) { agent.forwarding.setGroup(name, index); });
      break;
    case 2:
      resolveAnew("setTunnel", tunnelNames, {11, 12, 13}, fabric.tunnels,
                  [&](const Selto::String& name, Umo::NexthopIndex index) {
                    agent.forwarding.setTunnel(Ovnet::IntfId(name), index);
                  });
      break;
    case 3: {
      // May hold none, one or several. An action that names an interface is expected to resolve
      // only with exactly one neighbour.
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
      // Only unreachable endpoints are filed, so one that was never drawn counts as reachable.
      if (reachable) {
        fabric.unreachableVteps.erase(vtep);
      } else {
        fabric.unreachableVteps.insert(vtep);
      }
      agent.tunnels.setReachable(vtep, reachable);
    }
  }
}

void Run::fault() {
  Hardware& hardware = *hardware_;
  switch (below(8)) {
    case 0:
    case 1:
    case 2: {
      const Operation operation = randomOperation();
      const Selto::String policy = chance(0.5) ? pick(policyNames) : Selto::String();
      log(fmt::format("failNext '{}' {}", policy, operation));
      hardware.failNext(policy, operation, "busy");
      break;
    }
    case 3: {
      // Either lifts the limit or sets it to between 2 and 9. `settleAfterFaults` lifts it again
      // before the final checks.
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
      // `world_` is left alone: the restarted agent must arrive at the same configuration as
      // before.
      agent_->stop();
      agent_->start();
      // Every policy's machine is made anew.
      machines_.clear();
  }
}

Operation Run::randomOperation() {
  return pick<Operation>({Operation::createPolicy, Operation::addRule, Operation::tryAddRules, Operation::tryMoveRules,
                          Operation::commitPolicy, Operation::recreatePolicy, Operation::initInPlaceUpdate,
                          Operation::addIntfToPolicy, Operation::removeIntfFromPolicy, Operation::updateAction,
                          Operation::beginUpdateActions, Operation::endUpdateActions, Operation::deletePolicy,
                          Operation::batchCommitPolicy, Operation::completeBatch});
}

// Decides how far the agent gets before the next change. Returning at once lets changes pile up on
// unfinished work, while settling gives the next one a quiet start.
void Run::runAWhile() {
  switch (below(5)) {
    case 0:
      return;
    case 1:
      Vek::EventLoop::runUntilIdle(1 + below(20));
      return;
    case 2:
    case 3:
      settle();
      return;
    default:
      // The longest wait, twice `pendingTimeout`, is the one `settleAfterFaults` also uses to let
      // a lost result time out.
      agent_->wait(pick<Selto::Duration>({0.05, 0.5, 2, 2 * pendingTimeout}));
  }
}

// Marks a primary with =, a fallback with ~ and an open review's count with ?, as in
// "Ethernet1=web Ethernet1~spare Ethernet1?1". At least one change must have been recorded, since
// `changes_.back()` is read.
void Run::printBindings(size_t change) const {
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

void Run::setRandomPolicy(const Selto::String& name) {
  // Set before the draw, so that it already names this policy while `randomPolicy` runs, which
  // takes no argument.
  drawingPolicy_ = name;
  const Policy policy = randomPolicy();
  log(fmt::format("setPolicy {} {}", name, describe(policy)));
  world_.policies[name] = policy;
  agent_->setPolicy(name, policy);
}

}  // namespace Soak

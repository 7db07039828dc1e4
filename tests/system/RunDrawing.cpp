/*
 * Builds random access rules, class extras, actions and whole policies, and renders rules and
 * policies as short text. chance, below and the shuffles all draw from the generator behind
 * drawing_, so adding, dropping or reordering a draw changes every later result for the same
 * starting state. randomPolicy sits at the top: it picks class names, asks randomActions for each
 * class's actions and gives inline classes their rules. The mode members forwarding_, pbr_ and
 * matches_ decide which kinds of action and match may appear, and the describe overloads nest from
 * ports up to policy.
 */
#include "tests/system/Run.h"

namespace Soak {

bool Run::chance(double p) { return std::bernoulli_distribution(p)(*drawing_); }

// n must be at least 1: the bounds are inclusive, so n - 1 would wrap to the largest size_t for 0.
// below(3) yields 0, 1 or 2.
size_t Run::below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(*drawing_); }

Acl::PortSpec Run::randomPorts() {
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

Rule Run::randomRule(bool ipv6) {
  // tcp is listed twice for permits, giving it two of four entries there against one of three for
  // denies.
  Rule rule = chance(0.15) ? deny(pick<uint8_t>({Acl::IpProto::any, tcp, udp}))
                           : permit(pick<uint8_t>({Acl::IpProto::any, tcp, udp, tcp}));
  if (ipv6) {
    if (chance(0.5)) rule = rule.to(pick<const char*>({"2001:db8::/64", "2001:db8::/65", "2001:db8:0:1::1/128"}));
    if (chance(0.2)) rule = rule.from("2001:db8:1::/48");
  } else {
    if (chance(0.5)) rule = rule.to(pick<const char*>({"10.0.0.0/24", "10.0.0.0/25", "10.0.1.1/32"}));
    if (chance(0.2)) rule = rule.from("10.1.0.0/16");
  }
  // Port matches are added only for tcp and udp, since a rule for any protocol has no ports to
  // compare.
  if (rule.ip.proto == tcp || rule.ip.proto == udp) {
    if (chance(0.6)) rule = rule.toPorts(randomPorts());
    if (chance(0.15))
      rule = rule.fromPorts(pick<Acl::PortSpec>({{Acl::PortOper::eq, {1000}}, {Acl::PortOper::range, {0, 999}}}));
  }
  addRuleFeatures(rule);
  return rule;
}

Rules Run::randomRules(bool ipv6) {
  Rules rules(1 + below(3));
  for (Rule& rule : rules) rule = randomRule(ipv6);
  return rules;
}

// The three fields are drawn independently, so about a quarter of the rules (0.6 * 0.6 * 0.7 =
// 0.252) set none of them and keep a default MAC filter.
Rule Run::randomMacRule() {
  Rule rule{.action = chance(0.15) ? Acl::Action::deny : Acl::Action::permit};
  if (chance(0.4)) rule.mac.source = pick(macs);
  if (chance(0.4)) rule.mac.destination = pick(macs);
  if (chance(0.3)) rule.mac.etherType = pick<uint16_t>({Packet::ipv4EtherType, otherEtherType});
  return rule;
}

Rules Run::randomMacRules() {
  Rules rules(1 + below(2));
  for (Rule& rule : rules) rule = randomMacRule();
  return rules;
}

World::ClassMapExtras Run::randomExtras() {
  // The sets are drawn within an outer 0.7 chance, so no set at all is common: 0.3 + 0.7 * (0.6 *
  // 0.4 * 0.5) = 0.384.
  World::ClassMapExtras extras{.mpls = chance(0.3)};
  if (chance(0.7)) {
    if (chance(0.4)) extras.sourceSets = {pick(prefixSetNames)};
    if (chance(0.6)) extras.destinationSets = chance(0.2) ? prefixSetNames : std::vector{pick(prefixSetNames)};
    if (chance(0.5)) extras.dportSets = {pick(portSetNames)};
  }
  return extras;
}

// When the world does not serve MAC, the short circuit skips the chance call, so no random number
// is used for it.
Selto::String Run::randomAclName() { return world_.servesMac() && chance(0.3) ? pick(macAclNames) : pick(aclNames); }

// forwarding_ takes precedence over pbr_, and both return early. Only the remaining mode can add
// to namedCounters, which randomPolicy shares across all classes of one policy; being a set, it
// holds "n1" once however many classes use it.
Actions Run::randomActions(std::set<Selto::String>& namedCounters) {
  Actions actions;
  if (forwarding_) return randomForwardingActions();
  if (pbr_) {
    if (chance(0.3)) actions.push_back(count());
    if (chance(0.8)) {
      const size_t nexthop = below(nexthops.size());
      actions.push_back(setNexthop({nexthops[nexthop].first}, L3::VrfName(nexthops[nexthop].second)));
      // The key is the action's address, so the nexthop index can be looked up only from this very
      // action, not from an equal one.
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
  if (chance(0.25)) {
    std::optional<Selto::String> groupPolicer;
    // With groupPolicers off nothing is drawn here, and police receives an empty optional.
    if (drawn_.groupPolicers) {
      groupPolicer = drawLater([&]() -> std::optional<Selto::String> {
        if (chance(0.3)) return std::nullopt;
        return pick(groupPolicerNames);
      });
    }
    actions.push_back(police(groupPolicer));
  }
  if (chance(0.2)) actions.push_back(action(ActionType::sflow));
  if (chance(0.2)) actions.push_back(setIdentityTag(pick<Bridging::VlanId>({5, 6})));
  if (chance(0.15)) actions.push_back(mirror(pick(mirrorSessionNames)));
  if (matches_) {
    if (chance(0.15)) actions.push_back(action(ActionType::classWidePlain));
    if (chance(0.15)) actions.push_back(action(ActionType::flowTracking));
  }
  return actions;
}

Actions Run::randomForwardingActions() {
  Actions actions;
  if (chance(0.3)) actions.push_back(count());
  const bool tapAgg = tapAggFeature_ != TapAgg::PolicyFeatureType::none;
  // Stays true only for the nexthop, nexthop group and nexthop interface cases, four of the seven
  // draws, and gates the TTL action below.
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
    // Each name ends up either in sets or in removed. Outside the shared case, a name has a 0.48
    // chance of a random group, 0.12 of a null action and 0.4 of removal. The shared case pairs
    // names by index, so aggGroupNames must be at least as long as actionSetNames.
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
    // If every name was removed, no action is added and the removed list is dropped with it.
    if (!sets.empty()) actions.push_back(actionSets(tapAggFeature_, drawingPolicy_, drawingClass_, sets, removed));
  }
  return actions;
}

Umo::NexthopIndex Run::randomNexthopIndex(std::initializer_list<uint64_t> indexes) {
  return chance(0.25) ? Umo::NexthopIndex() : Umo::NexthopIndex{pick<uint64_t>(indexes)};
}

Policy Run::randomPolicy() {
  Policy policy;
  std::vector<Selto::String> names = classMapNames;
  names.push_back(pick(inlineClassNames));
  std::shuffle(names.begin(), names.end(), *drawing_);
  // Keeps one to three names from the shuffled list. classMapNames needs at least two entries, as
  // resize would otherwise pad with empty names.
  names.resize(1 + below(3));
  const bool explicitPriorities = chance(0.4);
  std::vector<PolicyMap::ClassPriority> priorities = {10, 20, 30, 40, 50};
  // Shuffled distinct values keep priorities unique while letting them disagree with list order:
  // 40, 10, 30 gives the second class a lower number than the first.
  std::shuffle(priorities.begin(), priorities.end(), *drawing_);
  for (size_t i = 0; i < names.size(); ++i) {
    // Must be set before randomActions runs, because randomForwardingActions passes it to
    // actionSets.
    drawingClass_ = names[i];
    Class listed{.name = names[i], .actions = randomActions(policy.namedCounters)};
    // The leading "i" alone marks a class as inline, so a class map name starting with it would be
    // given inline rules too.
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

std::string Run::describe(const Acl::PortSpec& ports) {
  return fmt::format("{} {}", ports.oper, fmt::join(ports.ports, ","));
}

std::string Run::describe(const Rule& rule) {
  // A rule with any MAC field set prints only its MAC part, with unset fields shown as defaults,
  // so an EtherType of 0 can mean unset. A MAC rule with no field set falls through to the IP
  // form.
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
  if (filter.ttlOper != Acl::TtlOper::none) text += fmt::format(" ttl {} {}", filter.ttlOper, filter.ttl);
  if (filter.ecn) text += fmt::format(" ecn {}", *filter.ecn);
  if (filter.vlan) text += fmt::format(" vlan {}", *filter.vlan);
  if (filter.vni) text += fmt::format(" vni {}", *filter.vni);
  if (filter.tcpFlag) text += fmt::format(" flags {:#x}", filter.tcpFlag);
  if (filter.established) text += " established";
  return text;
}

std::string Run::describe(const Rules& rules) {
  std::vector<std::string> texts;
  for (const Rule& rule : rules) texts.push_back(describe(rule));
  return fmt::format("{}", fmt::join(texts, "; "));
}

std::string Run::describe(const Policy& policy) {
  std::vector<std::string> classes;
  for (const Class& listed : policy.classes) {
    std::vector<std::string> actions;
    for (const Action& each : listed.actions) actions.push_back(fmt::format("{}", each->actionType()));
    std::string text = fmt::format("{}@{} [{}]", listed.name, listed.priority, fmt::join(actions, ","));
    // The tripled braces print literal braces around the rules. Only the first match is shown,
    // which covers what randomPolicy builds, as it gives a class at most one.
    if (!listed.matches.empty()) text += fmt::format(" {{{}}}", describe(listed.matches.front().rules));
    classes.push_back(std::move(text));
  }
  return fmt::format("{}", fmt::join(classes, " | "));
}

void Run::log(std::string text) { changes_.push_back(std::move(text)); }

void Run::route(const Selto::String& intf, const Selto::String& vrf) {
  // An empty vrf is a signal rather than a plain value: it turns on the last argument.
  fileOrErase(world_.routed, intf, vrf, vrf.empty());
}

}  // namespace Soak

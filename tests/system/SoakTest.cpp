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
#include <sstream>

#include "platform/schema/Lag.h"
#include "sim/Agent.h"
#include "sim/Hardware.h"
#include "varediz/notify/AclChangeNotificationRegistry.h"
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

bool isIpv6Acl(const Selto::String& name) { return name.startsWith("v6"); }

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

void setAclOf(Database& db, const Selto::String& name, const Rules& rules) {
  db.setAcl(name, rules, isIpv6Acl(name) ? Acl::AclType::ipv6 : Acl::AclType::ipv4);
}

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

/// The class of the policy that takes the packet: the first, by priority, whose lists permit it before they deny it.
std::optional<Selto::String> expectedClass(const World& world, const Policy& policy, const Packet& packet) {
  std::vector<std::pair<PolicyMap::ClassPriority, const Class*>> byPriority;
  for (PolicyMap::ClassPriority priority = 0; const Class& listed : policy.classes) {
    priority = listed.priority ? listed.priority : priority + 10;
    byPriority.emplace_back(priority, &listed);
  }
  std::ranges::sort(byPriority, {}, [](const auto& entry) { return entry.first; });

  for (const auto& [priority, listed] : byPriority) {
    std::vector<const Rules*> lists;
    const bool ipv6 = packet.destination.family == Ovnet::AddressFamily::ipv6;
    if (!listed->matches.empty()) {
      if ((listed->matches.front().option == Option::ipv6) == ipv6) lists.push_back(&listed->matches.front().rules);
    } else if (const auto classMap = world.classMaps.find(listed->name); classMap != world.classMaps.end()) {
      for (const auto& name : classMap->second) {
        if (isIpv6Acl(name) != ipv6) continue;
        if (const auto acl = world.acls.find(name); acl != world.acls.end()) lists.push_back(&acl->second);
      }
    }
    const auto decide = [&]() -> std::optional<bool> {
      for (const Rules* rules : lists) {
        for (const Rule& rule : *rules) {
          if (ruleMatches(rule, packet)) return rule.action == Acl::Action::permit;
        }
      }
      return std::nullopt;
    };
    if (decide() == true) return listed->name;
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
/// The comparison therefore leaves out the fallbacks bound where they are not the primary too, and the tables that only
/// they hold; the traffic check and the final emptiness cover them.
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
  const auto endTable = [&] {
    if (tableBound || !tableLeftOut) kept += table;
    table.clear();
    tableBound = tableLeftOut = false;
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
        continue;
      }
      tableBound = tableBound || binding;
      table += line + "\n";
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
      line = fmt::format("{} => {}", line.substr(0, arrow), fmt::join(actions, ", "));
    }
    kept += line + "\n";
  }
  return kept;
}

// The random changes.

/// The kinds of run. Each draws from a stream of its own, so that a new kind leaves the seeds of the others as they
/// were.
enum class Stream : uint64_t { qos, pbr };

class Soak {
 public:
  explicit Soak(uint64_t seed, Stream stream)
      : seed_(seed), pbr_(stream == Stream::pbr), random_(seed ^ (0x9e3779b97f4a7c15 * static_cast<uint64_t>(stream))) {
    mode_.inPlace = pick<InPlace>({InPlace::no, InPlace::byClass, InPlace::byRule});
    mode_.async = chance(0.5);
    mode_.batched = chance(0.5);
    mode_.batchCommit = !mode_.async && chance(0.5);
    denyRulesAllowed_ = chance(0.7);
    log(fmt::format("{}mode {}, deny rules {}", pbr_ ? "pbr " : "", mode_, denyRulesAllowed_ ? "allowed" : "refused"));
  }

  const std::vector<std::string>& changes() const { return changes_; }

  void run(size_t changeCount) {
    hardware_ = makeHardware();
    agent_.emplace(hardware_, options());
    if (pbr_) setRoutes(agent_->forwarding);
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
    checkAlive("after the failed policies were touched");
    const std::string hardwareDump = hardware_->dump();
    const std::string status = statusText(*agent_);

    unconfigureAll();
    checkEmpty();
    agent_.reset();
    hardware_ = nullptr;

    compareWithFresh(hardwareDump, status);
  }

 private:
  static constexpr Selto::Duration pendingTimeout = 5;

  AgentOptions options() const {
    AgentOptions options;
    if (pbr_) {
      options.mapType = PolicyMap::MapType::pbr;
      options.resolveNexthops = true;
    }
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

  Actions randomActions(std::set<Selto::String>& namedCounters) {
    Actions actions;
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
      Class listed{.name = names[i], .actions = randomActions(policy.namedCounters)};
      if (names[i].startsWith("i")) {
        const bool ipv6 = pbr_ && chance(0.4);
        listed.matches = {inlineRules(randomRules(ipv6), ipv6 ? Option::ipv6 : Option::ipv4)};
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

  // The changes.

  /// One random change of the configuration or of the interfaces, or a fault of the hardware.
  void change() {
    const size_t kind = below(20);
    if (kind <= 10) return changePolicies(kind);
    if (kind <= 15) return changeInterfaces(kind);
    fault();
  }

  /// Access lists, class maps and policies.
  void changePolicies(size_t kind) {
    Agent& agent = *agent_;
    switch (kind) {
      case 0:
      case 1:
      case 2: {
        const Selto::String name = pbr_ && chance(0.4) ? pick(ipv6AclNames) : pick(aclNames);
        const Rules rules = randomRules(isIpv6Acl(name));
        log(fmt::format("setAcl {} {}", name, describe(rules)));
        world_.acls[name] = rules;
        setAclOf(agent, name, rules);
        break;
      }
      case 3: {
        const Selto::String name = pbr_ && chance(0.4) ? pick(ipv6AclNames) : pick(aclNames);
        forget("deleteAcl", name, world_.acls);
        agent.deleteAcl(name, isIpv6Acl(name) ? Acl::AclType::ipv6 : Acl::AclType::ipv4);
        break;
      }
      case 4:
      case 5: {
        const Selto::String name = pick(classMapNames);
        std::vector<Selto::String> acls(1 + below(2));
        for (auto& acl : acls) acl = pbr_ && chance(0.4) ? pick(ipv6AclNames) : pick(aclNames);
        log(fmt::format("setClassMap {} {}", name, fmt::join(acls, ",")));
        world_.classMaps[name] = acls;
        agent.setClassMap(name, classMapMatches(acls));
        break;
      }
      case 6: {
        const Selto::String name = pick(classMapNames);
        forget("deleteClassMap", name, world_.classMaps);
        agent.deleteClassMap(name);
        break;
      }
      case 7:
      case 8:
      case 9: {
        const Selto::String name = pick(policyNames);
        const Policy policy = randomPolicy();
        log(fmt::format("setPolicy {} {}", name, describe(policy)));
        world_.policies[name] = policy;
        agent.setPolicy(name, policy);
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
        const Selto::String intf = pick(allIntfs);
        if (chance(0.3)) {
          log(fmt::format("setUnrouted {}", intf));
          world_.routed.erase(intf);
          agent.setUnrouted(intf);
        } else {
          const Selto::String vrf = chance(0.5) ? "default" : "red";
          log(fmt::format("setRouted {} {}", intf, vrf));
          world_.routed[intf] = vrf;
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
    return hardware;
  }

  void settleAfterFaults() {
    hardware_->heal();
    hardware_->capacityIs(Hardware::unlimited);
    hardware_->rangeCheckersIs(Hardware::unlimited);
    hardware_->releaseResults();
    // A result that was lost ends with the time-out.
    agent_->wait(2 * pendingTimeout);
    // The agent forgets a hardware policy whose delete failed, and a binding whose removal failed or timed out, and
    // nothing it does later removes them. Clearing them is left to whoever tends the switch, so they are taken out of
    // the comparison here.
    agent_->settle();
    for (const std::string& table : hardware_->clearUndeleted()) log(fmt::format("cleared undeleted {}", table));
    // A run whose last request failed commits no batch, so what it staged, though reported installed, waits for the
    // next run that ends well. That is how the agent works; the checks look at the switch after that commit.
    if (mode_.batchCommit) hardware_->batchCommitPolicy();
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
        if (policy == world_.policies.end() || agent_->installed(name, intf) != installedOk) continue;
        if (dropped.contains(name)) break;
        for (int i = 0; i < 30; ++i) {
          const Packet packet = randomPacket();
          // A PBR policy is installed for each family apart.
          if (pbr_ && packet.destination.family == Ovnet::AddressFamily::ipv6 &&
              agent_->installed(name, intf, Option::ipv6) != installedOk)
            continue;
          const auto expected = expectedClass(world_, policy->second, packet);
          const Hit hit = hardware_->lookUp(intf, packet);
          if (expected) {
            EXPECT_EQ(fmt::format("{}/{}", hit.policy, hit.className), fmt::format("{}/{}", name, *expected))
                << intf << " " << fmt::format("{}", packet);
            // An interface that is not routed forwards in no VRF, so a class there sets no nexthop.
            if (pbr_ && hit.className == *expected && world_.routed.contains(intf)) {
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

  /// Without batches, a run's requests are answered, and reported installed, before its batch commit. A commit that
  /// fails only leaves its error: the hardware drops what the run staged, and a policy of it keeps what it had until it
  /// is programmed again. Those policies are left out of the traffic check and configured again.
  std::set<Selto::String> droppedByAFailedCommit() const {
    std::set<Selto::String> staged, programmed, dropped;
    if (!mode_.batchCommit || mode_.batched) return dropped;
    for (const Call& call : hardware_->calls().all()) {
      using enum Operation;
      if (call.operation == batchCommitPolicy) {
        if (call.error.empty()) {
          for (const Selto::String& name : programmed) dropped.erase(name);
        } else {
          dropped.insert(staged.begin(), staged.end());
        }
        staged.clear();
        programmed.clear();
      } else if (call.error.empty() && (call.operation == commitPolicy || call.operation == addIntfToPolicy ||
                                        call.operation == removeIntfFromPolicy)) {
        staged.insert(call.policy);
        if (call.operation == commitPolicy) programmed.insert(call.policy);
      }
    }
    return dropped;
  }

  Packet randomPacket() {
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
    for (const auto& [name, acl] : world_.acls)
      agent.deleteAcl(name, isIpv6Acl(name) ? Acl::AclType::ipv6 : Acl::AclType::ipv4);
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
    const auto global = agent.sm().commonData();
    ASSERT_TRUE(global);
    EXPECT_TRUE(global->policiesWithClass().empty());
    EXPECT_TRUE(global->policyClassWithAcl4().empty());
    EXPECT_TRUE(global->activeFallbackPolicy().empty());
    for (const auto& [option, registry] : global->aclChangeNotificationRegistry()) {
      EXPECT_TRUE(registry->aclChangeNotification().empty()) << shortName(option);
    }
  }

  /// Gives a new agent only the final configuration.
  void compareWithFresh(const std::string& soakedHardware, const std::string& soakedStatus) {
    const auto hardware = makeHardware();
    Agent agent(hardware, options());
    if (pbr_) setRoutes(agent.forwarding);
    for (const auto& [intf, vrf] : world_.routed) agent.setRouted(intf, vrf);
    if (!world_.redRouting) agent.setRouting("red", false);
    for (const auto& [member, lag] : world_.lags) agent.setLag(member, lag);
    for (const auto& [name, rules] : world_.acls) setAclOf(agent, name, rules);
    for (const auto& [name, acls] : world_.classMaps) agent.setClassMap(name, classMapMatches(acls));
    for (const auto& [name, policy] : world_.policies) agent.setPolicy(name, policy);
    for (const auto& [intf, binding] : world_.bindings) agent.apply(intf, binding);
    agent.sm().pendingOperationTimeoutIs(pendingTimeout);
    agent.start();
    EXPECT_TRUE(agent.settle());
    // As after the changes: a run whose last request failed leaves what it staged to the next commit.
    if (mode_.batchCommit) hardware->batchCommitPolicy();
    if (std::getenv("SOAK_VERBOSE"))
      fmt::print("soaked:\n{}{}\nfresh:\n{}{}\n", soakedHardware, soakedStatus, hardware->dump(), statusText(agent));
    EXPECT_EQ(withoutFallbacks(withoutUntrackedActions(soakedHardware), world_),
              withoutFallbacks(withoutUntrackedActions(hardware->dump()), world_))
        << "the hardware differs from that of a fresh agent";
    EXPECT_EQ(withoutFallbacks(soakedStatus, world_), withoutFallbacks(statusText(agent), world_))
        << "the status differs from that of a fresh agent";
  }

  const uint64_t seed_;
  const bool pbr_;
  std::mt19937_64 random_;
  /// The nexthop that each drawn PBR action sets.
  std::map<const PolicyMap::Action*, size_t> nexthopOf_;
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

}  // namespace

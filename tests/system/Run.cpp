#include "tests/system/Run.h"

#include <sstream>

#include "platform/schema/Ip.h"
#include "tests/system/Dumps.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/types/CollectorInputs.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace Soak {

Run::Run(uint64_t seed, Stream stream, Draws draws)
    : seed_(seed),
      pbr_(stream == Stream::pbr || stream == Stream::forwarding),
      forwarding_(stream == Stream::forwarding),
      matches_(stream == Stream::matches),
      random_(seed ^ (0x9e3779b97f4a7c15 * static_cast<uint64_t>(stream))),
      later_(seed ^ (0xc2b2ae3d27d4eb4f * (1 + static_cast<uint64_t>(stream)))),
      capabilityDraws_(seed ^ (0x165667b19e3779f9 * (2 + static_cast<uint64_t>(stream)))),
      promiseDraws_(seed ^ (0x27d4eb2f165667c5 * (1 + static_cast<uint64_t>(stream)))),
      draws_(draws) {
  promiseHistories_.seed(seed ^ (0x85ebca6b27d4eb2f * (3 + static_cast<uint64_t>(stream))));
  timeoutDraws_.seed(seed ^ (0xd6e8feb86659fd93 * (5 + static_cast<uint64_t>(stream))));
  mode_.inPlace = pick<InPlace>({InPlace::no, InPlace::byClass, InPlace::byRule});
  mode_.async = chance(0.5);
  mode_.batched = chance(0.5);
  mode_.batchCommit = !mode_.async && chance(0.5);
  denyRulesAllowed_ = chance(0.7);
  log(fmt::format("{}mode {}, deny rules {}", pbr_ ? "pbr " : "", mode_, denyRulesAllowed_ ? "allowed" : "refused"));
  if (forwarding_) {
    if (chance(0.4)) tapAggFeature_ = pick({TapAgg::PolicyFeatureType::tapAgg, TapAgg::PolicyFeatureType::ossin});
    byRequestId_ = chance(0.5);
    log(fmt::format("forwarding, tap aggregation {}, request identifiers {}", tapAggFeature_, byRequestId_));
  }
  {
    // Drawn apart, so that the seeds of the other draws keep their histories.
    std::mt19937_64 lagDraw(seed ^ 0x5bd1e995);
    expandPortChannels_ = lagDraw() % 2 == 0;
    log(fmt::format("port-channels bound {}", expandPortChannels_ ? "member by member" : "whole"));
  }
  if (matches_) {
    world_.allowMacAcl = chance(0.7);
    world_.matchMacInIpDb = chance(0.4);
    log(fmt::format("MAC lists {}, in the IP tables {}", world_.allowMacAcl, world_.matchMacInIpDb));
  }
  drawLater([&] { drawOptions(); });
  world_.capabilities.denyRules = denyRulesAllowed_;
  if (draws_ >= Draws::capabilities) {
    drawCapability([&] { drawCapabilities(); });
    drawSlowTable();
  }
  if (draws_ >= Draws::promise) drawFrom(promiseHistories_, [&] { drawPromiseHistories(); });
  if (draws_ >= Draws::timeouts) drawFrom(timeoutDraws_, [&] { drawTimeouts(); });
}

void Run::drawOptions() {
  drawn_.allowL2Intf = chance(0.75);
  drawn_.allowL3Intf = chance(0.75);
  drawn_.stashPerRequest = chance(0.5);
  drawn_.sharedMemoryCounters = chance(0.5);
  drawn_.hearVrfStatus = chance(0.8);
  if (!pbr_) {
    drawn_.mirroring = chance(0.5);
    drawn_.groupPolicers = chance(0.5);
  }
  log(fmt::format("layer-2 interfaces {}, layer-3 interfaces {}, stashes per request {}, counters in {}, VRF hook {}",
                  drawn_.allowL2Intf, drawn_.allowL3Intf, drawn_.stashPerRequest,
                  drawn_.sharedMemoryCounters ? "shared memory" : "the database",
                  drawn_.hearVrfStatus ? "heard" : "silenced"));
  if (!pbr_) log(fmt::format("mirror sessions {}, group policers {}", drawn_.mirroring, drawn_.groupPolicers));
  // The hardware is asked whether it has an interface "when it handles the interfaces of a policy and LAG changes", and
  // how far a policy is installed on one "when it updates class states": nothing asks again when the answer changes,
  // so each stands from the start, for the fresh agent too.
  if (chance(0.15)) {
    absentIntf_ = pick(allIntfs);
    log(fmt::format("the hardware lacks {}", absentIntf_));
  }
  if (chance(0.15)) {
    installedUpTo_.emplace(pick(allIntfs), PolicyMap::RulePriority{pick<int32_t>({-1, 0, 1, 3})});
    log(fmt::format("the hardware installs on {} only up to {}", installedUpTo_->first, installedUpTo_->second.value));
  }
}

const std::vector<std::string>& Run::changes() const { return changes_; }

void Run::run(size_t changeCount) {
  if (std::getenv("SOAK_VERBOSE")) {
    for (const std::string& line : changes_) fmt::print("drawn {}\n", line);
  }
  hardware_ = makeHardware();
  agent_.emplace(hardware_, options());
  applyCapabilities(*agent_);
  if (pbr_ && !forwarding_) setRoutes(agent_->forwarding);
  if (forwarding_) {
    world_.fabric = initialFabric();
    setFabric(*agent_, world_.fabric);
    for (const auto& [intf, vrf] : fixedVrfs) {
      world_.routed[intf] = vrf;
      agent_->setRouted(intf, vrf);
    }
  }
  hardware_->fieldSetsIs(agent_->fieldSetConfig);
  agent_->sm().pendingOperationTimeoutIs(pendingTimeout);
  agent_->start();

  for (size_t i = 0; i < changeCount; ++i) {
    const size_t logged = changes_.size();
    hardware_->stepBegins();
    change();
    noteBrokenOff(ownStateChanged(changes_.back()));
    pauseNowAndThen();
    runAWhile();
    // A result that was lost ends with the time-out, which the refusal that it becomes awaits.
    if (std::exchange(waitPastTimeout_, false)) agent_->wait(2 * pendingTimeout);
    noteStandIns();
    noteFallbacksMadeUnderReview();
    if (std::getenv("SOAK_VERBOSE")) {
      // A change may log more than one line: the faults that it injects come before it.
      for (size_t line = logged; line + 1 < changes_.size(); ++line) fmt::print("  with {}\n", changes_[line]);
      printBindings(i);
    }
    checkPromise(i);
  }
  hardware_->stepBegins();
  if (!drawn_.hearVrfStatus) {
    hearUnheardMoves();
    std::set<std::string> moved;
    for (const auto& [intf, vrf] : world_.routed) moved.emplace(intf);
    noteBrokenOff(moved);
    noteStandIns();
  }
  settleAfterFaults();
  noteFallbacksMadeUnderReview();
  checkAlive("after the changes");
  checkTraffic();
  // Failed statuses are compared before they are touched, and the rest once the touched policies are programmed again.
  Soaked soaked{.installed = installedText(*agent_),
                .injectedFailures = injectedFailures(),
                .reviewedWhenInstalled = reviewedIntfs()};
  hardware_->stepBegins();
  touchFailedPolicies();
  if (forwarding_) agent_->wait(unresolvedTimeout);
  checkAlive("after the failed policies were touched");
  checkRefusals();
  checkCountersPerInterface();
  checkEligibility();
  readCounters(*agent_, *hardware_);
  soaked.hardware = hardware_->dump();
  soaked.status = statusText(*agent_);
  soaked.tapAgg = tapAggText(*agent_);
  soaked.vrfMaps = vrfMapsOf(*agent_);
  keptForLostIntfs(soaked);
  world_.reviewed = reviewedIntfs();

  hardware_->stepBegins();
  unconfigureAll();
  checkEmpty();
  checkUntakenCalls();
  agent_.reset();
  hardware_ = nullptr;

  compareWithFresh(soaked);
}

std::set<Selto::String> Run::reviewedIntfs() const {
  std::set<Selto::String> reviewed;
  for (const auto& [intf, count] : agent_->sm().commonData()->reviewIntfFallbackPolicy()) {
    if (count) reviewed.insert(intf.stringValue());
  }
  return reviewed;
}

void Run::keptForLostIntfs(Soaked& soaked) const {
  // An interface that the hardware loses once the agent has taken its binding in "stays recorded in the policy data",
  // and a removal deletes the option's table only where "no other interface remains": one that leaves beside it takes
  // its binding off, or where interface changes reprogram the policy, "a removal reprograms it only when the interface
  // was bound and others remain", as "an addition always reprograms the policy (even for an interface the helper
  // reports absent)". So where only such interfaces are recorded for an option, the agent keeps its table, bound
  // nowhere, and where a policy is active only on them, the actions of the VRFs that they bring. A fresh agent, which
  // never takes their bindings in, has neither. Beside interfaces that remain, a lost interface still counts among
  // those "on which the policy is active" for its VRF map, so a VRF that only lost interfaces bring keeps the policy's
  // per-VRF action state machines, "one per ingress VRF of the policy", and their status (`vrfsOfLostIntfs`). A table
  // that the agent records no interface for is still compared, and unconfiguring takes the lost interface off, whose
  // removal must delete the table (`checkEmpty`).
  //
  // Where "the MAC rules then live in the IPv4 and IPv6 tables", and "no request carries the MAC match option", the
  // policy records no interface for MAC, and a MAC list's rule entries come from the rules of those two tables: they go
  // with the tables where the interfaces recorded for the two together are all lost ones, and are noted as "p mac".
  const auto lacks = [&](Ovnet::IntfId intf) { return !hardware_->intfExists(intf); };
  for (const auto& [key, sm] : agent_->sm().policyMapSm()) {
    const auto policy = sm->policyCommonData();
    if (!policy) continue;
    const auto onlyLost = [&](const auto& options) {
      bool lost = false;
      bool present = false;
      for (const auto option : options) {
        for (const auto& [intf, applied] : policy->intf(option)) {
          if (applied) (lacks(intf) ? lost : present) = true;
        }
      }
      return lost && !present;
    };
    for (const auto option : PolicyMap::Option::all) {
      const bool kept = option == PolicyMap::Option::mac && world_.matchMacInIpDb ? onlyLost(PolicyMap::Option::ip)
                                                                                  : onlyLost(std::array{option});
      if (kept) soaked.tablesKeptForLostIntfs.insert(fmt::format("{} {}", key.name, shortName(option)));
    }
    const auto& active = sm->policyActive()->activeIntf();
    if (!active.empty() && std::ranges::all_of(active, [&](const auto& entry) { return lacks(entry.first); }))
      soaked.activeOnlyOnLostIntfs.emplace(key.name);
    // An active interface brings its own VRF into the policy's VRF map: that of its IP status, or "default" where it
    // has none and layer-2 interfaces are allowed.
    for (const auto& [intf, types] : active) {
      if (!lacks(intf)) continue;
      L3::VrfName vrf = L3::defaultVrf();
      if (const auto ipv4 = agent_->ipStatus->ipIntfStatus(intf)) {
        vrf = L3::Intf::vrfOf(ipv4);
      } else if (const auto ipv6 = agent_->ip6Status->intf(intf)) {
        vrf = L3::Intf::vrfOf(ipv6);
      }
      soaked.vrfsOfLostIntfs[std::string(key.name)].emplace(vrf);
    }
  }
}

std::set<std::string> Run::ownStateChanged(const std::string& change) const {
  // A change of an interface's own state: its address, VRF or routing, which for a VRF's routing is that of every
  // interface routed in it. The review of another interface ends only as its primary is programmed: "A successful
  // policy request [...] removes those interfaces from `reviewIntfFallbackPolicy`".
  std::istringstream words(change);
  std::string verb, name;
  words >> verb >> name;
  std::set<std::string> changed;
  if (verb == "replaceIpStatus" || verb == "setRouted" || verb == "setUnrouted") {
    changed.insert(name);
  } else if (verb == "setRouting") {
    for (const auto& [intf, vrf] : world_.routed) {
      if (vrf == name) changed.emplace(intf);
    }
  }
  return changed;
}

void Run::noteBrokenOff(const std::set<std::string>& stateChanged) {
  // Before the agent runs: a request that it had queued, or one that the change set off, and that succeeds, ends the
  // review as "A successful policy request [...] removes those interfaces from `reviewIntfFallbackPolicy`", in another
  // family too.
  const std::set<Selto::String> reviewed = reviewedIntfs();
  for (const auto& [intf, standIn] : standingIn_) {
    if (stateChanged.contains(intf) && !reviewed.contains(Selto::String(intf))) brokenOff_[intf] = standIn;
  }
}

void Run::noteStandIns() {
  const std::set<Selto::String> reviewed = reviewedIntfs();
  if (reviewed.empty() && standingIn_.empty() && brokenOff_.empty()) return;
  std::set<std::string> failed, installed;
  withoutStatuses(installedText(*agent_), [&](const StatusLine& line) {
    const size_t of = line.intf.find(" of ");
    const std::string intf = of == std::string::npos ? line.intf : line.intf.substr(of + 4);
    const auto binding = world_.bindings.find(Selto::String(intf));
    if (binding == world_.bindings.end() || binding->second.primary != line.policy) return false;
    (line.status.starts_with("failed") ? failed : installed).insert(intf);
    return false;
  });
  // A stand-in is that of the fallback configured then, beside the primary bound then: a fallback configured since
  // calls in no review of its own, and an interface that lost its eligibility for a while has "no binding, not in
  // `policyActive`", and its primary is bound anew.
  const auto stillFailed = [&](const std::string& intf, const StandIn& standIn) {
    const auto binding = world_.bindings.find(Selto::String(intf));
    return binding != world_.bindings.end() && binding->second.primary == standIn.first &&
           binding->second.fallback == standIn.second &&
           agent_->sm().intfPolicy(Selto::String(intf)).policyName == standIn.first && failed.contains(intf) &&
           !installed.contains(intf);
  };
  std::erase_if(brokenOff_, [&](const auto& entry) {
    return reviewed.contains(Selto::String(entry.first)) || !stillFailed(entry.first, entry.second);
  });
  standingIn_.clear();
  for (const Selto::String& intf : reviewed) {
    const std::string name(intf);
    const auto binding = world_.bindings.find(intf);
    if (binding == world_.bindings.end() || binding->second.fallback.empty()) continue;
    const StandIn standIn{binding->second.primary, binding->second.fallback};
    if (stillFailed(name, standIn)) standingIn_[name] = standIn;
  }
}

void Run::noteFallbacksMadeUnderReview() {
  const auto& global = *agent_->sm().commonData();
  std::erase_if(fallbackMadeUnderReview_,
                [&](const auto& entry) { return global.reviewIntfFallbackPolicy(entry.first) != entry.second; });
  std::map<Selto::String, uint64_t> machines;
  for (const auto& [key, sm] : agent_->sm().policyMapSm()) machines[key.name] = sm.serial();
  std::map<Selto::String, Selto::String> fallbacks;
  for (const auto& [intf, binding] : world_.bindings) {
    fallbacks[intf] = binding.fallback;
    const auto machine = machines.find(binding.fallback);
    const auto seen = fallbacks_.find(intf);
    const bool made = machine != machines.end() &&
                      (!machines_.contains(binding.fallback) || machines_.at(binding.fallback) != machine->second);
    const bool configured = seen == fallbacks_.end() || seen->second != binding.fallback;
    const uint32_t review = global.reviewIntfFallbackPolicy(intf);
    if ((made || configured) && review && binding.primary != binding.fallback &&
        world_.policies.contains(binding.primary)) {
      fallbackMadeUnderReview_[intf] = review;
    }
  }
  machines_ = std::move(machines);
  fallbacks_ = std::move(fallbacks);
}

void Run::hearUnheardMoves() {
  // "Every relevant change ends in one of six virtual hooks of the state machine, which a platform subclass may
  // override": one whose VRF hook does nothing hears a VRF change of an interface's status only at the interface's
  // next event. A new IPv4 status entity in the same VRF is one.
  for (const auto& [intf, vrf] : world_.routed) {
    log(fmt::format("replaceIpStatus {} {} ipv4, to be heard", intf, vrf));
    agent_->replaceIpStatus(intf, vrf, true, false);
  }
  if (!world_.redRouting) agent_->setRouting("red", false);
}

AgentOptions Run::options() const {
  AgentOptions options = drawn_;
  if (pbr_) {
    options.mapType = PolicyMap::MapType::pbr;
    options.resolveNexthops = true;
  }
  if (forwarding_) {
    options.resolveRedirects = true;
    options.tapAggFeature = tapAggFeature_;
    if (tapAggFeature_ != TapAgg::PolicyFeatureType::none) options.mapType = PolicyMap::MapType::tapAgg;
  }
  options.allowMacAcl = world_.allowMacAcl;
  options.matchMacInIpDb = world_.matchMacInIpDb;
  return options;
}

}  // namespace Soak

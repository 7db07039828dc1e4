// What a fallback promises while faults stand, as the configuration and the hardware's calls and answers give it: the
// agent's own account of its reviews is not taken as evidence.

#include "tests/system/Dumps.h"
#include "tests/system/PlainReading.h"
#include "tests/system/Run.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/types/PolicyMapGlobalData.h"

namespace Soak {

namespace {

std::string tableOf(const Selto::String& policy, PolicyMap::ClassMapMatchOption option) {
  return fmt::format("{} {}", policy, shortName(option));
}

/// The physical interfaces that stand alone: each binding of them is its own, and so is each status.
bool standsAlone(const Selto::String& intf, const World& world) {
  if (intf.view().starts_with("Port-Channel") || world.lags.contains(intf)) return false;
  return true;
}

}  // namespace

void Run::drawPromiseHistories() {
  // An interface that the hardware loses once the agent has asked whether it has it, and before the binding's request
  // is carried out. Nothing asks again, so from then on it stands as an interface that the hardware lacks from the
  // start, for the fresh agent too.
  if (absentIntf_.empty() && chance(0.25)) {
    toLose_ = pick<Selto::String>({"Ethernet1", "Ethernet2", "Ethernet3"});
    log(fmt::format("the hardware loses {} while its first binding waits", toLose_));
  }
  // Three of the paths on which a fallback stands in are those of a helper that reprograms its policies on interface
  // changes: they are met more often.
  if (!capabilities_.reprogramPolicyOnIntfChange && chance(0.3)) {
    capabilities_.reprogramPolicyOnIntfChange = true;
    log("reprograms on interface changes after all");
  }
}

void Run::drawTimeouts() {
  // Only where the helper answers asynchronously does a result come apart from its call, to be lost. A lost result
  // meets the promise only where it was that of a primary's programming that took an interface's table, and the
  // refusal that the time-out makes of it came before a settled point: the faults of the other draws lose one too
  // seldom on such a programming.
  if (!mode_.async || !chance(0.6)) return;
  losesPrimaryResults_ = true;
  log("loses the result of a primary's commit now and then");
}

void Run::loseAPrimarysResult(Hardware& hardware, const Selto::String& primary) {
  if (!losesPrimaryResults_) return;
  drawFrom(timeoutDraws_, [&] {
    if (!chance(0.5)) return;
    // Whichever call of the primary commits next, for this change or a later one: the asynchronous operation that it
    // starts never ends.
    hardware.duringNext(primary, Operation::commitPolicy, [&hardware] { hardware.loseNextResult(); });
    waitPastTimeout_ = chance(0.8);
    // On the line of the change, so that the changes keep their numbers.
    changes_.back() += fmt::format(", then loses the result of {}'s next commit{}", primary,
                                   waitPastTimeout_ ? " and waits past the time-out" : "");
  });
}

bool Run::promiseChange() {
  if (draws_ < Draws::promise) return false;
  return drawFrom(promiseHistories_, [&] {
    if (!chance(0.25)) return false;
    Agent& agent = *agent_;
    Hardware& hardware = *hardware_;
    const std::vector<Selto::String> alone = {"Ethernet1", "Ethernet2", "Ethernet3"};
    std::vector<Selto::String> existing;
    for (const Selto::String& name : policyNames) {
      if (world_.policies.contains(name)) existing.push_back(name);
    }
    // The interfaces where a primary that exists has a fallback that exists.
    std::vector<Selto::String> guarded;
    for (const Selto::String& intf : alone) {
      const auto binding = world_.bindings.find(intf);
      if (binding == world_.bindings.end() || world_.lags.contains(intf)) continue;
      const Binding& each = binding->second;
      if (each.primary != each.fallback && world_.policies.contains(each.primary) &&
          world_.policies.contains(each.fallback)) {
        guarded.push_back(intf);
      }
    }
    const auto bind = [&](const Selto::String& intf, const Binding& binding) {
      log(fmt::format("apply {} primary '{}' fallback '{}'{}", intf, binding.primary, binding.fallback,
                      binding.behavior ? fmt::format(" behaviour {}", *binding.behavior) : ""));
      fileOrErase(world_.bindings, intf, binding, binding.primary.empty() && binding.fallback.empty());
      agent.apply(intf, binding);
      // Older seeds drew the interface to lose and then never lost it, where such a change bound it first.
      draws_ >= Draws::timeouts ? loseWhileItsBindingWaits(intf) : void(everBound_.insert(intf));
    };
    size_t kind = below(6);
    if (existing.size() < 2) return false;
    if (guarded.empty()) kind = 0;
    if (kind == 0) {
      // A primary with a fallback, with or without a fallback behaviour of its own.
      const Selto::String primary = pick(existing);
      std::vector<Selto::String> others = existing;
      std::erase(others, primary);
      Binding binding{.primary = primary, .fallback = pick(others)};
      if (chance(0.5)) binding.behavior = PolicyMap::FallbackBehavior::behaviorA;
      bind(pick(alone), binding);
      return true;
    }
    const Selto::String intf = pick(guarded);
    const Binding binding = world_.bindings.at(intf);
    const Selto::String& primary = binding.primary;
    std::vector<Selto::String> others;
    for (const Selto::String& other : alone) {
      if (other != intf && !world_.lags.contains(other)) others.push_back(other);
    }
    if (others.empty() && kind >= 4) return false;
    const auto failBatch = [&] {
      // Where a batch or a run's commit answers for what it carried, it may refuse it all.
      if (!(mode_.batched || mode_.batchCommit) || !chance(0.5)) return false;
      const Operation operation = !mode_.batchCommit ? Operation::completeBatch
                                  : !mode_.batched   ? Operation::batchCommitPolicy
                                                     : pick({Operation::completeBatch, Operation::batchCommitPolicy});
      log(fmt::format("failNext '' {}", operation));
      hardware.failNext({}, operation, "busy");
      return true;
    };
    switch (kind) {
      case 1: {
        // The primary's next programming is refused, at its begin or its commit.
        if (failBatch()) break;
        const Operation operation =
            pick({Operation::recreatePolicy, Operation::commitPolicy, Operation::initInPlaceUpdate,
                  Operation::createPolicy, Operation::tryAddRules});
        const Selto::String error = pick<Selto::String>({"busy", "table full"});
        log(fmt::format("failNext '{}' {} {}", primary, operation, error));
        hardware.failNext(primary, operation, error);
        break;
      }
      case 2: {
        // The primary is rewritten: a list that one of its classes matches changes, or else the policy itself.
        std::vector<Selto::String> lists;
        for (const Class& listed : world_.policies.at(primary).classes) {
          const auto classMap = world_.classMaps.find(listed.name);
          if (classMap == world_.classMaps.end()) continue;
          for (const Selto::String& acl : classMap->second) {
            if (!isMacAcl(acl)) lists.push_back(acl);
          }
        }
        if (lists.empty()) {
          setRandomPolicy(primary);
          break;
        }
        const Selto::String name = pick(lists);
        const Rules rules = randomRules(isIpv6Acl(name));
        log(fmt::format("setAcl {} {}", name, describe(rules)));
        world_.acls[name] = rules;
        setAclOf(agent, name, rules);
        break;
      }
      case 3: {
        // The primary gains a class whose class map does not exist: no rule changes.
        Policy policy = world_.policies.at(primary);
        std::vector<Selto::String> missing;
        for (const Selto::String& name : classMapNames) {
          const bool listed = std::ranges::any_of(policy.classes, [&](const Class& each) { return each.name == name; });
          if (!listed && !world_.classMaps.contains(name)) missing.push_back(name);
        }
        if (missing.empty() || policy.classes.empty()) return false;
        Class added{.name = pick(missing), .actions = policy.classes.front().actions};
        // The writer names each action set's group after the set's own class, so the copied sets are written again
        // for the class that gains them.
        for (Action& each : added.actions) {
          const auto sets = each.as<PolicyMap::ActionSet>();
          if (!sets) continue;
          ActionSets destinations;
          std::vector<Selto::String> removed;
          for (const auto& [name, set] : sets->namedActionSet()) destinations[name] = set->destination();
          for (const auto& name : sets->updatedActionSet()) {
            if (!sets->namedActionSetHas(name)) removed.push_back(name);
          }
          each = actionSets(tapAggFeature_, primary, added.name, destinations, removed);
        }
        if (policy.classes.front().priority != 0) {
          std::vector<PolicyMap::ClassPriority> free;
          for (const PolicyMap::ClassPriority priority : {10, 20, 30, 40, 50}) {
            if (std::ranges::none_of(policy.classes, [&](const Class& each) { return each.priority == priority; }))
              free.push_back(priority);
          }
          added.priority = pick(free);
        }
        policy.classes.push_back(added);
        log(fmt::format("setPolicy {} {}", primary, describe(policy)));
        world_.policies[primary] = policy;
        agent.setPolicy(primary, policy);
        break;
      }
      case 4: {
        // The primary is bound on another interface, its batch perhaps refused.
        failBatch();
        bind(pick(others), {.primary = primary});
        break;
      }
      default: {
        // Another interface leaves the primary, and the reprogramming or removal that it makes may be refused.
        std::vector<Selto::String> beside;
        for (const Selto::String& other : others) {
          const auto each = world_.bindings.find(other);
          if (each != world_.bindings.end() && each->second.primary == primary) beside.push_back(other);
        }
        if (beside.empty()) {
          bind(pick(others), {.primary = primary});
          break;
        }
        if (!failBatch() && chance(0.7)) {
          const Operation operation = pick({Operation::commitPolicy, Operation::removeIntfFromPolicy});
          log(fmt::format("failNext '{}' {} table full", primary, operation));
          hardware.failNext(primary, operation, "table full");
        }
        bind(pick(beside), {});
        break;
      }
    }
    // A rewrite of the primary, and where interface changes reprogram it, its binding made or taken away elsewhere.
    if (kind == 2 || kind >= 4) loseAPrimarysResult(hardware, primary);
    return true;
  });
}

void Run::loseWhileItsBindingWaits(const Selto::String& intf) {
  const bool first = everBound_.insert(intf).second;
  if (toLose_.empty() || intf != toLose_) return;
  // Only at its first binding. The agent asks whether the hardware has an interface when it takes a binding in and
  // when it carries an addition out, and at no other time ("If `intfExists(intfId)` is false, write the ring-buffer
  // message ... The interface stays recorded in the policy data"): one that it has added already stays as it found it,
  // and a binding again to the same primary queues no addition that would ask.
  if (!first) {
    toLose_ = {};
    return;
  }
  // Only where the hardware has never bound it, so that a fresh agent, which never meets it, can hold the same.
  const auto named = [&] {
    for (const Call& call : hardware_->calls().all()) {
      if (call.detail == intf || call.detail.view().starts_with(fmt::format("{} ", intf))) return true;
    }
    for (const auto& [at, carried] : hardware_->carried()) {
      for (const auto& [binding, vrf] : carried) {
        if (binding.ends_with(fmt::format(" {}", intf)) || binding.find(fmt::format(" {} ", intf)) != std::string::npos)
          return true;
      }
    }
    return false;
  };
  if (named() || !standsAlone(intf, world_)) {
    toLose_ = {};
    return;
  }
  const auto binding = world_.bindings.find(intf);
  if (binding == world_.bindings.end() || binding->second.primary.empty()) return;
  hardware_->absentIntfIs(intf);
  absentIntf_ = std::exchange(toLose_, {});
  // On the line of the change, so that the changes keep their numbers.
  changes_.back() += fmt::format(", then the hardware loses {}", intf);
}

void Run::dateChanges() {
  const size_t now = hardware_->calls().all().size();
  // A change and what it set off come after the calls that the hardware had had when the last check ended.
  const size_t at = datedCalls_;
  const auto stateOf = [&](const Selto::String& intf, bool withFallback) {
    const auto binding = world_.bindings.find(intf);
    const auto lag = world_.lags.find(intf);
    const auto routed = world_.routed.find(intf);
    std::string members;
    for (const auto& [member, of] : world_.lags) {
      if (of == intf) members += fmt::format(" {}", member);
    }
    return fmt::format(
        "{}~{} lag {} routed {}{} members{}", binding == world_.bindings.end() ? "" : binding->second.primary,
        binding == world_.bindings.end() || !withFallback ? "" : binding->second.fallback,
        lag == world_.lags.end() ? "" : lag->second, routed == world_.routed.end() ? "" : routed->second,
        routed != world_.routed.end() && routed->second == "red" && !world_.redRouting ? " off" : "", members);
  };
  for (const Selto::String& intf : allIntfs) {
    // A fallback configured anew is owed where the primary's last programming was refused as any other is: "a fallback
    // made or configured after its primary's refusal [...] is called in by its making or its configuration". So the
    // readings of a refusal that took the primary's table count the interface as changed only where more than its
    // fallback changed.
    if (std::string primaryState = stateOf(intf, false); primaryStates_[intf] != primaryState) {
      primaryStates_[intf] = std::move(primaryState);
      primaryChangedAt_[intf] = at;
    }
    const std::string state = stateOf(intf, true);
    auto& seen = intfStates_[intf];
    if (seen == state) continue;
    seen = state;
    intfChangedAt_[intf] = at;
    inFront_.erase(intf);
  }
  std::map<Selto::String, uint64_t> serials;
  for (const auto& [key, sm] : agent_->sm().policyMapSm()) serials[key.name] = sm.serial();
  for (const Selto::String& name : policyNames) {
    const auto serial = serials.find(name);
    const std::string seen = serial == serials.end() ? "" : fmt::to_string(serial->second);
    const auto known = serialsSeen_.find(name);
    if (known != serialsSeen_.end() && known->second == seen) continue;
    serialsSeen_[name] = seen;
    policyMadeAt_[name] = at;
    policyMadeBy_[name] = now;
    std::erase_if(inFront_,
                  [&](const auto& entry) { return entry.second.primary == name || entry.second.fallback == name; });
  }
  std::set<std::string> bound;
  for (const Selto::String& name : policyNames) {
    for (const auto option : Option::all) {
      for (const Ovnet::IntfId& intf : hardware_->intfsOf(name, option)) {
        const std::string key = fmt::format("{} {}", tableOf(name, option), intf.stringValue());
        lastSeenBound_[key] = now;
        lastSeenBoundWith_[key] = primaryStates_[intf.stringValue()];
        bound.insert(key);
      }
    }
  }
  boundAt_[now] = std::move(bound);
  for (const auto& [name, policy] : world_.policies) {
    for (const auto option : Option::all) {
      untakableFrom_[tableOf(name, option)][at] = !refusalsOf(world_, policy, option).empty();
    }
  }
  bindingsFrom_[at] = world_.bindings;
  if (changes_.back().starts_with("restart")) {
    restartedAt_ = at;
    inFront_.clear();
  }
  datedCalls_ = now;
}

bool Run::untakableNear(const std::string& table, size_t call) const {
  const auto history = untakableFrom_.find(table);
  if (history == untakableFrom_.end()) return false;
  auto during = history->second.upper_bound(call);
  for (int change = 0; change < 2 && during != history->second.begin(); ++change) {
    if ((--during)->second) return true;
  }
  return false;
}

const std::vector<size_t>& Run::batchAnswers() const {
  const std::vector<Call>& calls = hardware_->calls().all();
  for (; batchAnswersRead_ < calls.size(); ++batchAnswersRead_) {
    const Operation operation = calls[batchAnswersRead_].operation;
    if (operation == Operation::completeBatch || operation == Operation::batchCommitPolicy) {
      batchAnswers_.push_back(batchAnswersRead_);
    }
  }
  return batchAnswers_;
}

void Run::readProgramming(ProgrammingsRead& read, size_t i, bool reviewEnds) const {
  std::map<std::string, LastProgramming>& last = read.last;
  std::set<std::string>& notBegun = read.notBegun;
  std::map<std::string, std::optional<LastProgramming>>& beforeBegin = read.beforeBegin;
  std::string& programming = read.programming;
  const std::vector<Call>& calls = hardware_->calls().all();
  const Call& call = calls[i];
  static const std::string none;
  const std::string& table = call.option ? tableKey(call) : none;
  if (call.operation == Operation::maybeAddOldRules) {
    programming = table;
  } else if (table != programming) {
    programming.clear();
  }
  if (!call.option) return;
  switch (call.operation) {
    using enum Operation;
    case maybeAddOldRules: {
      notBegun.erase(table);
      const auto found = last.find(table);
      beforeBegin[table] = found == last.end() ? std::nullopt : std::optional(found->second);
      last[table] = {.at = i};
      break;
    }
    case createPolicy:
    case recreatePolicy:
    case initInPlaceUpdate: {
      if (!call.error.empty()) notBegun.insert(table);
      // A create that follows the clearing delete of the same programming replaces a table too.
      const bool replaced =
          call.operation != createPolicy || (i > 0 && calls[i - 1].operation == deletePolicy &&
                                             calls[i - 1].policy == call.policy && calls[i - 1].option == call.option);
      last[table] = {.at = i,
                     .replaced = replaced,
                     .inPlace = call.operation == initInPlaceUpdate && call.error.empty(),
                     .createRefused = call.operation == createPolicy && !call.error.empty() && !replaced};
      break;
    }
    case addRule:
    case tryAddRules:
    case tryMoveRules:
    case commitPolicy:
      last[table] = {
          .at = i, .replaced = last[table].replaced || call.operation == tryMoveRules, .inPlace = last[table].inPlace};
      break;
    case deletePolicy: {
      // The removal of an option is a request of the policy too, whose success ends the review. A programming of a
      // table that its last one left half made clears it first, and goes on with a create. But the delete that
      // follows a refused begin is that programming's own, and the programming stays refused: "a failed recreate is
      // followed, within the same `programPolicy` call, by the deletion", and "the create's error already stands".
      // Nor does a delete that the hardware refuses end the review: "a failed one does not", and the table that the
      // interface met stays. That is the delete among the calls of the refused programming, which comes with it. One
      // that comes after calls of other tables, with no programming of its own, is a removal's: "A policy request
      // (reason 3) with `remove` set is handled by `deletePolicy`", which "removes one match option of one policy
      // from the hardware", and the refusal goes with the table.
      if (programming != table) notBegun.erase(table);
      last[table] = {.at = i,
                     .deleted = !notBegun.contains(table) && (!reviewEnds || call.error.empty()),
                     .replaced = last[table].replaced,
                     .createRefused = notBegun.contains(table) && last[table].createRefused,
                     .deleteRefused = !call.error.empty()};
      // An option that had no table and has no rules is created and deleted at once. That is what an interface's
      // request makes of it, whose success ends no review ("if the reason type is 1 (access list), 2 (class map) or
      // 3 (policy) and the outcome is success"), and the calls do not tell it from a policy's own request: it
      // counts as no programming, and the one before it stands.
      const auto sameTable = [&](const Call& other) {
        return other.policy == call.policy && other.option == call.option && other.error.empty();
      };
      if (reviewEnds && i >= 2 && call.error.empty() && calls[i - 1].operation == createPolicy &&
          sameTable(calls[i - 1]) && calls[i - 2].operation == maybeAddOldRules && sameTable(calls[i - 2])) {
        if (const std::optional<LastProgramming>& before = beforeBegin[table]) {
          last[table] = *before;
        } else {
          last.erase(table);
        }
      }
      break;
    }
    default:
      break;
  }
}

std::map<std::string, Run::LastProgramming> Run::lastProgrammings(const std::map<std::string, std::string>& refusals,
                                                                  bool reviewEnds,
                                                                  const std::function<bool(size_t)>& without) const {
  // Read on from where the last reading of all the calls stopped; one that leaves calls out reads them all anew.
  const std::vector<Call>& calls = hardware_->calls().all();
  ProgrammingsRead anew;
  ProgrammingsRead& read = without ? anew : programmingsRead_[reviewEnds ? 1 : 0];
  for (; read.next < calls.size(); ++read.next) {
    if (!without || !without(read.next)) readProgramming(read, read.next, reviewEnds);
  }
  std::map<std::string, LastProgramming> last = read.last;
  const std::vector<size_t>& answers = batchAnswers();
  for (auto& [table, programming] : last) {
    const auto refused = refusals.find(table);
    // A refused deletion leaves the table, with the rules that it had, where it was bound: as the end of a review, it
    // is a refusal like any other.
    if (refused != refusals.end() && (!programming.deleted || reviewEnds)) programming.refusal = refused->second;
    // The answers of one batch come together, in no order that the agent is promised.
    const auto answer = std::ranges::lower_bound(answers, programming.at);
    if (answer != answers.begin()) programming.batchBegan = *std::prev(answer);
  }
  return last;
}

const Run::TablesNow& Run::tablesNow() const {
  const size_t calls = hardware_->calls().all().size();
  if (!tablesNow_ || tablesNow_->calls != calls) {
    TablesNow now{.calls = calls, .refusals = injectedFailures(true)};
    now.last = lastProgrammings(now.refusals);
    tablesNow_ = std::move(now);
  }
  return *tablesNow_;
}

void Run::checkInstalledIsTrue(const std::map<std::string, std::string>& refusals,
                               std::vector<std::string>& breaches) const {
  // A status of installed is true of the hardware: "a refused programming of a policy, whatever request it was made
  // for, leaves no interface whose table it replaced reading installed". An update in place that is refused leaves the
  // old rules in effect ("Until then an update in place leaves the old rules working"), and the packets meet a table
  // that was committed; a rewrite in full that is refused leaves a table without committed rules, which no packet
  // meets, and no interface of it may read installed.
  for (const auto& [name, policy] : agent_->status->status()) {
    for (const auto& [intf, intfStatus] : policy->intfStatus()) {
      for (const auto& [option, installed] : intfStatus->installed()) {
        const auto refusal = refusals.find(tableOf(name, option));
        if (installed.state != PolicyMap::InstalledState::installed || refusal == refusals.end() ||
            !hardware_->rulesOf(name, option).empty())
          continue;
        breaches.push_back(fmt::format("{} {} reads {} on {}, where its last programming was refused: {}", name,
                                       shortName(option), installed.strDesc(), intf, refusal->second));
      }
    }
  }
}

bool Run::boundOn(const Selto::String& policy, PolicyMap::ClassMapMatchOption option, const Selto::String& intf) const {
  const std::vector<Ovnet::IntfId> intfs = hardware_->intfsOf(policy, option);
  return std::ranges::find(intfs, Ovnet::IntfId(intf)) != intfs.end();
}

bool Run::answerCarries(const Call& answer, size_t at) const {
  // Where batches are answered one at a time, a batch's answer carries the calls made before its close, and no later
  // one.
  if (answer.operation != Operation::completeBatch || hardware_->batchAnswerInterval() <= 0) return true;
  const std::map<uint64_t, size_t>& closes = hardware_->batchesClosedAt();
  const auto closed = closes.find(std::stoull(std::string(answer.detail.view())));
  return closed == closes.end() || at < closed->second;
}

std::optional<Run::PrimaryProgramming> Run::primaryLatest(const StandInCase& standIn, bool& anyRefused) const {
  // The primary's last programming, of whichever table: it dates what a check saw succeed of the primary, and where
  // none of its tables was refused, it is the success that removed the review. A table that holds a rule which the
  // switch cannot take is refused by the engine, with no call that the hardware could refuse: "A rule that needs one of
  // the first four fails its policy", and every programming of that table fails while the rule stands. A programming
  // whose create the hardware refused took no table, and left the option as it found it, without one: "A failed create
  // leaves it absent after a clean-up delete". A table that the hardware still binds there is one whose delete it
  // refused before, which the engine had let go ("false when it has deleted the option's policy"). So that refusal
  // neither opens a review nor ends one, and the programmings before it decide.
  const Policy& primaryConfig = world_.policies.at(standIn.primary);
  std::optional<PrimaryProgramming> latest;
  anyRefused = false;
  for (const auto option : Option::all) {
    const auto found = standIn.last.find(tableOf(standIn.primary, option));
    if (found == standIn.last.end()) continue;
    const auto forReview = standIn.lastForReview.find(tableOf(standIn.primary, option));
    anyRefused = anyRefused || (forReview != standIn.lastForReview.end() && !forReview->second.refusal.empty()) ||
                 standIn.refusals.contains(fmt::format("{} {}", tableOf(standIn.primary, option), standIn.intf)) ||
                 !refusalsOf(world_, primaryConfig, option).empty();
    if (found->second.createRefused) continue;
    if (!latest || found->second.at > latest->programming->at) latest = PrimaryProgramming{&found->second, option};
  }
  return latest;
}

void Run::checkNoneStaysBeside(const StandInCase& standIn, std::vector<std::string>& breaches) const {
  // "No fallback stays beside a primary whose last rewrite succeeded": the success removed the review, and "the
  // absence of the entry asks it to deactivate the fallback policy". Not where the interface's own state, its
  // configuration or the policies' machines changed since: the interface may have had no primary for a while, and
  // "the service-policy state machine raises them when an interface has no primary policy".
  const Selto::String& intf = standIn.intf;
  const Selto::String& primary = standIn.primary;
  const Selto::String& fallback = standIn.fallback;
  for (const auto option : Option::all) {
    if (!boundOn(primary, option, intf) || hardware_->rulesOf(primary, option).empty()) continue;
    // Nor where the fallback's own programming, which would have taken it off, was refused: the hardware keeps
    // the table that it had, bound where it was, and "The interface stays recorded (addition) or forgotten
    // (removal) in the per-policy data whatever the helper answered", with nothing that asks again.
    if (standIn.refusals.contains(tableOf(fallback, option)) ||
        standIn.refusals.contains(fmt::format("{} {}", tableOf(fallback, option), intf))) {
      continue;
    }
    const Hardware::Front front = hardware_->frontOn(intf, option);
    if (front.policy == fallback && !front.forgotten && agent_->installed(primary, intf, option) == installedOk) {
      breaches.push_back(fmt::format("{} {} stays in front on {}, beside {}, whose last programming succeeded",
                                     fallback, shortName(option), intf, primary));
    }
  }
}

bool Run::byReplacedMachine(const Selto::String& policy, PolicyMap::ClassMapMatchOption option,
                            const LastProgramming& programming) const {
  // The calls do not say when, among those of the change that made the policy again, its old machine went and the new
  // one came: "a policy whose configuration entity is replaced is deleted and re-created in the same tick", and "a new
  // machine starts with freshly bound interfaces". Its own per-policy data starts without tables: "Per (policy,
  // option) the hardware policy is either absent (`created` false or missing) or created", and its first programming
  // of an option is a create: "Create (the option is not created)". So a programming made in those calls that began
  // on a table that existed, recreating it, updating it in place or clearing it, where no create of the table came
  // before it in those calls, was the old machine's, and speaks for none of the new one's tables.
  const auto madeAt = policyMadeAt_.find(policy);
  const auto madeBy = policyMadeBy_.find(policy);
  if (madeAt == policyMadeAt_.end() || madeBy == policyMadeBy_.end()) return false;
  const std::vector<Call>& calls = hardware_->calls().all();
  const auto ofTable = [&](const Call& call) { return call.policy == policy && call.option == option; };
  size_t began = std::min(programming.at, calls.size() - 1);
  while (began > 0 && !(calls[began].operation == Operation::maybeAddOldRules && ofTable(calls[began]))) --began;
  if (!ofTable(calls[began]) || calls[began].operation != Operation::maybeAddOldRules || began < madeAt->second ||
      began >= madeBy->second) {
    return false;
  }
  for (size_t i = madeAt->second; i < began; ++i) {
    if (calls[i].operation == Operation::createPolicy && ofTable(calls[i])) return false;
  }
  for (size_t i = began + 1; i <= programming.at && i < calls.size(); ++i) {
    if (ofTable(calls[i])) return calls[i].operation != Operation::createPolicy;
  }
  return false;
}

bool Run::primaryTableMet(const StandInCase& standIn, PolicyMap::ClassMapMatchOption option) {
  // "A fallback that stands in for a failed primary stays the table that the interface's packets meet until a
  // rewrite of that primary has succeeded". It comes in where the refused programming replaced a table that the
  // interface met, which the hardware still binds there; not where the programming created the policy's first
  // table, nor for an addition of the interface itself, neither of which bound it. Nor where its own last programming
  // failed, nor for an interface whose primary, routing or port-channel changed after that refusal. A fallback
  // configured, or made, after it is owed all the same: the promise is a state ("wherever a primary's last
  // programming of an interface's table was refused and the interface has a fallback that exists, every packet there
  // meets the fallback's table"), and it holds over the rule "if *primary* is not empty and `pmap` of `policyConfig`
  // has a non-null entry of that name, trace T2", which raises no review.
  // The table that it replaced was met there where the hardware binds it still, or where a check saw it bound,
  // with the interface as it is (not by the check that ended as the change to it began, which saw it as it was), and
  // the refused programming deleted it after: "a failed recreate is followed,
  // within the same `programPolicy` call, by the deletion". Not where the table that the check saw was deleted before
  // that programming began, as an option left without rules is ("if its hardware policy exists it is deleted"): the
  // one that the refused programming replaced was made after it, and a create binds no interface.
  // The binding that the hardware holds now may be the refused programming's own: "The software switch binds at each
  // commit the interfaces that the policy's data lists for the option", also at a commit that the batch's answer then
  // refuses. The interface met the table that it replaced only where a check saw the table bound there before that
  // programming began, or a commit or an addition that the hardware took bound it there since and before: one made
  // for the interface's own addition, as it binds the table there first, took nothing from it.
  const Selto::String& intf = standIn.intf;
  const Selto::String& primary = standIn.primary;
  const std::vector<Call>& calls = hardware_->calls().all();
  const auto ofTable = [&](const Call& call) { return call.policy == primary && call.option == option; };
  const auto found = standIn.last.find(tableOf(primary, option));
  const auto boundBeforeIt = [&] {
    if (found == standIn.last.end()) return true;
    size_t began = found->second.at;
    while (began > 0 && !(calls[began].operation == Operation::maybeAddOldRules && ofTable(calls[began]))) --began;
    const std::string key = fmt::format("{} {}", tableOf(primary, option), intf);
    auto seen = boundAt_.upper_bound(began);
    if (seen == boundAt_.begin()) return true;
    --seen;
    // A table that the check saw bound, and that a removal deleted before the programming began, is not the one that
    // the programming replaced: "if the interface was bound, the option's hardware policy goes with its last
    // interface", and the programming that made the table again was made for an addition. A deletion that a
    // programming makes of its own table, after its `maybeAddOldRules`, is not a removal: what that programming's
    // refusal took is read as before.
    const auto deletedByRemoval = [&](size_t at) {
      for (size_t i = at; i-- > 0;) {
        if (!ofTable(calls[i])) continue;
        if (calls[i].operation == Operation::maybeAddOldRules) return false;
        if (calls[i].operation == Operation::commitPolicy || calls[i].operation == Operation::deletePolicy) return true;
      }
      return true;
    };
    bool bound = seen->second.contains(key);
    for (size_t i = seen->first; i < began; ++i) {
      const Call& call = calls[i];
      if (!ofTable(call) || !call.error.empty()) continue;
      if (call.operation == Operation::deletePolicy && deletedByRemoval(i)) bound = false;
      if (call.operation == Operation::addIntfToPolicy && call.detail == intf) bound = true;
      const auto carried = hardware_->carried().find(i);
      if (call.operation == Operation::commitPolicy && carried != hardware_->carried().end() &&
          carried->second.contains(key)) {
        bound = true;
      }
    }
    return bound;
  };
  if (boundOn(primary, option, intf) && boundBeforeIt()) return true;
  const auto seen = lastSeenBound_.find(fmt::format("{} {}", tableOf(primary, option), intf));
  if (found == standIn.last.end() || !found->second.replaced || found->second.refusal.empty() ||
      seen == lastSeenBound_.end() || seen->second < standIn.since || seen->second > found->second.at ||
      lastSeenBoundWith_.at(seen->first) != primaryStates_[intf]) {
    return false;
  }
  size_t began = found->second.at;
  while (began > seen->second && !(calls[began].operation == Operation::maybeAddOldRules && ofTable(calls[began])))
    --began;
  for (size_t i = seen->second; i < began; ++i) {
    if (calls[i].operation == Operation::deletePolicy && ofTable(calls[i]) && calls[i].error.empty()) return false;
  }
  return !takenOffByCommit(primary, option, intf, began, found->second.at);
}

bool Run::takenOffByCommit(const Selto::String& policy, PolicyMap::ClassMapMatchOption option,
                           const Selto::String& intf, size_t before, size_t refusedAt) const {
  // Such a helper "wants the whole policy reprogrammed when an interface is added to or removed from it, instead of
  // its interface operations", and this switch binds at each commit "anew every interface that it names". So the last
  // commit of the table before `before`, once the hardware has taken it, leaves the table bound on the interfaces that
  // it named and on no other, though a check saw the table bound there while its answer was still to come: an
  // interface whose removal it programmed no longer meets the table. A programming made for the interface's own
  // addition after it then replaced nothing there: "one made for the interface's own addition, as it binds the table
  // there first, took nothing from it". A commit that the hardware refused, or whose answer is lost or refused, left
  // the bindings as they were.
  if (!capabilities_.reprogramPolicyOnIntfChange) return false;
  const std::vector<Call>& calls = hardware_->calls().all();
  for (size_t i = std::min(before, calls.size()); i-- > 0;) {
    const Call& call = calls[i];
    if (call.policy != policy || call.option != option) continue;
    if (call.operation == Operation::addIntfToPolicy && call.detail == intf) return false;
    if (call.operation != Operation::commitPolicy) continue;
    if (!call.error.empty()) return false;
    // Where the helper answers asynchronously, the commit's own result puts it into effect, whatever its batch's
    // answer: "A commit and a change of interfaces take effect at once or, as the mode has it, with their asynchronous
    // result", and "An asynchronous operation takes effect with its own result". A result that is lost never comes,
    // and the time-out that follows leaves the bindings as they were.
    if (mode_.async) {
      const auto sent = hardware_->asyncResultsSentAt().find(i);
      if (sent == hardware_->asyncResultsSentAt().end() || sent->second > before) return false;
    }
    // Its answer counts where it comes by the answer to the refused programming, though after that programming
    // began: the hardware reports a batch "when every batch up to its `batchId` has been committed", and the engine
    // finishes the requests of the earlier batches first ("its queued requests are dequeued oldest first"). So the
    // commit had taken the interface off when the refusal came, and the refused programming, made after it, took
    // nothing there. An answer that carries both speaks for both.
    bool answered = mode_.async || !(mode_.batched || mode_.batchCommit);
    for (size_t j = i + 1; j < calls.size() && !mode_.async; ++j) {
      if (j >= before && answered) break;
      const Operation operation = calls[j].operation;
      if (operation == Operation::handlePendingOperationTimeout) return false;
      const bool answer = operation == Operation::completeBatch || operation == Operation::batchCommitPolicy;
      if (answer && answerCarries(calls[j], i)) {
        if (!calls[j].error.empty()) return false;
        answered = answered || operation == (mode_.batched ? Operation::completeBatch : Operation::batchCommitPolicy);
      }
      if (j >= before && answer && answerCarries(calls[j], refusedAt)) break;
    }
    if (!answered) return false;
    const auto carried = hardware_->carried().find(i);
    if (carried == hardware_->carried().end()) return false;
    return !carried->second.contains(fmt::format("{} {}", tableOf(policy, option), intf));
  }
  return false;
}

bool Run::primarySucceededAfter(const StandInCase& standIn, const PrimaryProgramming& latest, size_t refusedAt,
                                std::optional<std::map<std::string, LastProgramming>>& beforeLatest) const {
  // A programming of the primary that succeeded between two checks, after a refusal made at `refusedAt` that took a
  // table away and before the latest programming began, with its answer come by then: it "removes those interfaces",
  // and what it left of its table was overtaken since. `beforeLatest` keeps the tables as the programmings before the
  // latest one left them, with all the answers that they had.
  const Selto::String& primary = standIn.primary;
  const std::vector<Call>& calls = hardware_->calls().all();
  size_t began = latest.programming->at;
  while (began > 0 && !(calls[began].operation == Operation::maybeAddOldRules && calls[began].policy == primary &&
                        calls[began].option == latest.option)) {
    --began;
  }
  if (!beforeLatest) {
    const auto without = [&](size_t i) { return i >= began && calls[i].policy == primary; };
    beforeLatest = lastProgrammings(injectedFailures(true, without), false, without);
  }
  // Where a batch or the run's commit answers, the answer that carried it came before this programming began.
  const auto answeredBefore = [&](size_t at) {
    if (!(mode_.batched || mode_.batchCommit)) return true;
    const Operation answer = mode_.batched ? Operation::completeBatch : Operation::batchCommitPolicy;
    for (size_t i = at + 1; i < began; ++i) {
      if (calls[i].operation == answer && answerCarries(calls[i], at)) return true;
    }
    return false;
  };
  return std::ranges::any_of(Option::all, [&](auto option) {
    const auto found = beforeLatest->find(tableOf(primary, option));
    if (found == beforeLatest->end()) return false;
    const LastProgramming& each = found->second;
    return each.at > refusedAt && each.at >= standIn.since && each.refusal.empty() && !each.deleted &&
           answeredBefore(each.at);
  });
}

bool Run::fallbackRefusedBefore(const StandInCase& standIn, PolicyMap::ClassMapMatchOption option, size_t at) const {
  // The last programming of the fallback's table before `at`, or the batch that answered for it, was refused; a
  // refusal of a table that was programmed again before it, if only to delete an option with no rules, does not count.
  // Nor does a binding of the table that went through since: it programs nothing, and the engine reads a programming's
  // failure in the outcome that it caches for the table, which a binding's success leaves as it was. A delete made
  // outside a programming, for the table's last interface or the policy's removal, "resets the option's cached result
  // [...] to time 0 and empty error", and so ends the refusals before it, its own too. A binding's own refusal is
  // counted, though the engine caches none for it: the reading excuses more there than the engine keeps out.
  const Selto::String& fallback = standIn.fallback;
  const std::vector<Call>& calls = hardware_->calls().all();
  bool refusal = false;
  // The calls of the table's last programming, and of its bindings since, that no answer has carried yet.
  std::vector<size_t> unanswered;
  // The call whose asynchronous result is awaited: where none comes in time, the request "finishes failed" with
  // "Hardware commit timed out", and so does the fallback's programming whose commit it was.
  const Call* awaited = nullptr;
  for (size_t i = 0; i < at && i < calls.size(); ++i) {
    const Call& call = calls[i];
    if (call.operation == Operation::completeBatch || call.operation == Operation::batchCommitPolicy) {
      // Where batches are answered one at a time, an answer is that of the oldest closed batch alone, and carries
      // only the calls made before its close: "A batch's changes take effect with its own answer, or are dropped if
      // that fails; those of the batches after it stand". A programming made after that close waits for its own, and
      // so does a binding made after it, which lands in a batch of its own.
      const auto carried = [&](size_t made) { return answerCarries(call, made); };
      if (!call.error.empty() && std::ranges::any_of(unanswered, carried)) refusal = true;
      if (call.operation == Operation::completeBatch) std::erase_if(unanswered, carried);
      // Where no batch answers, the run's commit ends the run, whether it goes through or not: it "commits the hardware
      // work of a queue run", and a later run's commit carries only what that run did. So a commit refused after the
      // programming's own went through refuses nothing of it. A run whose last request failed commits nothing, and its
      // work waits for the next run's commit. Where batches answer, the batch's answer decides, as above.
      if (call.operation == Operation::batchCommitPolicy && !mode_.batched) unanswered.clear();
      continue;
    }
    if (call.operation == Operation::commitPolicy || call.operation == Operation::addIntfToPolicy ||
        call.operation == Operation::removeIntfFromPolicy) {
      awaited = &call;
    }
    if (call.operation == Operation::handlePendingOperationTimeout) {
      if (awaited && awaited->operation == Operation::commitPolicy && awaited->policy == fallback &&
          awaited->option == option) {
        refusal = true;
      }
      continue;
    }
    if (call.policy != fallback || call.option != option) continue;
    // An update of the actions of rules already installed programs no table: "the class's rules need not be
    // reprogrammed", and "The error texts that the hardware helper returns from its in-place update operations
    // (`beginUpdateActions`, `updateAction`, `endUpdateActions`, `updateNexthopGroupMatch`) are ignored". So it leaves
    // the table's last programming, and the answer that spoke for it, as they were, though it lands in a later batch.
    if (call.operation == Operation::updateAction || call.operation == Operation::updateNexthopGroupMatch) continue;
    if (call.operation == Operation::maybeAddOldRules) {
      refusal = untakableNear(tableOf(fallback, option), i);
      unanswered.clear();
    }
    // A programming's own deletes follow its other calls of the table at once.
    const bool ofTheTable = i > 0 && calls[i - 1].policy == fallback && calls[i - 1].option == option &&
                            calls[i - 1].operation != Operation::addIntfToPolicy &&
                            calls[i - 1].operation != Operation::removeIntfFromPolicy;
    if (call.operation == Operation::deletePolicy && !ofTheTable) {
      refusal = false;
      unanswered.clear();
      continue;
    }
    unanswered.push_back(i);
    // A commit that the helper answers asynchronously is refused with its result, which may come after `at`.
    const std::map<size_t, size_t>& sent = hardware_->asyncResultsSentAt();
    const auto result = sent.find(i);
    const bool refusedSince =
        mode_.async && call.operation == Operation::commitPolicy && result != sent.end() && result->second > at;
    refusal = refusal || (!call.error.empty() && !refusedSince);
  }
  return refusal;
}

size_t Run::refusalCameAt(const StandInCase& standIn, const PrimaryProgramming& latest) const {
  // Where batches answer, a refusal that the batch's answer gave came with it, and the fallback's programmings that
  // the same answer refused may have been finished before it, as those of another update type: "The order in which
  // update types are visited is the collection's iteration order". But a programming that failed on its own, one of
  // its calls refused and no commit of it gone through, or whose answer refused nothing, was refused at once: "a
  // failed request is not batched because the global `error` is not empty", and the fallback's programmings after it
  // do not count. Nor does the delete that clears a table left half made, whose result the create's replaces:
  // "result = `createPolicy(policyCommonData, option)` of the helper".
  const Selto::String& primary = standIn.primary;
  const std::vector<Call>& calls = hardware_->calls().all();
  // A commit whose asynchronous result never comes is refused when the wait for it times out, and not before: "the
  // time-out clock fires | `asyncNone` | `handlePendingOperationTimeout`: error "Hardware commit timed out",
  // `finishOperation(asyncRequest, true)`", after the helper's own `handlePendingOperationTimeout()`. The timeout is
  // that of the commit where no later call awaited a result before it; the fallback's programmings made before it, and
  // the answers that refused them, came before the refusal, whatever a later answer of batches refuses. So also where
  // the software switch refused the commit and lost the result that carried the refusal: the call itself returned
  // nothing, as "the platform may complete work after the call returns and reports its end by setting
  // `asyncOperationResult`", and "when none comes within its pending-operation timeout it calls
  // `handlePendingOperationTimeout` and fails the operation".
  if (mode_.async && latest.programming->refusal == "Hardware commit timed out" &&
      calls[latest.programming->at].operation == Operation::commitPolicy &&
      !hardware_->asyncResultsSentAt().contains(latest.programming->at)) {
    for (size_t i = latest.programming->at + 1; i < calls.size(); ++i) {
      const Operation operation = calls[i].operation;
      if (operation == Operation::handlePendingOperationTimeout) return i + 1;
      if (operation == Operation::commitPolicy || operation == Operation::addIntfToPolicy ||
          operation == Operation::removeIntfFromPolicy) {
        break;
      }
    }
  }
  size_t refusalCame = latest.programming->at;
  // Where the helper answers asynchronously, a commit returns before the hardware has taken it: "With
  // `asyncOperations` set, the platform may complete work after the call returns and reports its end by setting
  // `asyncOperationResult`". A refused commit is refused with that result, when the software switch sends it, and the
  // engine ends its operation only then: "`asyncWaiting` | the helper reports a result | `asyncNone` |
  // `handleAsyncOperationResult`: clock off, error stored, `finishOperation(asyncRequest, true)`". So the limit walks
  // the configuration in force then, which a change made after the commit, while the result was still to come, may
  // have given a way back from the fallback to the primary. Where batches answer, an answer of batches that it sends
  // first may have refused the fallback's own programmings before.
  const Call& lastCall = calls[latest.programming->at];
  const auto resultSent = [&]() -> std::optional<size_t> {
    if (!mode_.async || lastCall.operation != Operation::commitPolicy || lastCall.error.empty()) return std::nullopt;
    const std::map<size_t, size_t>& sent = hardware_->asyncResultsSentAt();
    const auto result = sent.find(latest.programming->at);
    return result == sent.end() ? std::nullopt : std::optional(result->second);
  };
  if (!(mode_.batched || mode_.batchCommit)) return resultSent().value_or(refusalCame);
  bool callRefused = false;
  bool committed = false;
  for (size_t i = latest.programming->at + 1; i-- > 0;) {
    const Call& call = calls[i];
    if (call.policy != primary || call.option != latest.option) continue;
    if (call.operation == Operation::maybeAddOldRules) break;
    const bool clears = call.operation == Operation::deletePolicy && i > 0 &&
                        calls[i - 1].operation == Operation::maybeAddOldRules && calls[i - 1].policy == primary &&
                        calls[i - 1].option == latest.option;
    if (call.operation == Operation::commitPolicy && call.error.empty()) committed = true;
    if (!clears) callRefused = callRefused || !call.error.empty();
  }
  const bool refusedItself = callRefused && !committed;
  if (const std::optional<size_t> sent = resultSent(); refusedItself && sent) return *sent;
  const Operation answer = mode_.batched ? Operation::completeBatch : Operation::batchCommitPolicy;
  bool answerRefused = false;
  for (size_t i = latest.programming->at; i < calls.size(); ++i) {
    const Operation operation = calls[i].operation;
    if (operation == Operation::completeBatch || operation == Operation::batchCommitPolicy)
      answerRefused = answerRefused || !calls[i].error.empty();
    if (operation == answer) {
      if (!refusedItself && answerRefused) refusalCame = i + 1;
      break;
    }
  }
  return refusalCame;
}

bool Run::refusalOwesStandIn(const StandInCase& standIn, const PrimaryProgramming& latest) {
  const Selto::String& primary = standIn.primary;
  const std::map<std::string, LastProgramming>& last = standIn.last;
  // A refused update in place takes no table away: "Until then an update in place leaves the old rules working". So
  // where a programming of another table of the primary has succeeded before it, which "removes those interfaces
  // from `reviewIntfFallbackPolicy`", while "a failed one does not" add them, no fallback is owed, and none of the
  // primary's tables was left without rules by a refused rewrite in full.
  const auto lastOf = [&](PolicyMap::ClassMapMatchOption option) {
    const auto found = last.find(tableOf(primary, option));
    return found == last.end() ? nullptr : &found->second;
  };
  const bool succeededBefore = std::ranges::any_of(Option::all, [&](auto option) {
    const LastProgramming* each = lastOf(option);
    return option != latest.option && each && each->refusal.empty() && !each->deleted &&
           each->at < latest.programming->at;
  });
  // So does a programming of the same table, or of another, that a check saw succeed after a refusal that took a
  // table away, and before this one: the refusals before that success no longer keep the fallback in.
  const auto seenSuccess = successSeen_.find(fmt::format("{} {}", primary, standIn.intf));
  const bool successSince = seenSuccess != successSeen_.end() && seenSuccess->second >= standIn.since &&
                            seenSuccess->second < latest.programming->at;
  const size_t successAt = successSince ? seenSuccess->second : 0;
  // And so does one that succeeded between two checks, after such a refusal and before this programming began.
  std::optional<std::map<std::string, LastProgramming>> beforeLatest;
  const auto succeededAfter = [&](size_t refusedAt) {
    return primarySucceededAfter(standIn, latest, refusedAt, beforeLatest);
  };
  const bool inPlace = latest.programming->inPlace;
  const bool tookATableAway = std::ranges::any_of(Option::all, [&](auto option) {
    const LastProgramming* each = lastOf(option);
    return each && !each->refusal.empty() && !each->inPlace && primaryTableMet(standIn, option) &&
           (!successSince || each->at > successAt) && !(inPlace && succeededAfter(each->at));
  });
  if (inPlace && (succeededBefore || successSince || succeededAfter(standIn.since)) && !tookATableAway) return false;
  // A success of another table of the policy whose answer came in the same batch may come after the refusal: "A
  // successful policy request [...] removes those interfaces". That is a programming made in the refused one's batch
  // before it: one made after it is read for its own table.
  const bool successBeside = std::ranges::any_of(Option::all, [&](auto option) {
    const auto found = last.find(tableOf(primary, option));
    return found != last.end() && found->second.refusal.empty() && found->second.at > latest.programming->batchBegan &&
           found->second.at < latest.programming->at && (mode_.batched || mode_.batchCommit);
  });
  if (successBeside) return false;
  // Nor where the fallback's own last programming failed when the primary's refusal came, and the configured fallbacks
  // lead from it back to the primary: "Nor does one come in whose own last programming failed", and nothing calls it
  // in once a later programming of it goes through. The engine keeps it out only there, where binding it could bind
  // the primary in turn, in a pair or round a ring, through the interfaces bound to their primary; the reading walks
  // every interface's configuration then, which finds those ways back and may find more; elsewhere
  // "every packet there meets the fallback's table". That is the last programming of each of its tables before the
  // refusal, or the batch that answered for it. A table that holds a rule which the switch cannot take fails each
  // programming of it, with no call: whether it held one then, in that change or the one before, whose programming may
  // have come after the refusal, or when its last programming before the refusal ran, though its list changed after: a
  // change that did not program it again leaves that programming the last.
  if (limitKeptOut(standIn, refusalCameAt(standIn, latest), latest.programming->at)) return false;
  // Nor where the interface's binding to the refused table was taken off since, as a change of its binding does before
  // it binds the primary again, and the limit held then. Taken off by the hardware, the interface meets the table no
  // more, so the engine lets go of the review that a refused binding there held; its next binding, refused for the
  // failure of the table's last programming, speaks for itself, under the configuration in force then.
  const std::optional<size_t> takenOff = bindingTakenOffSince(standIn, latest);
  return !(takenOff && limitKeptOut(standIn, *takenOff + 1, latest.programming->at));
}

std::optional<size_t> Run::bindingTakenOffSince(const StandInCase& standIn, const PrimaryProgramming& latest) const {
  const std::vector<Call>& calls = hardware_->calls().all();
  const auto ofTheBinding = [&](const Call& call) {
    return call.policy == standIn.primary && call.option == latest.option && call.detail == standIn.intf;
  };
  std::optional<size_t> takenOff;
  for (size_t i = latest.programming->at + 1; i < calls.size(); ++i) {
    const Call& call = calls[i];
    if (!ofTheBinding(call) || !call.error.empty()) continue;
    // Bound again by the hardware, the interface meets the table as before.
    if (call.operation == Operation::addIntfToPolicy) takenOff.reset();
    if (call.operation != Operation::removeIntfFromPolicy) continue;
    // A removal whose asynchronous result was lost took nothing off: the time-out fails it, and the hardware keeps the
    // binding.
    if (mode_.async && !hardware_->asyncResultsSentAt().contains(i)) continue;
    // A removal that the answer of its batch refused took nothing off.
    const auto answer =
        std::ranges::find_if(calls.begin() + static_cast<std::ptrdiff_t>(i), calls.end(), [&](const Call& each) {
          return (each.operation == Operation::completeBatch || each.operation == Operation::batchCommitPolicy) &&
                 answerCarries(each, i);
        });
    if (answer == calls.end() || answer->error.empty()) takenOff = i;
  }
  return takenOff;
}

bool Run::limitKeptOut(const StandInCase& standIn, size_t refusalCame, size_t refusedAt) const {
  const Selto::String& fallback = standIn.fallback;
  const std::map<std::string, LastProgramming>& last = standIn.last;
  if (!fallbacksLedBackAt(fallback, standIn.primary, refusalCame)) return false;
  return std::ranges::any_of(Option::all, [&](auto option) {
    const std::string table = tableOf(fallback, option);
    return fallbackRefusedBefore(standIn, option, refusalCame) ||
           !refusalsOf(world_, world_.policies.at(fallback), option).empty() || untakableNear(table, refusedAt) ||
           (standIn.refusals.contains(table) && last.contains(table) && failedAtLast(last.at(table)));
  });
}

bool Run::checkFallbackInFront(const StandInCase& standIn, const PrimaryProgramming& refused,
                               std::vector<std::string>& breaches) {
  const Selto::String& intf = standIn.intf;
  const Selto::String& primary = standIn.primary;
  const Selto::String& fallback = standIn.fallback;
  const PolicyMap::ClassMapMatchOption option = refused.option;
  // A fallback whose last programming of the table deleted it has no table of that option to stand in with: "It is
  // deleted (and `created`, `programmingError` and the option's rule data dropped) when a request of a non-MPLS
  // option finds no rules for the option". Where the hardware refused that delete, the rules that it keeps are a
  // table that the engine has let go ("false when it has deleted the option's policy"), bound where it was, and
  // nothing binds it anew.
  const auto fallbackLast = standIn.last.find(tableOf(fallback, option));
  const bool fallbackDeleted = fallbackLast != standIn.last.end() && fallbackLast->second.deleted;
  if (!primaryTableMet(standIn, option) || hardware_->rulesOf(fallback, option).empty() || fallbackDeleted ||
      standIn.refusals.contains(fmt::format("{} {}", tableOf(fallback, option), intf))) {
    return false;
  }
  // A fallback whose own last programming of the table was refused, or whose table holds a rule that the switch cannot
  // take, reads that failure where it stands in, as it does where it is the primary: a status of installed "is true of
  // the hardware". What its table does then is not for the check to say: where interface changes reprogram it, its
  // binding there was that refused programming.
  const bool ownRefused = (fallbackLast != standIn.last.end() && !fallbackLast->second.refusal.empty()) ||
                          !refusalsOf(world_, world_.policies.at(fallback), option).empty();
  const Hardware::Front front = hardware_->frontOn(intf, option);
  if (front.forgotten) return false;
  const std::string why = fmt::format("where {}'s last programming ({}) was refused: {}", primary, shortName(option),
                                      refused.programming->refusal);
  // A refused update in place replaced no table: "Until then an update in place leaves the old rules working", and
  // where no rewrite asked for the fallback, as a reprogramming for another interface's change does not, the
  // primary's committed table may take the packets.
  if (front.policy == primary && refused.programming->inPlace && !hardware_->rulesOf(primary, option).empty()) {
    return false;
  }
  if (front.policy != fallback) {
    // Policies that are each other's fallback, in a pair or round a ring, put each other behind them as they are
    // reprogrammed.
    if (ringPrimaryInFront(intf, intf, option, standIn.last) || ownRefused) return false;
    const std::string takes = front.policy.empty() ? std::string("no table") : fmt::format("{}'s table", front.policy);
    breaches.push_back(fmt::format("{} {} is not in front on {}, {} takes its packets, {}", fallback, shortName(option),
                                   intf, takes, why));
    return false;
  }
  const PolicyMap::InstalledStatus installed = agent_->installed(fallback, intf, option);
  if (installed != installedOk && !(ownRefused && installed.state == PolicyMap::InstalledState::failed)) {
    breaches.push_back(fmt::format("{} {} reads {} on {}, where it stands in, {}", fallback, shortName(option),
                                   installed.isNone() ? "nothing" : installed.strDesc(), intf, why));
  }
  return true;
}

void Run::checkStandIns(std::vector<std::string>& breaches) {
  // Every refusal counts, injected or not: a refused programming is refused whatever its reason.
  const TablesNow& now = tablesNow();
  const std::map<std::string, std::string>& refusals = now.refusals;
  const std::map<std::string, LastProgramming>& last = now.last;
  const std::map<std::string, LastProgramming> lastForReview = lastProgrammings(refusals, true);
  inFront_.clear();

  checkInstalledIsTrue(refusals, breaches);

  for (const Selto::String& intf : allIntfs) {
    if (!standsAlone(intf, world_) || intf == absentIntf_) continue;
    const auto binding = world_.bindings.find(intf);
    if (binding == world_.bindings.end()) continue;
    const Selto::String& primary = binding->second.primary;
    const Selto::String& fallback = binding->second.fallback;
    if (fallback.empty() || fallback == primary || !world_.policies.contains(primary) ||
        !world_.policies.contains(fallback) || agent_->sm().intfPolicy(intf).policyName != primary) {
      continue;
    }
    StandInCase standIn{.intf = intf,
                        .primary = primary,
                        .fallback = fallback,
                        .refusals = refusals,
                        .last = last,
                        .lastForReview = lastForReview};
    checkRefusedBindings(standIn, breaches);
    bool anyRefused = false;
    const std::optional<PrimaryProgramming> latest = primaryLatest(standIn, anyRefused);
    if (!latest) continue;
    // Not the fallback's own making or configuration: made or configured after the refusal, it is owed all the same.
    standIn.since = std::max({primaryChangedAt_[intf], policyMadeAt_[primary], restartedAt_});
    if (latest->programming->at < standIn.since) continue;
    // What a check saw succeed last of the primary's programmings, with the interface as it is, until one that it saw
    // refused took a table away.
    const std::string seenKey = fmt::format("{} {}", primary, intf);
    if (latest->programming->refusal.empty()) {
      successSeen_[seenKey] = latest->programming->at;
    } else if (!latest->programming->inPlace) {
      successSeen_.erase(seenKey);
    }
    if (!anyRefused) {
      checkNoneStaysBeside(standIn, breaches);
      continue;
    }
    // Each table's packets are decided by the primary's last programming of that table: "A successful policy request
    // on a policy whose interfaces use it as primary policy removes those interfaces from `reviewIntfFallbackPolicy`;
    // a failed one does not", and each request names one table, so a success speaks for the table that it programmed.
    // "A fallback that stands in for a failed primary stays the table that the interface's packets meet until a
    // rewrite of that primary has succeeded": while the refusal of one table stands, a later success of another
    // takes the fallback off none of the refused table's packets.
    std::set<PolicyMap::ClassMapMatchOption> inFront;
    for (const auto option : Option::all) {
      const auto found = last.find(tableOf(primary, option));
      if (found == last.end() || found->second.createRefused || byReplacedMachine(primary, option, found->second))
        continue;
      const PrimaryProgramming decisive{&found->second, option};
      if (decisive.programming->at < standIn.since || decisive.programming->refusal.empty() ||
          !primaryTableMet(standIn, option) || !refusalOwesStandIn(standIn, decisive)) {
        continue;
      }
      if (checkFallbackInFront(standIn, decisive, breaches)) inFront.insert(option);
    }
    if (!inFront.empty()) {
      inFront_[intf] = {primary, fallback, intfStates_[intf], describe(world_.policies.at(fallback)),
                        std::move(inFront)};
    }
  }
}

void Run::checkRefusedBindings(const StandInCase& standIn, std::vector<std::string>& breaches) {
  // Where bindings are calls of their own, the interface's binding to its primary may be refused: by the hardware, or
  // by the engine where the table's last programming failed ("the interface shares their failure, and is bound with
  // them when the policy is next programmed"). The interface then meets none of the primary's table, whether it was
  // bound anew, made again or moved from another primary: "wherever a primary's last programming of an interface's
  // table was refused and the interface has a fallback that exists, every packet there meets the fallback's table".
  // That holds for an interface changed after the refusal too, whose binding the refusal of the table then refused,
  // though the configuration alone calls no fallback in.
  if (capabilities_.reprogramPolicyOnIntfChange) return;
  const Selto::String& intf = standIn.intf;
  const Selto::String& primary = standIn.primary;
  const Selto::String& fallback = standIn.fallback;
  const std::vector<Call>& calls = hardware_->calls().all();
  for (const auto option : Option::all) {
    const PolicyMap::InstalledStatus status = agent_->installed(primary, intf, option);
    if (status.state != PolicyMap::InstalledState::failed || boundOn(primary, option, intf)) continue;
    // The refusal: the interface's last binding call to the table, refused, with no later call that bound it there or
    // took the table's rules away; or, with no such call since the interface changed, the table's last programming,
    // refused before it.
    std::optional<size_t> refusedAt;
    bool boundSince = false;
    for (size_t i = calls.size(); i-- > 0;) {
      const Call& call = calls[i];
      if (call.policy != primary || call.option != option) continue;
      if (call.operation == Operation::addIntfToPolicy && call.detail == intf) {
        if (!call.error.empty() && !boundSince) refusedAt = i;
        break;
      }
      if (call.operation != Operation::addIntfToPolicy && call.operation != Operation::removeIntfFromPolicy)
        boundSince = true;
    }
    const auto last = standIn.last.find(tableOf(primary, option));
    const bool refusedByTheEngine = !refusedAt && last != standIn.last.end() && !last->second.refusal.empty() &&
                                    !last->second.deleted && !boundSince && last->second.at < intfChangedAt_[intf] &&
                                    !hardware_->rulesOf(primary, option).empty();
    if (refusedByTheEngine) refusedAt = last->second.at;
    if (!refusedAt || *refusedAt < std::max({policyMadeAt_[fallback], policyMadeAt_[primary], restartedAt_})) continue;
    // Nor where the hardware refused the fallback's own binding there: its table is bound elsewhere, not on this
    // interface, and the fallback reads that failure, as a status "is true of the hardware".
    if (standIn.refusals.contains(fmt::format("{} {}", tableOf(fallback, option), intf))) continue;
    // Nor where the limit kept the fallback out: "a refusal of the primary calls in no fallback that does not stand in
    // where that fallback's own last programming of a table failed and the configured fallbacks lead from it back to
    // the refused policy", and nothing calls it in once a later programming of it goes through. The engine reads the
    // limit when the binding's operation ends. One that the hardware refused ends with the call, "a failed request is
    // not batched because the global `error` is not empty", or, where the helper answers asynchronously, with its
    // result, which may come after answers that refused the fallback's programmings. One that the engine refused for
    // the table's failure ends when the change of the interface is served, within that change's calls, but the calls do
    // not say where: a request that an earlier change queued may be served first.
    std::vector<size_t> readings;
    if (refusedByTheEngine) {
      const auto next = bindingsFrom_.upper_bound(intfChangedAt_[intf]);
      readings = {intfChangedAt_[intf], next == bindingsFrom_.end() ? calls.size() : next->first};
    } else {
      readings = {*refusedAt + 1};
      if (const auto sent = hardware_->asyncResultsSentAt().find(*refusedAt);
          mode_.async && sent != hardware_->asyncResultsSentAt().end()) {
        readings.push_back(sent->second);
      }
    }
    if (std::ranges::any_of(readings, [&](size_t at) { return limitKeptOut(standIn, at, *refusedAt); })) continue;
    // Nothing is owed where the fallback has no working table of that option: none, deleted, or refused itself.
    const auto fallbackLast = standIn.last.find(tableOf(fallback, option));
    if (hardware_->rulesOf(fallback, option).empty() ||
        (fallbackLast != standIn.last.end() &&
         (fallbackLast->second.deleted || !fallbackLast->second.refusal.empty())) ||
        !refusalsOf(world_, world_.policies.at(fallback), option).empty()) {
      continue;
    }
    const Hardware::Front front = hardware_->frontOn(intf, option);
    if (front.forgotten || ringPrimaryInFront(intf, intf, option, standIn.last)) continue;
    const std::string why =
        fmt::format("where its binding to {} ({}) was refused: {}", primary, shortName(option), status.strDesc());
    if (front.policy != fallback) {
      const std::string takes =
          front.policy.empty() ? std::string("no table") : fmt::format("{}'s table", front.policy);
      breaches.push_back(fmt::format("{} {} is not in front on {}, {} takes its packets, {}", fallback,
                                     shortName(option), intf, takes, why));
    } else if (agent_->installed(fallback, intf, option) != installedOk) {
      breaches.push_back(fmt::format("{} {} reads {} on {}, where it stands in, {}", fallback, shortName(option),
                                     agent_->installed(fallback, intf, option).strDesc(), intf, why));
    }
  }
}

bool Run::ringPrimaryInFront(const Selto::String& intf, const Selto::String& through,
                             PolicyMap::ClassMapMatchOption option,
                             const std::map<std::string, LastProgramming>& last) const {
  // Such a helper "wants the whole policy reprogrammed when an interface is added to or removed from it, instead of its
  // interface operations", and what a programming does with the interfaces in hardware is its own: "what `addRule`,
  // `commitPolicy` and the other operations do in hardware [...] lies outside this system". This switch binds anew, at
  // each commit, every interface of the policy. Where two policies are each other's fallback, each interface's
  // primary under review, the programming that binds one as the fallback of the other's interface puts its table in
  // front of the other on its own interface too, and its success ends no review there: only "if the reason type is 1
  // (access list), 2 (class map) or 3 (policy) and the outcome is success". Binding the other again there would program
  // that one in turn, and so on for as long as the hardware refuses both: whichever commits last is in front on both,
  // and no order keeps both fallbacks in front. So it goes round a ring of three, each the fallback of the next one's
  // interface: binding the interface's fallback again programs it, which puts its table in front of its own fallback
  // on the interface where it is the primary, and so on round the ring, for as long as the hardware refuses the
  // fallback's own tables: each refusal calls in the fallback of the interface where it is the primary, and ends no
  // review ("a failed one does not"). Whichever commits last is in
  // front on the interface where it is the primary. So there, and only there, the primary's table may take the packets
  // where the last programming of it went through, or was an update in place that the hardware refused over committed
  // rules: "Until then an update in place leaves the old rules working".
  if (!capabilities_.reprogramPolicyOnIntfChange) return false;
  const auto binding = world_.bindings.find(intf);
  if (binding == world_.bindings.end()) return false;
  const Selto::String& primary = binding->second.primary;
  const Selto::String& fallback = binding->second.fallback;
  if (primary.empty() || fallback.empty() || primary == fallback || !world_.policies.contains(primary) ||
      !world_.policies.contains(fallback)) {
    return false;
  }
  // Refused by the hardware at its last programming, or for a rule that the switch cannot take, which it refuses at
  // every programming without a call that fails, as `checkStandIns` reads it too. A programming that finds an option
  // without rules deletes its table, and where the hardware refuses that delete the programming has failed as any
  // other: "If the global `error` is empty and result is not empty, set the global `error` to result", and the
  // option's cached result takes that error, which "happens after every programming of an option that is applied
  // somewhere, successful or not". It reads failed and ends no review, so it keeps the ring going as a refused commit
  // does (`failedAtLast`).
  const auto refusedNow = [&](const Selto::String& name) {
    return std::ranges::any_of(Option::all, [&](auto each) {
      const auto found = last.find(tableOf(name, each));
      return (found != last.end() && failedAtLast(found->second)) ||
             !refusalsOf(world_, world_.policies.at(name), each).empty();
    });
  };
  const WayBack way = fallbacksLeadBack(fallback, primary, true, world_.bindings);
  if (way == WayBack::none || (way == WayBack::roundARing && !refusedNow(fallback))) return false;
  const Hardware::Front front = hardware_->frontOn(through, option);
  if (front.policy != primary || front.forgotten) return false;
  const auto found = last.find(tableOf(primary, option));
  if (found == last.end() || found->second.deleted) return false;
  if (found->second.refusal.empty()) return true;
  // A refused programming that began on the table leaves it "the old rules, a fresh empty set after a recreate, or none
  // after a failed create", and "an in-place initialisation leaves it created whatever the helper answers": where the
  // hardware still holds its rules, the table stays bound where it was, in front where the pair's last commit put it.
  // The engine cannot know what a refused begin left, and binds the fallback again as for a table taken away; but
  // binding it programs it, and its outcome reaches the interfaces where it is the primary and this policy their
  // fallback, in turn. So the refusal of a programming made to bind this policy as the fallback of such an interface
  // binds the fallback again only once for each review, else a hardware that takes one programming and refuses the next
  // keeps the two binding each other. Once that binding has been spent, the refused table stays in front: it reads
  // failed, and what it does with the packets is not for the reading to say.
  return found->second.replaced && !hardware_->rulesOf(primary, option).empty();
}

bool Run::fallbacksLedBackAt(const Selto::String& from, const Selto::String& to, size_t call) const {
  auto inForce = bindingsFrom_.upper_bound(call);
  if (inForce == bindingsFrom_.begin()) return fallbacksLeadBack(from, to, false, world_.bindings) != WayBack::none;
  --inForce;
  const bool then = fallbacksLeadBack(from, to, false, inForce->second) != WayBack::none;
  return then || (inForce != bindingsFrom_.begin() &&
                  fallbacksLeadBack(from, to, false, std::prev(inForce)->second) != WayBack::none);
}

Run::WayBack Run::fallbacksLeadBack(const Selto::String& from, const Selto::String& to, bool carriersOnly,
                                    const std::map<Selto::String, Binding>& bindings) const {
  // Whether an interface has `of` as its primary and `then` as its fallback. A member carries its port-channel's
  // policies, not its own, and a policy that does not exist carries none.
  const auto bound = [&](const Selto::String& of, const Selto::String& then) {
    return std::ranges::any_of(bindings, [&](const auto& other) {
      return !(carriersOnly && world_.lags.contains(other.first)) && other.second.primary == of &&
             other.second.fallback == then;
    });
  };
  if (bound(from, to)) return WayBack::paired;
  // With three policies, a walk from fallback to fallback that leads back at all does so through one other.
  const bool ring = std::ranges::any_of(policyNames, [&](const Selto::String& third) {
    return third != from && third != to && (!carriersOnly || world_.policies.contains(third)) && bound(from, third) &&
           bound(third, to);
  });
  return ring ? WayBack::roundARing : WayBack::none;
}

void Run::checkKeptInFront(std::vector<std::string>& breaches) {
  const std::vector<Call>& calls = hardware_->calls().all();
  // A fallback whose own configuration has changed may lose a table, and its binding there.
  std::erase_if(inFront_, [&](const auto& entry) {
    const auto fallback = world_.policies.find(entry.second.fallback);
    return fallback == world_.policies.end() || describe(fallback->second) != entry.second.fallbackConfig;
  });
  const auto takenOff = [&](const Selto::String& intf, const InFront& standIn, size_t at, std::string rebound = {}) {
    breaches.push_back(fmt::format("{} is taken off {}, where it stands in for {}, by call {} ({}){}", standIn.fallback,
                                   intf, standIn.primary, at, calls[at].strDesc(), rebound));
  };
  for (size_t i = scannedCalls_; i < calls.size(); ++i) {
    const Call& call = calls[i];
    for (auto entry = inFront_.begin(); entry != inFront_.end();) {
      auto& [intf, standIn] = *entry;
      // A programming of the primary that goes through ends the stand-in once the hardware says so, and the fallback
      // may leave after that: its commit, or its update of the actions.
      const bool primaryProgrammed =
          call.policy == standIn.primary && call.error.empty() &&
          (call.operation == Operation::commitPolicy || call.operation == Operation::endUpdateActions ||
           call.operation == Operation::deletePolicy);
      if (primaryProgrammed) {
        entry = inFront_.erase(entry);
        continue;
      }
      // A fallback taken off by the interface's move is bound again by its next call for the table there.
      if (const auto moved = call.option ? standIn.movedOffAt.find(*call.option) : standIn.movedOffAt.end();
          moved != standIn.movedOffAt.end() && speaksForThePort(intf, standIn.fallback, moved->first, i)) {
        const std::optional<L3::VrfName> vrf = boundIn(intf, standIn.fallback, i);
        if (vrf == vrfOf(intf)) {
          standIn.movedOffAt.erase(moved);
          ++entry;
          continue;
        }
        takenOff(intf, standIn, moved->second,
                 fmt::format(", and call {} ({}) {}, where the interface is in {}", i, call.strDesc(),
                             vrf ? fmt::format("binds it in {}", *vrf) : "takes it off again", vrfOf(intf)));
        entry = inFront_.erase(entry);
        continue;
      }
      // "A new rewrite keeps it bound rather than binding it again": no removal of it, even one that a binding made
      // again at once would mend, leaves a gap in which the packets meet the primary's table, or none.
      // Only a table that the check found in front: one of another option may have no rules to stand in with, as
      // where the fallback's own rewrite of it was refused after a recreate, which leaves "a fresh empty set", and
      // its packets met no table of the fallback before the removal either.
      // Such a helper as "wants the whole policy reprogrammed when an interface is added to or removed from it, instead
      // of its interface operations" makes no removal: its commit that no longer carries the port is one.
      const bool removal =
          call.operation == Operation::removeIntfFromPolicy && call.policy == standIn.fallback && call.detail == intf;
      const std::optional<L3::VrfName> leftIn =
          removal ? std::optional(forwardingVrf(L3::VrfName(call.vrf))) : leftByCommit(intf, standIn.fallback, i);
      if (leftIn && call.option && standIn.options.contains(*call.option)) {
        // Unless the interface's move takes it off: "the configuration takes it off". An interface routed in another
        // VRF than the one in which the fallback was bound leaves the policy there, named by "`vrfName` to previousVrf
        // when removing", and comes back in the new one. A platform whose VRF hook does nothing hears the move only at
        // the interface's next event, which may come after the fallback was called in: "Every relevant change ends in
        // one of six virtual hooks of the state machine, which a platform subclass may override". So the fallback's
        // next call for that table there must bind it again in the VRF that the interface is in now. That call need
        // not be an addition of the interface: "The interface stays recorded (addition) ... in the per-policy data
        // whatever the helper answered", an addition to an option that is not created is made by programming the
        // policy, and one whose programming the policy-map state machine declines, as after the fallback's own last
        // programming of the table failed, "is finished with `updateRequestProcessed` false and the option's cached
        // error as its outcome", so the fallback's next programming of the table binds the interface there, with the
        // others that the policy's data lists, in the VRF that the data names.
        // That call may come only after this point, as where the hardware's `batchInProgress` holds the queue between
        // the removal and the addition: it is judged when it comes, or where the agent owes nothing more.
        if (*leftIn != vrfOf(intf)) {
          standIn.movedOffAt[*call.option] = i;
          ++entry;
          continue;
        }
        takenOff(intf, standIn, i);
        entry = inFront_.erase(entry);
        continue;
      }
      ++entry;
    }
  }
  scannedCalls_ = calls.size();
  if (!settledNow()) return;
  std::erase_if(inFront_, [&](const auto& entry) {
    const auto& [intf, standIn] = entry;
    if (!standIn.movedOffAt.empty()) takenOff(intf, standIn, standIn.movedOffAt.begin()->second);
    return !standIn.movedOffAt.empty();
  });
}

L3::VrfName Run::vrfOf(const Selto::String& intf) const {
  const auto routed = world_.routed.find(intf);
  return routed == world_.routed.end() ? L3::defaultVrf() : L3::VrfName(routed->second);
}

L3::VrfName Run::forwardingVrf(const L3::VrfName& vrf) { return vrf.empty() ? L3::defaultVrf() : vrf; }

bool Run::speaksForThePort(const Selto::String& intf, const Selto::String& fallback,
                           PolicyMap::ClassMapMatchOption option, size_t at) const {
  const Call& call = hardware_->calls().all()[at];
  if (call.policy != fallback || call.option != option) return false;
  if (call.operation == Operation::addIntfToPolicy || call.operation == Operation::removeIntfFromPolicy) {
    return call.detail == intf;
  }
  // A commit that goes through binds every interface that the policy's data lists for the option.
  const auto carried = hardware_->carried().find(at);
  return call.operation == Operation::commitPolicy && call.error.empty() && carried != hardware_->carried().end() &&
         carried->second.contains(fmt::format("{} {} {}", fallback, shortName(option), intf));
}

std::optional<L3::VrfName> Run::boundIn(const Selto::String& intf, const Selto::String& fallback, size_t at) const {
  const Call& call = hardware_->calls().all()[at];
  if (call.operation == Operation::addIntfToPolicy) return forwardingVrf(L3::VrfName(call.vrf));
  if (call.operation != Operation::commitPolicy) return std::nullopt;
  return forwardingVrf(
      hardware_->carried().at(at).at(fmt::format("{} {} {}", fallback, shortName(*call.option), intf)));
}

std::optional<L3::VrfName> Run::leftByCommit(const Selto::String& intf, const Selto::String& fallback,
                                             size_t at) const {
  if (!capabilities_.reprogramPolicyOnIntfChange) return std::nullopt;
  const std::vector<Call>& calls = hardware_->calls().all();
  const Call& call = calls[at];
  if (call.operation != Operation::commitPolicy || call.policy != fallback || !call.option || !call.error.empty()) {
    return std::nullopt;
  }
  const std::string port = fmt::format("{} {} {}", fallback, shortName(*call.option), intf);
  const auto& carried = hardware_->carried();
  if (const auto bound = carried.find(at); bound == carried.end() || bound->second.contains(port)) return std::nullopt;
  for (size_t i = at; i-- > 0;) {
    const Call& earlier = calls[i];
    if (earlier.policy != fallback || earlier.option != call.option) continue;
    // A table taken away in between took the interface off before this commit.
    if (earlier.operation == Operation::deletePolicy && earlier.error.empty()) return std::nullopt;
    if (earlier.operation != Operation::commitPolicy || !earlier.error.empty()) continue;
    const auto bound = carried.find(i);
    if (bound == carried.end()) return std::nullopt;
    const auto vrf = bound->second.find(port);
    return vrf == bound->second.end() ? std::nullopt : std::optional(forwardingVrf(vrf->second));
  }
  return std::nullopt;
}

void Run::reportPromise(size_t change, const std::vector<std::string>& breaches) {
  if (breaches.empty()) return;
  promiseBroken_ = true;
  ADD_FAILURE() << "after change " << change << " (" << changes_.back() << "), with the faults standing:\n  "
                << fmt::format("{}", fmt::join(breaches, "\n  "));
}

}  // namespace Soak

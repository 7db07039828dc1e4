#include "tests/system/Run.h"

#include <regex>
#include <sstream>

#include "tests/system/Dumps.h"
#include "tests/system/PlainReading.h"
#include "varediz/notify/AclChangeNotificationRegistry.h"
#include "varediz/notify/FieldSetChangeNotificationRegistry.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/servicepolicy/UpdateQueue.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace Soak {

Selto::Ptr<SoakHardware> Run::makeHardware() const {
  const auto hardware = Selto::make<SoakHardware>(mode_);
  hardware->denyRulesAllowedIs(denyRulesAllowed_);
  hardware->nexthopReqIdResolutionSupportedIs(byRequestId_);
  if (!absentIntf_.empty()) hardware->absentIntfIs(absentIntf_);
  if (installedUpTo_) hardware->installedUpToIs(installedUpTo_->first, installedUpTo_->second);
  hardware->expandPortChannelsIs(expandPortChannels_);
  applyCapabilities(*hardware);
  return hardware;
}

void Run::settleAfterFaults() {
  hardware_->heal();
  hardware_->capacityIs(Hardware::unlimited);
  hardware_->rangeCheckersIs(Hardware::unlimited);
  hardware_->releaseResults();
  // A result that was lost ends with the time-out, and so does a forwarding action's wait for an answer.
  agent_->wait(forwarding_ ? unresolvedTimeout : 2 * pendingTimeout);
  // The agent forgets a hardware policy whose delete failed: it calls the helper's delete "and hold[s] on to its error
  // string", then drops the option's `created` and `programmingError` all the same. It forgets a binding whose removal
  // failed or timed out too, also where the removal programs the policy again and the hardware refuses that
  // programming: "The interface stays recorded (addition) or forgotten (removal) in the per-policy data whatever the
  // helper answered." Only a later programming of the table takes such a binding away, and nothing retries. Clearing
  // them is left to whoever tends the switch, so they are taken out of the comparison here.
  settle();
  for (const std::string& table : hardware_->clearUndeleted()) log(fmt::format("cleared undeleted {}", table));
}

void Run::checkAlive(std::string_view when) {
  if (std::getenv("SOAK_VERBOSE")) {
    for (const Call& call : hardware_->calls().all()) {
      fmt::print("call {}{}\n", call.strDesc(), call.vrf.empty() ? "" : fmt::format(" in {}", call.vrf));
    }
  }
  SCOPED_TRACE(when);
  EXPECT_TRUE(settle());
  EXPECT_TRUE(agent_->sm().updateQueue().empty());
  EXPECT_TRUE(agent_->sm().pendingPolicyExistence().empty());
  EXPECT_FALSE(hardware_->owesResult());
  // The VRF map follows counts kept change by change: they must be those that all the interfaces give, counted anew.
  // Only VRF-aware policies have them: "only such policies keep a computed VRF map".
  for (const auto& [key, sm] : agent_->sm().policyMapSm()) {
    if (!sm->isVrfAware()) continue;
    EXPECT_EQ(sm->vrfCounts(), sm->vrfCountsFromScratch()) << sm->name();
  }
  // A removal must name the VRF that the interface was added in, since a platform may keep its bindings by VRF. Where
  // a binding's own change was refused or lost, the agent and the hardware part ways there: "The interface stays
  // recorded (addition) or forgotten (removal) in the per-policy data whatever the helper answered", and the agent
  // does not mend that. They part ways too where a commit that carried the binding was refused or lost. Only those
  // bindings are left out, until they are bound or committed again.
  for (const std::string& removal : unexcusedMisnamedRemovals()) ADD_FAILURE() << "misnamed removal: " << removal;
}

const Run::CallKeys& Run::keysOf(const Call& call) const {
  const std::vector<Call>& calls = hardware_->calls().all();
  const auto at = static_cast<size_t>(&call - calls.data());
  if (std::less<const Call*>()(&call, calls.data()) || at >= calls.size()) {
    throw std::logic_error(fmt::format("the keys of a call that the hardware has not had: {}", call.strDesc()));
  }
  for (size_t next = callKeys_.size(); next < calls.size(); ++next) {
    const Call& each = calls[next];
    std::string table = fmt::format("{} {}", each.policy, each.option ? shortName(*each.option) : "");
    std::string binding = fmt::format("{} {}", table, each.detail);
    callKeys_.push_back({std::move(table), std::move(binding)});
  }
  return callKeys_[at];
}

const std::string& Run::tableKey(const Call& call) const { return keysOf(call).table; }

const std::string& Run::bindingKey(const Call& call) const { return keysOf(call).binding; }

bool Run::settledNow() const {
  const auto global = agent_->sm().commonData();
  return Vek::EventLoop::nextDeadline() > Vek::System::currentTime() && global &&
         global->asyncState() == PolicyMap::AsyncOperationState::asyncNone && agent_->sm().updateQueue().empty() &&
         agent_->sm().pendingPolicyExistence().empty() && !hardware_->owesResult();
}

void Run::checkPromise(size_t change) {
  // Only where the agent owes nothing: a status may be written before its batch's answer, a fallback bound a batch
  // after the refusal that calls it in, and a queued request or an awaited result may still change any of it.
  if (promiseBroken_) return;
  std::vector<std::string> breaches;
  // But a fallback that stands in stays in front at every point.
  dateChanges();
  checkKeptInFront(breaches);
  if (!settledNow()) return reportPromise(change, breaches);
  // No interface that the hardware lacks gets a status: "Adding an interface that the helper reports absent: recorded
  // in the option's interface set, no hardware operation", whether the addition binds it or reprograms the policy.
  if (!absentIntf_.empty() && !world_.lags.contains(absentIntf_)) {
    for (const auto& [name, policy] : agent_->status->status()) {
      const auto onAbsent = policy->intfStatus(absentIntf_);
      if (!onAbsent) continue;
      for (const auto& [option, installed] : onAbsent->installed()) {
        if (installed.state == PolicyMap::InstalledState::none) continue;
        breaches.push_back(fmt::format("{} {} reads {} on {}, which the hardware lacks", name, shortName(option),
                                       installed.strDesc(), absentIntf_));
      }
    }
  }
  // A fallback is bound only while its interface is under review: the review's end "asks it to deactivate the
  // fallback policy".
  for (const auto& [intf, name] : agent_->sm().intfFallbackPolicy()) {
    if (!agent_->sm().commonData()->reviewIntfFallbackPolicy(intf)) {
      breaches.push_back(fmt::format("{} stays bound as the fallback of {} with no review open", name, intf));
    }
  }
  checkTraffic(&breaches);
  checkStandIns(breaches);
  reportPromise(change, breaches);
}

std::vector<std::string> Run::unexcusedMisnamedRemovals() const {
  const std::vector<Call>& calls = hardware_->calls().all();
  const std::vector<size_t>& misnamedAt = hardware_->misnamedRemovalCalls();
  // What a commit binds is the platform's: "what `addRule`, `commitPolicy` and the other operations do in hardware
  // [...] lies outside this system". The agent leaves to it an interface added to an option whose hardware policy is
  // still to be created ("`programPolicy`, not `addIntfToPolicy`"), and the software switch binds at each commit the
  // interfaces that the policy's data lists for the option, and only those. So a commit that is refused or lost leaves
  // those bindings as they were, and nothing says that it leaves any other open. A recreate binds nothing: it is
  // "`deletePolicy`, then `createPolicy` if that succeeded".
  const auto bindingsOf = [&](size_t at) {
    const Call& call = calls[at];
    if (call.operation != Operation::commitPolicy) return std::vector{bindingKey(call)};
    std::vector<std::string> bindings;
    if (const auto carried = hardware_->carried().find(at); carried != hardware_->carried().end()) {
      for (const auto& [binding, vrf] : carried->second) bindings.push_back(binding);
    }
    return bindings;
  };
  // The bindings, as "web ipv4 Ethernet1", that the hardware may hold otherwise than the agent has them, now.
  std::set<std::string> faulted;
  const auto mark = [&](size_t at, bool failed) {
    if (failed) {
      for (const std::string& binding : bindingsOf(at)) faulted.insert(binding);
    } else if (calls[at].operation == Operation::commitPolicy) {
      // A commit leaves the table bound where it carried it, and nowhere else.
      std::erase_if(faulted, [&](const std::string& key) { return key.starts_with(tableKey(calls[at]) + " "); });
    } else {
      // And a binding's own change mends it.
      for (const std::string& binding : bindingsOf(at)) faulted.erase(binding);
    }
  };
  // What is staged for the next batch commit, or batch, which takes effect or is dropped as one.
  std::vector<size_t> staged;
  std::optional<size_t> awaited;
  std::vector<std::string> unexcused;
  size_t misnamed = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i];
    for (; misnamed < misnamedAt.size() && misnamedAt[misnamed] == i; ++misnamed) {
      if (!faulted.contains(bindingKey(call))) {
        unexcused.push_back(hardware_->misnamedRemovals()[misnamed]);
      }
    }
    switch (call.operation) {
      using enum Operation;
      case addIntfToPolicy:
      case removeIntfFromPolicy:
      case commitPolicy:
        mark(i, !call.error.empty());
        awaited = i;
        staged.push_back(i);
        break;
      case batchCommitPolicy:
      case completeBatch: {
        // Where each batch takes effect with its own answer, that answer is the oldest closed batch's alone: "A batch's
        // changes take effect with its own answer, or are dropped if that fails; those of the batches after it stand".
        // It carries the calls made before that batch's close, and the later ones wait for their own batch's answer, so
        // that a removal refused in a later batch still leaves its binding where the hardware had it. The agent forgets
        // it all the same: an interface "stays recorded (addition) or forgotten (removal) in the per-policy data
        // whatever the helper answered", and its next removal names the VRF that it was last asked to bind it in.
        const std::map<uint64_t, size_t>& closes = hardware_->batchesClosedAt();
        const auto closed = call.operation == completeBatch && hardware_->stagesByBatch()
                                ? closes.find(std::stoull(std::string(call.detail.view())))
                                : closes.end();
        if (closed != closes.end()) {
          const auto later =
              std::stable_partition(staged.begin(), staged.end(), [&](size_t each) { return each < closed->second; });
          if (!call.error.empty()) {
            for (auto each = staged.begin(); each != later; ++each) mark(*each, true);
          }
          staged.erase(staged.begin(), later);
          break;
        }
        if (!call.error.empty()) {
          for (const size_t each : staged) mark(each, true);
        }
        if (call.operation == batchCommitPolicy && mode_.batched) break;
        staged.clear();
        break;
      }
      case handlePendingOperationTimeout:
        // The operation whose result was lost is the last one that awaited a result.
        if (awaited) mark(*awaited, true);
        break;
      default:
        break;
    }
  }
  return unexcused;
}

std::map<std::string, std::string> Run::injectedFailures(bool anyRefusal,
                                                         const std::function<bool(size_t)>& without) const {
  // What the soak's hardware answers to the faults that it is given: "busy" to one failed call, "broken" to an
  // operation that fails each time until it is healed, "table full" and "out of range checkers" to a capacity, all of
  // them healed before the checks, and the agent's own text to a lost result.
  static const std::set<std::string> injected = {"busy", "broken", "table full", "out of range checkers"};
  static const std::string timedOut = "Hardware commit timed out";
  // Under each key, the failure of the last call that programmed it, or nothing where that call succeeded.
  std::map<std::string, std::string> failures;
  const auto fail = [&](const std::string& key, std::string_view error) {
    if (error.empty()) {
      // A programming that ends well speaks for every interface of the table.
      if (std::ranges::count(key, ' ') == 1) {
        std::erase_if(failures, [&](const auto& entry) { return entry.first.starts_with(key + " "); });
      }
      failures.erase(key);
    } else if (anyRefusal || injected.contains(std::string(error)) || error == timedOut) {
      failures[key] = std::string(error);
    }
  };
  // Each interface's change counts for it, a member's for that member: the comparison takes the port-channel's own
  // status from those of its members.
  const auto failIntf = [&](const Call& call, std::string_view error) { fail(bindingKey(call), error); };
  // A request that fails on its own is finished with its error, and does not join the batch: it keeps that error when
  // its batch fails too. Those of the batch fail with it.
  std::set<std::string> failedInBatch;
  std::set<const Call*> timedOutCalls;
  // A removal leaves no failure: "The status to apply is the none status when the parameters' `remove` is set". So the
  // failed batch of a move fails only its addition, which may have failed on its own.
  // Where the helper answers asynchronously, a programming that it ends with its asynchronous result is not in the
  // batch: "If `asyncState` is `asyncInCall`, the operation continues asynchronously [...] the outcome arrives with the
  // helper's asynchronous result", and only a request "programmed with no asynchronous call left in progress" joins a
  // batch. The soak's hardware never answers during the call, so the batch's refusal is not that of a programming that
  // reached its commit, nor of an interface's call. What the comparison with a fresh agent excuses of the programmings
  // stays as it was.
  // Where each table's latest programming began. A refusal that comes after a later programming of the table has begun
  // is not that one's: the engine keeps a late failure only "where no later programming has taken the cache since".
  std::map<std::string, size_t> begunAt;
  // And where the one before it began: an option that had no table and has no rules is created and deleted at once,
  // which is no programming, and takes no cache from the one before.
  std::map<std::string, std::optional<size_t>> begunBefore;
  const Call* const firstCall = hardware_->calls().all().data();
  const auto programmedSince = [&](const Call& call) {
    const auto begun = begunAt.find(tableKey(call));
    return begun != begunAt.end() && begun->second > static_cast<size_t>(&call - firstCall);
  };
  const auto failAll = [&](const std::vector<const Call*>& calls, std::string_view error) {
    // Each call's programming, from the old rules that begin it, and whether that one reached its commit.
    std::vector<size_t> programmingOf(calls.size());
    std::vector<bool> committed;
    std::map<std::string, size_t> current;
    for (size_t i = 0; i < calls.size(); ++i) {
      const std::string table = tableKey(*calls[i]);
      if (calls[i]->operation == Operation::maybeAddOldRules || !current.contains(table)) {
        current[table] = committed.size();
        committed.push_back(false);
      }
      programmingOf[i] = current[table];
      if (calls[i]->operation == Operation::commitPolicy) committed[programmingOf[i]] = true;
    }
    const bool async = anyRefusal && mode_.async;
    // Where the operations are asynchronous, an interface's own call ends with its own answer and joins no batch, for
    // the comparison too: while it is awaited, "the helper reports a result" or "the time-out clock fires", and either
    // way `finishOperation(asyncRequest, true)` ends it with that error, while a batch answer takes only "the parked
    // requests" of the batches that it covers. Read as the batch's refusal, an earlier call of a binding would take the
    // place of what its later call left standing, such as a time-out.
    for (size_t i = 0; i < calls.size(); ++i) {
      const Call* each = calls[i];
      if (each->operation == Operation::removeIntfFromPolicy ||
          (mode_.async && each->operation == Operation::addIntfToPolicy) || (async && committed[programmingOf[i]])) {
        continue;
      }
      if (each->operation == Operation::addIntfToPolicy) {
        if (each->error.empty() && !timedOutCalls.contains(each)) failIntf(*each, error);
      } else if (!failedInBatch.contains(tableKey(*each)) && !programmedSince(*each)) {
        fail(tableKey(*each), error);
      }
    }
  };
  // The tables whose programming under way could not create, recreate or begin to update their hardware policy. The
  // error of that call stands: after a failed create "The delete's error is not written anywhere else; the create's
  // error already stands", and a delete after a failed recreate or in-place update gives the request's error only "If
  // the global `error` is empty".
  std::set<std::string> notCreated;
  // The calls of the requests that the next batch commit, or batch, carries: a failed one fails them all.
  std::vector<const Call*> staged;
  const Call* awaited = nullptr;
  const Call* previous = nullptr;
  // The last batch commit: the calls before it are carried by it or by an earlier one.
  const Call* lastBatchCommit = nullptr;
  // The table of the in-place step under way. The helper logs a call before the calls that it makes itself, and the
  // rules that a step adds are its own: "tryAddRules or tryMoveRules reports an error: the text becomes the option's
  // programming error and the result", where a rule that failed in its range form may have gone in as data and mask
  // ("When all succeed, return """), and one that the step moves unchanged fails unlogged.
  std::string inStep;
  // The table whose programming the calls carry now: it begins with the old rules, and goes on while the calls are
  // of that table.
  std::string programming;
  for (const Call& call : hardware_->calls().all()) {
    if (without && without(static_cast<size_t>(&call - firstCall))) continue;
    if (call.operation == Operation::maybeAddOldRules) {
      programming = tableKey(call);
    } else if (!call.option || tableKey(call) != programming) {
      programming.clear();
    }
    // The refused begin's error stands over the delete of its own programming, which comes with it: "A failed create
    // leaves it absent after a clean-up delete", and "a failed recreate is followed, within the same `programPolicy`
    // call, by the deletion". A delete that comes after calls of other tables, with no programming of its own, is a
    // removal's, and answers for itself: "A policy request (reason 3) with `remove` set is handled by
    // `deletePolicy`", which "removes one match option of one policy from the hardware".
    if (call.operation == Operation::deletePolicy && call.option && tableKey(call) != programming) {
      notCreated.erase(tableKey(call));
      failedInBatch.erase(tableKey(call));
    }
    if (call.operation == Operation::tryAddRules || call.operation == Operation::tryMoveRules) {
      inStep = tableKey(call);
    } else if (call.operation != Operation::addRule || tableKey(call) != inStep) {
      inStep.clear();
    }
    if (!inStep.empty() && call.operation == Operation::addRule) {
      staged.push_back(&call);
      continue;
    }
    // A programming of a table that its last one left not fully programmed deletes it first ("Calling deletePolicy to
    // clear stale state") and then creates it, and the create's result takes the place of the delete's: "result =
    // `createPolicy(policyCommonData, option)` of the helper".
    const bool clearsStaleState = call.operation == Operation::deletePolicy && previous &&
                                  previous->operation == Operation::maybeAddOldRules &&
                                  tableKey(*previous) == tableKey(call);
    // An option that had no table and has no rules is created and deleted at once, and that is no programming.
    const bool deletesWhatItCreated = call.operation == Operation::deletePolicy && previous &&
                                      previous->operation == Operation::createPolicy &&
                                      tableKey(*previous) == tableKey(call);
    previous = &call;
    switch (call.operation) {
      using enum Operation;
      case maybeAddOldRules:
      case createPolicy:
      case recreatePolicy:
      case initInPlaceUpdate:
      case addRule:
      case tryAddRules:
      case tryMoveRules:
      case deletePolicy:
        // A programming begins with the old rules, and fails on its own where one of its calls fails.
        if (call.operation == maybeAddOldRules) {
          const auto begun = begunAt.find(tableKey(call));
          begunBefore[tableKey(call)] = begun == begunAt.end() ? std::nullopt : std::optional(begun->second);
          begunAt[tableKey(call)] = static_cast<size_t>(&call - firstCall);
          failedInBatch.erase(tableKey(call));
          notCreated.erase(tableKey(call));
        }
        if (deletesWhatItCreated && call.error.empty() && &call - firstCall >= 2 &&
            (&call - 2)->operation == maybeAddOldRules && tableKey(*(&call - 2)) == tableKey(call) &&
            (&call - 1)->error.empty()) {
          if (const std::optional<size_t> before = begunBefore[tableKey(call)]) {
            begunAt[tableKey(call)] = *before;
          } else {
            begunAt.erase(tableKey(call));
          }
        }
        if (!call.error.empty() && !clearsStaleState) {
          const bool creates =
              call.operation == createPolicy || call.operation == recreatePolicy || call.operation == initInPlaceUpdate;
          if (creates || !notCreated.contains(tableKey(call))) fail(tableKey(call), call.error.view());
          if (creates) notCreated.insert(tableKey(call));
          failedInBatch.insert(tableKey(call));
        } else if (anyRefusal && call.operation == deletePolicy && !clearsStaleState && !deletesWhatItCreated &&
                   !notCreated.contains(tableKey(call)) && !failedInBatch.contains(tableKey(call))) {
          // A programming that deletes the option it found ends there, and well, until its batch says otherwise.
          fail(tableKey(call), {});
        }
        staged.push_back(&call);
        break;
      case commitPolicy:
        fail(tableKey(call), call.error.view());
        // A rule that fails in its range form is added again in the data-and-mask form: a programming that commits has
        // not failed on its own.
        if (call.error.empty()) {
          failedInBatch.erase(tableKey(call));
        } else {
          failedInBatch.insert(tableKey(call));
        }
        staged.push_back(&call);
        awaited = &call;
        break;
      case addIntfToPolicy:
      case removeIntfFromPolicy:
        failIntf(call, call.error.view());
        staged.push_back(&call);
        awaited = &call;
        break;
      case batchCommitPolicy:
      case completeBatch: {
        // Where batches are answered one at a time, an answer is that of the oldest closed batch alone: "A batch's
        // changes take effect with its own answer, or are dropped if that fails; those of the batches after it stand".
        // It carries the calls made before its close, and those after it wait for their own batch's answer. With batch
        // commits too, each batch keeps the outcome of the first commit that carried it, and its answer gives that one:
        // a later commit's calls are not in it. Also where the operations are asynchronous: the answer ends the
        // requests that joined a batch closed before it, "every update type [...] whose record's `batchId` is at most
        // the reported `batchId`", and those are the statuses that the comparison with a fresh agent excuses, and the
        // refusals that the promise reads. A programming that ended with its asynchronous result joined no batch, and
        // `failAll` leaves it out.
        const std::map<uint64_t, size_t>& closes = hardware_->batchesClosedAt();
        const auto closed = call.operation == completeBatch && hardware_->batchAnswerInterval() > 0
                                ? closes.find(std::stoull(std::string(call.detail.view())))
                                : closes.end();
        if (closed != closes.end()) {
          const auto later = std::stable_partition(staged.begin(), staged.end(), [&](const Call* each) {
            return static_cast<size_t>(each - firstCall) < closed->second;
          });
          const std::vector<const Call*> carried(staged.begin(), later);
          if (!call.error.empty()) failAll(carried, call.error.view());
          staged.erase(staged.begin(), later);
          std::erase_if(failedInBatch, [&](const std::string& table) {
            return std::ranges::none_of(staged, [&](const Call* each) { return tableKey(*each) == table; });
          });
          break;
        }
        if (!call.error.empty()) {
          // Where batches are answered one at a time, a failed commit fails the batches that it is the first to carry,
          // and those alone: "A batch's changes take effect with its own answer, or are dropped if that fails", and a
          // batch that an earlier commit carried keeps that one's outcome. Its calls were made before that commit.
          std::vector<const Call*> carried = staged;
          if (call.operation == batchCommitPolicy && hardware_->batchAnswerInterval() > 0 && !mode_.async) {
            std::erase_if(carried, [&](const Call* each) { return lastBatchCommit && each < lastBatchCommit; });
          }
          failAll(carried, call.error.view());
        }
        if (call.operation == batchCommitPolicy) lastBatchCommit = &call;
        // With batches, the commit comes inside the batch, whose result, which carries the commit's error, ends it.
        if (call.operation == batchCommitPolicy && mode_.batched) break;
        staged.clear();
        failedInBatch.clear();
        break;
      }
      case handlePendingOperationTimeout:
        if (!awaited) break;
        if (awaited->operation == commitPolicy) {
          fail(tableKey(*awaited), timedOut);
          failedInBatch.insert(tableKey(*awaited));
        } else {
          failIntf(*awaited, timedOut);
          timedOutCalls.insert(awaited);
        }
        break;
      default:
        break;
    }
  }
  return failures;
}

void Run::checkTraffic(std::vector<std::string>* standing) {
  const auto breach = [&](const std::string& what) {
    if (standing) {
      standing->push_back(what);
    } else {
      ADD_FAILURE() << what;
    }
  };
  hardware_->portChannelOfDelAll();
  for (const auto& [member, lag] : world_.lags) hardware_->portChannelOfIs(member, lag);
  const std::map<std::string, LastProgramming>& last = tablesNow().last;
  for (const Selto::String& intf : allIntfs) {
    // A member's own policy does not apply: a physical interface that becomes a member of a port-channel "stops
    // carrying the policies configured on itself and starts carrying those of its port-channel".
    if (world_.lags.contains(intf)) continue;
    const auto binding = world_.bindings.find(intf);
    // While faults stand, a stand-in that a change of the interface's own state ended is still owed: such a change
    // neither programs the primary nor changes what is configured.
    const bool reviewed = agent_->sm().commonData()->reviewIntfFallbackPolicy(intf) != 0 ||
                          (standing && brokenOff_.contains(std::string(intf)));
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
    // A port-channel's packets come in through its members, and each member is looked up. Where each member is bound,
    // one that the hardware lacks gets no binding: "Adding an interface that the helper reports absent: recorded in the
    // option's interface set, no hardware operation", so nothing may be bound there, and no packet of it meets a
    // policy. Where the port-channel is bound as a whole, the switch takes every member's packets by that one binding,
    // and a member that it lacks is not looked up.
    std::vector<Selto::String> lookedUp;
    bool hasMembers = false;
    for (const auto& [member, lag] : world_.lags) {
      if (lag != intf) continue;
      hasMembers = true;
      if (member != absentIntf_ || expandPortChannels_) lookedUp.push_back(member);
    }
    if (!hasMembers) lookedUp.push_back(intf);
    // A port-channel's status is aggregated from its members', and "while any member has not reported, the aggregate
    // has state 0, which the callers below never write": one without members may be bound and read nothing.
    if (standing && !hasMembers && intf.view().starts_with("Port-Channel")) continue;
    for (const Selto::String& through : lookedUp) {
      const bool absent = through != intf && through == absentIntf_;
      const std::vector<Selto::String> carriersThrough = absent ? std::vector<Selto::String>() : carriers;
      const auto beside = [&] {
        return fmt::format(
            "{}{}, beside {}, with {} review open", through, absent ? ", which the hardware lacks" : "",
            carriersThrough.empty() ? "no policy" : fmt::format("{}", fmt::join(carriersThrough, " and ")),
            reviewed ? "a" : "no");
      };
      bool unsure = false;
      for (const auto option : Option::all) {
        if (!standing) {
          // Only the carriers may be bound, with a review open or not: under review they are the primary and the
          // fallback.
          for (const std::string& bound : hardware_->policiesOn(through, option)) {
            if (std::ranges::find(carriersThrough, Selto::String(bound)) == carriersThrough.end())
              breach(fmt::format("{} {} is bound on {}", bound, shortName(option), beside()));
          }
          continue;
        }
        // While faults stand, a binding that a refused or lost removal, or a refused commit, has left stays in the
        // hardware, and the agent has forgotten it: "The interface stays recorded (addition) or forgotten (removal) in
        // the per-policy data whatever the helper answered", and "no operation here retries". So only the table in
        // front counts: one that the agent holds bound there must be a carrier, and behind one that it has forgotten
        // the packets are not the reading's to say.
        const auto [front, forgotten] = hardware_->frontOn(through, option);
        if (forgotten) {
          unsure = true;
          continue;
        }
        if (front.empty() || std::ranges::find(carriersThrough, Selto::String(front)) != carriersThrough.end())
          continue;
        const Selto::String& owner = hasMembers ? intf : through;
        // A table whose policy is gone is one whose delete failed: the agent forgets it "and hold[s] on to its error
        // string".
        const bool held = world_.policies.contains(Selto::String(front)) &&
                          (agent_->sm().intfPolicy(owner).policyName == Selto::String(front) ||
                           agent_->sm().intfFallbackPolicy(owner) == Selto::String(front));
        if (held) {
          breach(fmt::format("{} {} takes the packets on {}", front, shortName(option), beside()));
        } else {
          unsure = true;
        }
      }
      if (unsure) continue;
      // Where the primary and the fallback are each other's fallback, in a pair or round a ring, the primary's working
      // table may take the packets in place of the fallback (`ringPrimaryInFront`), also once the faults are healed:
      // healing programs nothing again, as "no operation here retries", so the table that the last programming put in
      // front stays there until the policy is programmed again.
      std::set<PolicyMap::ClassMapMatchOption> primaryInFront;
      for (const auto option : Option::all) {
        if (carriersThrough.size() == 2 && ringPrimaryInFront(intf, through, option, last))
          primaryInFront.insert(option);
      }
      for (int i = 0; i < 30; ++i) {
        checkPacket(intf, through, carriersThrough, packetToCheck(standing != nullptr), standing, primaryInFront);
      }
    }
  }
}

bool Run::primaryInFrontOfRefused(const Selto::String& primary, const Selto::String& fallback,
                                  PolicyMap::ClassMapMatchOption option, const Selto::String& intf,
                                  const Selto::String& through) const {
  // "The interface stays recorded (addition) or forgotten (removal) in the per-policy data whatever the helper
  // answered", and "no operation here retries": the fallback's next successful programming writes its status for
  // every interface that the data lists ("For every entry (interface I, `LogicalIntf`) of the common data's
  // `logicalIntf` whose `matchIntf` has an entry for the option"), also for one whose addition, which called it in
  // there, the hardware refused. That status says nothing of where its table stands: where its last binding change
  // there is that refused addition, the primary's table may stay in front of it.
  // Where a port-channel is bound as a whole, its members' packets meet the port-channel's own binding.
  const std::vector<Call>& calls = hardware_->calls().all();
  const std::string pair =
      through == intf || !expandPortChannels_ ? std::string(intf) : fmt::format("{} of {}", through, intf);
  const auto ofFallback = [&](const Call& call) { return call.policy == fallback && call.option == option; };
  std::optional<size_t> refused;
  for (size_t i = calls.size(); i-- > 0 && !refused;) {
    const Call& call = calls[i];
    if (!ofFallback(call)) continue;
    if (call.operation == Operation::addIntfToPolicy && call.detail == pair) {
      if (call.error.empty()) return false;
      refused = i;
    }
    if (call.operation == Operation::removeIntfFromPolicy && call.detail == pair) return false;
  }
  // The refused addition bound nothing: where the fallback's table stands, before or behind the primary's, is where
  // its older binding left it. But where either table has been bound there since, as by a commit of a table made anew,
  // the refusal no longer speaks for it: a primary's table that is in front now was bound after it, and the fallback is
  // owed a binding over that.
  if (!refused) return false;
  const auto boundSince = [&](const Selto::String& policy) {
    const std::optional<uint64_t> bound = hardware_->bindingNumberOn(policy, option, through);
    return bound && *bound > hardware_->bindingNumberAt(*refused);
  };
  if (boundSince(fallback) || boundSince(primary)) return false;
  return hardware_->frontOn(through, option).policy == primary;
}

PolicyMap::InstalledStatus Run::installedOn(const Selto::String& name, const Selto::String& intf,
                                            const Selto::String& through, PolicyMap::ClassMapMatchOption option) const {
  if (through != intf) {
    const auto policy = agent_->status->status(name);
    const auto members = policy ? policy->lagMemberStatus(intf) : nullptr;
    if (const auto member = members ? members->intfStatus(through) : nullptr) return member->installed(option);
  }
  return agent_->installed(name, intf, option);
}

void Run::checkPacket(const Selto::String& intf, const Selto::String& through,
                      const std::vector<Selto::String>& carriers, const Packet& packet,
                      std::vector<std::string>* standing,
                      const std::set<PolicyMap::ClassMapMatchOption>& primaryInFront) {
  const auto breach = [&](const std::string& what) {
    if (standing) {
      standing->push_back(what);
    } else {
      ADD_FAILURE() << what;
    }
  };
  // What each table of the interface may do with the packet: the hits that the policies installed there give, the
  // policies whose table there is in doubt, and whether it may give nothing.
  struct Outcome {
    std::set<std::string> hits;
    std::set<Selto::String> unsure;
    bool miss = false;
  };
  const auto outcomeIn = [&](PolicyMap::ClassMapMatchOption table) {
    Outcome outcome;
    // "A fallback policy runs on an interface in place of its primary policy while the interface is under review":
    // where it is installed, the primary's table, failed or not, takes no packet of the option. So where the primary
    // failed there, the fallback must be in place, installed or failed itself, wherever it has a class for the packet.
    // But for a fallback made anew, or configured, while the review was open: its machine raises the review only "if
    // `pmap` has no configuration for that name", the primary's, and a fallback configured beside a primary that
    // exists gets "Don't apply fallback policy since we have a primary policy on" the interface. Neither binds it
    // until the review is raised again.
    const PolicyMap::InstalledStatus fallbackStatus =
        carriers.size() == 2 ? installedOn(carriers.back(), intf, through, table) : PolicyMap::InstalledStatus();
    // Not where the hardware refused the fallback's addition there, and the primary's table stays in front
    // (`primaryInFrontOfRefused`).
    const bool standsIn =
        carriers.size() == 2 && fallbackStatus == installedOk &&
        !(standing && primaryInFrontOfRefused(carriers.front(), carriers.back(), table, intf, through));
    // But where the primary and the fallback are each other's fallback on other interfaces, in a pair or round a ring,
    // and interface changes reprogram them, the primary's working table may be in front of the fallback
    // (`ringPrimaryInFront`): there the switch looks that table up alone, and a packet that it does not match meets no
    // rule of the fallback.
    const bool primaryAlone = primaryInFront.contains(table);
    if (carriers.size() == 2 && fallbackStatus.state == PolicyMap::InstalledState::none &&
        !fallbackMadeUnderReview_.contains(intf) &&
        installedOn(carriers.front(), intf, through, table).state == PolicyMap::InstalledState::failed &&
        expectedClassIn(world_, world_.policies.at(carriers.back()), packet, table)) {
      breach(fmt::format("{} {} has no status on {} under review, where {} failed and {} meets {}", carriers.back(),
                         shortName(table), through, carriers.front(), packet,
                         *expectedClassIn(world_, world_.policies.at(carriers.back()), packet, table)));
    }
    for (const Selto::String& name : carriers) {
      if (primaryAlone ? name != carriers.front() : standsIn && name == carriers.front()) continue;
      const PolicyMap::InstalledStatus installed = installedOn(name, intf, through, table);
      // A table whose programming failed stays created, and bound, until the policy is programmed again, holding "the
      // old rules, a fresh empty set after a recreate, or none after a failed create". What such a table does is not
      // for the reading to say.
      if (installed.state == PolicyMap::InstalledState::failed) {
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
  const Hit hit = standing ? hardware_->peek(through, packet) : hardware_->lookUp(through, packet);
  // Said only of a breach: most packets pass, and the text of each would cost more than its check.
  const auto where = [&] {
    return fmt::format("{}{} {}", through, through == intf ? "" : fmt::format(" of {}", intf), packet);
  };
  const auto expected = [&] {
    std::vector<std::string> statuses;
    for (const Selto::String& name : carriers) {
      for (const auto option : Option::all) {
        const PolicyMap::InstalledStatus installed = installedOn(name, intf, through, option);
        if (!installed.isNone())
          statuses.push_back(fmt::format("{} {} {}", name, shortName(option), installed.strDesc()));
      }
    }
    return fmt::format("{}, then in mac {} (of {})", family ? describe(inFamily) : "no table", describe(inMac),
                       statuses.empty() ? "no status" : fmt::format("{}", fmt::join(statuses, ", ")));
  };
  if (!hit) {
    if (!inFamily.miss || !inMac.miss) breach(fmt::format("{} hit nothing, where it meets {}", where(), expected()));
    return;
  }
  const std::string taken = fmt::format("{}/{}", hit.policy, hit.className);
  const bool inItsFamily = family == hit.table;
  const Outcome& outcome = inItsFamily ? inFamily : inMac;
  const bool exact = outcome.hits.contains(taken);
  if (!(inItsFamily || (hit.table == Option::mac && inFamily.miss)) ||
      !(exact || outcome.unsure.contains(hit.policy))) {
    breach(fmt::format("{} hit {} in {}, where it meets {}", where(), taken, shortName(hit.table), expected()));
  }
  // While faults stand, a forwarding action may still wait for its answer, and keeps its former one meanwhile.
  if (!exact || standing) return;
  const Policy& policy = world_.policies.at(hit.policy);
  // An interface that is not routed takes the policy where layer-2 interfaces are allowed, and there it forwards in
  // the default VRF: "An interface without IPv4 or IPv6 status counts as VRF "default" only when `allowL2Intf` is
  // set", and the VRF that its requests carry is "default" too. Where they are not, configuration-driven eligibility
  // may take it all the same ("admits every interface that passed the LAG and option tests"), in no VRF, which the
  // switch takes for the default one. Such an interface brings no VRF into the policy's map, so its packets meet a
  // forwarding action only where another interface of the policy brings in the default VRF. The same mode takes an
  // interface routed in a VRF whose routing is off, which a layer-3 test would refuse, and that VRF enters no map: "A
  // VRF so found enters the new map when `allowedInVrfMap(vrf)` is true or the global `allowL2Intf` is set", true only
  // with "its routing flag set". Its requests carry that VRF all the same, so no interface brings in the actions they
  // meet.
  const auto routedIn = world_.routed.find(intf);
  const bool inNoVrf = !drawn_.allowL2Intf &&
                       (routedIn == world_.routed.end() ? !inVrfMap(hit.policy, L3::defaultVrf())
                                                        : routedIn->second != L3::defaultVrf() && !world_.redRouting);
  if (forwarding_) {
    std::string wanted = expectedForwardingFate(policy, hit.className);
    if (inNoVrf) wanted = withoutRoutes(wanted);
    // A redirect to a VXLAN tunnel is followed by a machine for each VRF that the policy is applied in ("one per
    // ingress VRF of the policy", keyed by "a VRF name of the policy's VRF map"), and the VTEP that one resolves is the
    // class's, in every VRF. So where no interface brings a VRF into the map, nothing resolves it.
    if (inNoVrf && vrfMapEmpty(hit.policy)) wanted = withoutVtep(wanted);
    EXPECT_EQ(forwardingFate(hit), wanted) << where() << " " << hit.actions.describe({"default", "red"});
  } else if (pbr_) {
    EXPECT_EQ(fate(hit), inNoVrf ? "none" : expectedFate(policy, hit.className)) << where();
  }
}

bool Run::inVrfMap(const Selto::String& policy, const L3::VrfName& vrf) const {
  for (const auto& [key, sm] : agent_->sm().policyMapSm()) {
    if (key.name == policy) return sm->isVrfAware() && sm->vrfCounts().vrfs().contains(vrf);
  }
  return false;
}

bool Run::vrfMapEmpty(const Selto::String& policy) const {
  for (const auto& [key, sm] : agent_->sm().policyMapSm()) {
    if (key.name == policy) return sm->isVrfAware() && sm->policyCommonData()->vrfMap()->vrf().empty();
  }
  return false;
}

namespace {

std::string without(const std::string& fate, const std::regex& part) {
  const std::string rest = std::regex_replace(fate, part, "");
  return rest.empty() ? "none" : rest.ends_with(", ") ? rest.substr(0, rest.size() - 2) : rest;
}

}  // namespace

std::string Run::withoutRoutes(const std::string& fate) {
  static const std::regex route("via [0-9]+( ttl [0-9]+)?(, )?");
  return without(fate, route);
}

std::string Run::withoutVtep(const std::string& fate) {
  static const std::regex vtep("vtep [0-9]+(, )?");
  return without(fate, vtep);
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
      !byRequestId_ && group != hit.actions.configured.end()) {
    const std::string named =
        fmt::format("{}", fmt::join(group->second.as<PolicyMap::SetNexthopGroup>()->nexthopGroup(), " "));
    // Where the group is not followed, the rule may show the configured one or none, but no other.
    if (!groupUntracked() || named != configuredGroupOf(world_, std::string(hit.policy), std::string(hit.className))) {
      parts.push_back(fmt::format("group {}", named));
    }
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
  for (const auto& [name, policy] : world_.policies) {
    const auto policyStatus = agent_->status->status(name);
    if (!policyStatus) continue;
    // A port-channel member's failure counts too: its port-channel's own status may show nothing of it, where the
    // member failed while another had not reported ("the port-channel's own entry keeps what it had") and that other
    // left since, which aggregates nothing where it had no status.
    bool failed = false;
    const auto readFailures = [&](const auto& statuses) {
      for (const auto& [intf, intfStatus] : statuses) {
        for (const auto& [option, installed] : intfStatus->installed()) {
          failed = failed || installed.state == PolicyMap::InstalledState::failed;
        }
      }
    };
    readFailures(policyStatus->intfStatus());
    for (const auto& [lag, members] : policyStatus->lagMemberStatus()) readFailures(members->intfStatus());
    if (!failed) continue;
    log(fmt::format("touch {}", name));
    agent_->deletePolicy(name);
    settle();
    agent_->setPolicy(name, policy);
  }
  settle();
}

void Run::readCounters(Agent& agent, Hardware& hardware) {
  hardware.countEachRule();
  // A policy reads its counters only for a request time that differs from the one it served last.
  Vek::SteppedClock::advance(1);
  const Selto::Time requested = Vek::System::currentTime();
  for (const auto& [name, policy] : agent.status->status())
    agent.policyConfig->counterUpdateRequestTimeIs(name, requested);
  EXPECT_TRUE(settle(agent, hardware));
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
  EXPECT_TRUE(settle());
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

void Run::compareWithFresh(const Soaked& soaked) {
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
  applyCapabilities(agent);
  agent.start();
  EXPECT_TRUE(settle(agent, *hardware));
  if (forwarding_) agent.wait(unresolvedTimeout);
  readCounters(agent, *hardware);
  if (std::getenv("SOAK_VERBOSE"))
    fmt::print("soaked:\n{}{}\nfresh:\n{}{}\n", soaked.hardware, soaked.status, hardware->dump(), statusText(agent));
  // Touching a failed primary programs its tables anew, one request for each: "A successful policy request on a policy
  // whose interfaces use it as primary policy removes those interfaces from `reviewIntfFallbackPolicy`; a failed one
  // does not". So where one of its tables is refused for a rule that the switch cannot take, and another succeeds,
  // whether its fallback stands in at the end depends on which of the two came last, in the soaked agent as in the
  // fresh one. Where the primary reads failed on the interface in both and only the fresh agent has the interface
  // under review, its fallback is left out as where the soaked agent has it under review.
  const auto failedPrimaryOn = [&](const std::string& status) {
    std::set<std::string> failedOn;
    withoutStatuses(status, [&](const StatusLine& line) {
      const size_t of = line.intf.find(" of ");
      const std::string intf = of == std::string::npos ? line.intf : line.intf.substr(of + 4);
      const auto binding = world_.bindings.find(Selto::String(intf));
      if (binding != world_.bindings.end() && binding->second.primary == line.policy &&
          line.status.starts_with("failed"))
        failedOn.insert(intf);
      return false;
    });
    return failedOn;
  };
  const std::set<std::string> soakedFailedOn = failedPrimaryOn(soaked.status);
  const std::set<std::string> freshFailedOn = failedPrimaryOn(statusText(agent));
  for (const auto& [intf, count] : agent.sm().commonData()->reviewIntfFallbackPolicy()) {
    const std::string name(intf.stringValue());
    if (count && soakedFailedOn.contains(name) && freshFailedOn.contains(name))
      world_.reviewed.insert(intf.stringValue());
  }
  const auto comparable = [&](const std::string& dump, const std::map<std::string, std::set<std::string>>& vrfMaps) {
    const std::string tracked = withoutUntrackedActions(dump, options().mirroring);
    if (!forwarding_) return withoutFallbacks(withoutActionsOutsideVrfMaps(tracked, vrfMaps), world_);
    // The forwarding actions' state machines are per VRF of the map here too (`withoutActionsOutsideVrfMaps`).
    std::string forwarded = withoutIdleActionSets(
        withoutFollowedIndexes(withoutNoActions(withoutActionsOutsideVrfMaps(tracked, vrfMaps))), world_);
    if (groupUntracked()) forwarded = withoutConfiguredGroups(forwarded, world_);
    // A TTL is idle on a rule whose kept VRFs have no routing action: "`setPbrTtlAction` for a VRF without a resolved
    // forwarding action only updates `ttlActionValue`". So it is judged on what the comparison keeps, once the routing
    // actions of the VRFs that only a fallback's bindings bring are left out: a TTL that only such a VRF carries out
    // is left out with them.
    return withoutIdleTtls(withoutFallbacks(forwarded, world_));
  };
  // What the soaked agent keeps for interfaces that the hardware lost while their binding waited (`keptForLostIntfs`).
  const std::string soakedHardware = withoutTablesBoundNowhere(soaked.hardware, soaked.tablesKeptForLostIntfs);
  EXPECT_EQ(comparable(soakedHardware, soaked.vrfMaps), comparable(hardware->dump(), vrfMapsOf(agent)))
      << "the hardware differs from that of a fresh agent";
  const std::string freshHardware = hardware->dump();
  const auto comparableStatus = [&](const std::string& dump) {
    return withoutRuleEntriesHeldByFallbacks(withoutFallbacks(withoutUnresolvedVteps(dump), world_), soaked.hardware,
                                             freshHardware, world_);
  };
  // A class state is written only as the policy's update status changes: "`processInstalledStatus` [...] calls it,
  // before applying the status, whenever the policy's update status changes", and it is reckoned over the interfaces
  // that the policy has then. A policy with no interface at the end, or none whose status the comparison takes, keeps
  // in the soaked agent the state of its last update, which a fresh agent need not have made. Its class states are left
  // out.
  std::set<std::string> withInterfaces;
  std::istringstream statusLines(comparableStatus(soaked.status));
  for (std::string line; std::getline(statusLines, line);) {
    if (const size_t on = line.find(" on "); on != std::string::npos && line.find(' ') == on) {
      withInterfaces.insert(line.substr(0, on));
    }
  }
  // Those interfaces are "every entry [...] of the common data's `logicalIntf`", and so include those where a fallback
  // stands in. The comparison leaves out a fallback that stands in for a primary under review, which a fresh agent
  // need not have bound: the class states of that fallback are left out too.
  std::set<std::string> standingIn;
  for (const auto& [intf, binding] : world_.bindings) {
    if (world_.reviewed.contains(intf) && !binding.fallback.empty() && binding.fallback != binding.primary &&
        world_.policies.contains(binding.primary)) {
      standingIn.insert(std::string(binding.fallback));
    }
  }
  const auto withoutIdleClassStates = [&](const std::string& dump) {
    std::string kept;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
      const bool classState = line.find(" state ") != std::string::npos && std::ranges::count(line, ' ') == 3;
      const std::string policy = line.substr(0, line.find(' '));
      if (!classState || (withInterfaces.contains(policy) && !standingIn.contains(policy))) kept += line + "\n";
    }
    return kept;
  };
  const std::map<std::string, std::string>& injected = soaked.injectedFailures;
  const auto keyOf = [](const StatusLine& line) {
    return fmt::format("{} {} {}{}", line.policy, line.option, line.intf, line.vrf);
  };
  std::set<std::string> onceFailed;
  // A port-channel's own status is aggregated from its members': "one failed member makes the port-channel failed with
  // that member's reason". So where a member shows a failure that a fault left, its port-channel may show it too, as
  // "p ipv4 Port-Channel1 failed: busy", until that member is programmed again; or nothing, where another member had
  // not reported then ("the port-channel's own entry keeps what it had") and has left since.
  // The failures of members that a fault left, under the key of their port-channel.
  std::map<std::string, std::set<std::string>> byMembers;
  withoutStatuses(soaked.installed, [&](const StatusLine& line) {
    const auto failed = [&](const std::string& key) {
      const auto found = injected.find(key);
      return found != injected.end() && line.status == "failed: " + found->second;
    };
    if (failed(fmt::format("{} {}", line.policy, line.option)) ||
        failed(fmt::format("{} {} {}", line.policy, line.option, line.intf))) {
      onceFailed.insert(keyOf(line));
      if (const size_t of = line.intf.find(" of "); of != std::string::npos) {
        byMembers[fmt::format("{} {} {}", line.policy, line.option, line.intf.substr(of + 4))].insert(line.status);
      }
    }
    return false;
  });
  std::set<std::string> shown;
  withoutStatuses(soaked.installed, [&](const StatusLine& line) {
    const std::string key = keyOf(line);
    shown.insert(key);
    const auto members = byMembers.find(key);
    if (members != byMembers.end() && members->second.contains(line.status)) onceFailed.insert(key);
    return false;
  });
  for (const auto& [portChannel, statuses] : byMembers) {
    if (!shown.contains(portChannel)) onceFailed.insert(portChannel);
  }
  World whenInstalled = world_;
  whenInstalled.reviewed = soaked.reviewedWhenInstalled;
  // A fallback "runs on an interface in place of its primary policy while the interface is under review", and of the
  // primary's programming "A successful policy request [...] removes those interfaces from `reviewIntfFallbackPolicy`;
  // a failed one does not." A review is called in where "The policy-map state machine raises the counters of its
  // active interfaces on a configuration change", the first configuration of each of a fresh agent's policies too, and
  // where "the service-policy state machine raises them when an interface has no primary policy, when a fallback policy
  // is created for such an interface, and before an access-list or class change forces a policy to be reprogrammed":
  // not where a policy that exists is bound to an interface, or programmed again for another change. So whether a
  // fallback stands in for a primary that has failed depends on the history. It is left out where the primary failed
  // on the interface and only the fresh agent has the interface under review; but not where a change of the
  // interface's own state ended the stand-in, which neither programs the primary nor changes what is configured.
  std::set<std::string> primaryFailed;
  withoutStatuses(soaked.installed, [&](const StatusLine& line) {
    const size_t of = line.intf.find(" of ");
    const std::string intf = of == std::string::npos ? line.intf : line.intf.substr(of + 4);
    const auto binding = world_.bindings.find(Selto::String(intf));
    if (binding != world_.bindings.end() && binding->second.primary == line.policy && line.status.starts_with("failed"))
      primaryFailed.insert(intf);
    return false;
  });
  for (const auto& [intf, count] : agent.sm().commonData()->reviewIntfFallbackPolicy()) {
    const std::string name(intf.stringValue());
    if (count && primaryFailed.contains(name) && !brokenOff_.contains(name))
      whenInstalled.reviewed.insert(intf.stringValue());
  }
  // A table refused for its rules names the first rule that fails in the class order of its last programming: "After
  // each class, stop visiting classes when the global `error` is not empty". It is then not created, and a class that
  // moves with its configuration unchanged rewrites only "the rewrite counters of its created options": a new class
  // order alone programs it not again. Where the option's rules give more than one refusal, either may be named.
  const auto withRefusalsAlike = [&](const std::string& dump) {
    std::string alike;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
      const size_t failed = line.find(": failed: ");
      const size_t optionAt = line.rfind(' ', failed);
      const auto policy = world_.policies.find(Selto::String(line.substr(0, line.find(' '))));
      if (failed != std::string::npos && optionAt != std::string::npos && policy != world_.policies.end()) {
        const std::string option = line.substr(optionAt + 1, failed - optionAt - 1);
        for (const auto each : Option::withAcls) {
          if (shortName(each) != option) continue;
          const std::set<std::string> refusals = refusalsOf(world_, policy->second, each);
          if (refusals.size() > 1 && refusals.contains(line.substr(failed + 10)))
            line = line.substr(0, failed) + ": failed: refused for one of its rules";
        }
      }
      alike += line + "\n";
    }
    return alike;
  };
  const auto comparableInstalled = [&](const std::string& dump) {
    return withRefusalsAlike(withoutStatuses(withoutFallbacks(dump, whenInstalled),
                                             [&](const StatusLine& line) { return onceFailed.contains(keyOf(line)); }));
  };
  const std::string freshInstalled = installedText(agent);
  EXPECT_EQ(comparableInstalled(soaked.installed), comparableInstalled(freshInstalled))
      << "before the failed policies were touched, the installed status differs from that of a fresh agent";
  // The actions' status of an ingress VRF that only interfaces the hardware lost bring into a policy: the soaked agent
  // keeps it, as the policy is "active" on them, and a fresh agent, for which they are "not in `policyActive`", has
  // none. Left out only where the fresh agent's VRF map lacks that VRF too.
  std::map<std::string, std::set<std::string>> vrfsOnlyLostIntfsBring;
  const std::map<std::string, std::set<std::string>> freshVrfMaps = vrfMapsOf(agent);
  for (const auto& [policy, vrfs] : soaked.vrfsOfLostIntfs) {
    const auto soakedMap = soaked.vrfMaps.find(policy);
    const auto freshMap = freshVrfMaps.find(policy);
    for (const std::string& vrf : vrfs) {
      if (soakedMap != soaked.vrfMaps.end() && soakedMap->second.contains(vrf) &&
          (freshMap == freshVrfMaps.end() || !freshMap->second.contains(vrf)))
        vrfsOnlyLostIntfsBring[policy].insert(vrf);
    }
  }
  EXPECT_EQ(withoutIdleClassStates(comparableStatus(withoutActionStatusOfVrfs(
                withoutRuleEntriesOfTables(soaked.status, soaked.tablesKeptForLostIntfs), vrfsOnlyLostIntfsBring))),
            withoutIdleClassStates(comparableStatus(statusText(agent))))
      << "the status differs from that of a fresh agent";
  EXPECT_EQ(withoutGroupsOf(soaked.tapAgg, soaked.activeOnlyOnLostIntfs), tapAggText(agent))
      << "the aggregation groups differ from those of a fresh agent";
}

}  // namespace Soak

// When changes take effect, how their results are reported, and how they go wrong.

#include "sim/Hardware.h"

namespace Sim {

using namespace PolicyMap;

void Hardware::failNext(const String& policy, Operation operation, const String& error) {
  calls_.inject({policy, operation, error});
}

void Hardware::failAlways(const String& policy, Operation operation, const String& error) {
  calls_.inject({.policy = policy, .operation = operation, .error = error, .times = Fault::always});
}

void Hardware::duringNext(const String& policy, Operation operation, std::function<void()> effect) {
  calls_.inject({.policy = policy, .operation = operation, .effect = std::move(effect)});
}

void Hardware::slowDown(Operation operation, Selto::Duration duration) {
  const auto wait = [duration] { Vek::SteppedClock::advance(duration); };
  calls_.inject({.operation = operation, .effect = wait, .times = Fault::always});
}

void Hardware::heal() {
  calls_.clearFaults();
  losesNextResult_ = false;
  pauseFor(0);
}

void Hardware::pauseFor(size_t passes) {
  pausedPasses_ = passes;
  forcedPauseIs(passes != 0);
  pauseAlarm_.deadlineIs(passes ? Vek::System::currentTime() : Selto::never);
}

void Hardware::passPause() {
  if (--pausedPasses_) return pauseAlarm_.deadlineIs(Vek::System::currentTime());
  forcedPauseIs(false);
}

Hardware::BindingChanges Hardware::changesBetween(const Bindings& before, const Bindings& after) {
  BindingChanges changes;
  for (const auto& [intf, binding] : after) {
    const auto old = before.find(intf);
    if (old == before.end() || old->second.vrf != binding.vrf || old->second.order != binding.order) {
      changes[intf] = binding;
    }
  }
  for (const auto& [intf, binding] : before) {
    if (!after.contains(intf)) changes[intf] = std::nullopt;
  }
  return changes;
}

void Hardware::apply(Bindings& bindings, const BindingChanges& changes) {
  for (const auto& [intf, binding] : changes) {
    if (binding) {
      bindings[intf] = *binding;
    } else {
      bindings.erase(intf);
    }
  }
}

const std::optional<RuleTable>& Hardware::Table::latestRules() const {
  if (nextRules) return nextRules;
  for (auto stage = closed.rbegin(); stage != closed.rend(); ++stage) {
    if (stage->rules) return stage->rules;
  }
  return rules;
}

void Hardware::Table::takeEffect(std::optional<RuleTable> newRules, std::set<IntfPair> removed) {
  if (newRules) {
    rules = std::move(newRules);
    auto oldCounts = std::exchange(counts, {});
    for (const InstalledRule& rule : rules->rules()) counts.insert(oldCounts.extract(rule.counterKey()));
  }
  for (const IntfPair& intf : removed) {
    if (bindings.contains(intf)) unremoved.insert(intf);
  }
  // A binding that a failed removal left stays forgotten while it is bound, or is still to be bound by what has been
  // accepted since and not yet taken effect.
  std::erase_if(unremoved,
                [&](const IntfPair& intf) { return !bindings.contains(intf) && !latestBindings().contains(intf); });
}

void Hardware::Table::settle(bool succeeded) {
  std::optional<Bindings> settled = std::exchange(nextBindings, std::nullopt);
  if (succeeded && settled) bindings = std::move(*settled);
  takeEffect(succeeded ? std::exchange(nextRules, std::nullopt) : std::nullopt, std::exchange(removing, {}));
  nextRules.reset();
  committed = false;
}

void Hardware::Table::close(uint64_t batch) {
  if (!nextRules && !nextBindings && removing.empty()) return;
  Stage stage{.batch = batch, .rules = std::exchange(nextRules, std::nullopt), .removing = std::exchange(removing, {})};
  if (nextBindings) stage.bindingChanges = changesBetween(closedOrCurrentBindings(), *nextBindings);
  // A commit binds every interface that it names, also one that an earlier batch, still unanswered, has bound: if that
  // batch fails, the binding stands by this one.
  if (std::exchange(committed, false)) {
    for (const auto& [intf, binding] : *nextBindings) stage.bindingChanges[intf] = binding;
  }
  if (closed.empty()) closedBindings = bindings;
  apply(closedBindings, stage.bindingChanges);
  nextBindings.reset();
  closed.push_back(std::move(stage));
}

void Hardware::Table::settleClosed(uint64_t batch, bool succeeded) {
  if (closed.empty() || closed.front().batch != batch) return;
  Stage stage = std::move(closed.front());
  closed.pop_front();
  if (succeeded) {
    apply(bindings, stage.bindingChanges);
    takeEffect(std::move(stage.rules), std::move(stage.removing));
    return;
  }
  // A removal that a later call has bound again, in a batch still to be answered or in one not yet closed, leaves no
  // binding that the agent has forgotten: it holds the one that it made again.
  const auto boundAgain = [&](const IntfPair& intf) {
    std::optional<bool> bound;
    for (const Stage& later : closed) {
      if (const auto change = later.bindingChanges.find(intf); change != later.bindingChanges.end()) {
        bound = change->second.has_value();
      }
    }
    if (nextBindings) bound = nextBindings->contains(intf) && (bound.value_or(false) || !closedBindings.contains(intf));
    return bound.value_or(false);
  };
  std::erase_if(stage.removing, boundAgain);
  // What came after keeps its own changes, on top of the bindings without this batch's.
  const Bindings before = std::exchange(closedBindings, bindings);
  for (const Stage& later : closed) apply(closedBindings, later.bindingChanges);
  // A commit not yet closed keeps every binding that it names.
  if (nextBindings && !committed) {
    const BindingChanges changes = changesBetween(before, *nextBindings);
    nextBindings = closedOrCurrentBindings();
    apply(*nextBindings, changes);
  }
  takeEffect(std::nullopt, std::move(stage.removing));
}

void Hardware::settleTable(const TableKey& key, bool succeeded) {
  if (const auto table = tables_.find(key); table != tables_.end()) table->second.settle(succeeded);
}

void Hardware::settleAll(bool succeeded) {
  for (auto& [key, table] : tables_) table.settle(succeeded);
}

/// Ends a commit or a change of interfaces as the mode has it, and gives what the call returns.
Selto::String Hardware::conclude(const TableKey& key, const String& error) {
  if (!asyncOperations()) {
    if (!batchOperations() && !batchCommitSupported()) settleTable(key, error.empty());
    return error;
  }
  awaited_ = {key, error, std::exchange(losesNextResult_, false), calls_.all().size() - 1};
  if (answersDuringCall() && !holdsResults_) {
    sendAsyncResult();
  } else {
    resultAlarm_.deadlineIs(Vek::System::currentTime() + resultDelay());
  }
  return {};
}

void Hardware::releaseResults() {
  holdsResults_ = false;
  sendResults();
  if (batchAnswerInterval() > 0) answerOneBatch();
}

void Hardware::sendResults() {
  if (holdsResults_) return;
  const Selto::Ptr<Hardware> keepAlive(this);
  sendBatchResult();
  sendAsyncResult();
}

void Hardware::sendAsyncResult() {
  if (!awaited_ || awaited_->lost) return;
  const AwaitedResult result = *std::exchange(awaited_, std::nullopt);
  asyncResultsSentAt_[result.call] = calls_.all().size();
  settleTable(result.table, result.error.empty());
  asyncOperationResultIs({result.error});
}

bool Hardware::stagesByBatch() const {
  return batchAnswerInterval() > 0 && !asyncOperations() && !batchCommitSupported();
}

std::vector<uint64_t> Hardware::unansweredBatches() const {
  std::vector<uint64_t> ids;
  for (const ClosedBatch& batch : unanswered_) ids.push_back(batch.id);
  return ids;
}

void Hardware::closeBatch(uint64_t id) {
  const bool first = unanswered_.empty();
  unanswered_.push_back({id});
  batchesClosedAt_[id] = calls_.all().size();
  if (stagesByBatch()) {
    for (auto& [key, table] : tables_) table.close(id);
  }
  updateFlowControl();
  if (!first) return;
  if (batchAnswerInterval() > 0) {
    batchAlarm_.deadlineIs(Vek::System::currentTime() + batchAnswerInterval());
  } else {
    resultAlarm_.deadlineIs(Vek::System::currentTime() + resultDelay());
  }
}

void Hardware::updateFlowControl() {
  if (batchesInFlight() > 0) batchInProgressIs(unanswered_.size() >= batchesInFlight());
}

/// One answer for every batch closed so far.
void Hardware::sendBatchResult() {
  if (unanswered_.empty() || batchAnswerInterval() > 0) return;
  const uint64_t batchId = unanswered_.back().id;
  String commitError;
  for (const ClosedBatch& batch : std::exchange(unanswered_, {})) {
    if (!batch.error.empty()) commitError = batch.error;
  }
  const String error = calls_.perform({.operation = Operation::completeBatch, .detail = fmt::to_string(batchId)},
                                      [&] { return commitError; });
  // An asynchronous operation takes effect with its own result.
  if (!asyncOperations()) settleAll(error.empty());
  batchOperationResultIs({error, batchId});
  updateFlowControl();
}

void Hardware::answerOneBatch() {
  if (holdsResults_ || unanswered_.empty()) return;
  const Selto::Ptr<Hardware> keepAlive(this);
  const ClosedBatch batch = unanswered_.front();
  unanswered_.pop_front();
  const String error = calls_.perform({.operation = Operation::completeBatch, .detail = fmt::to_string(batch.id)},
                                      [&] { return batch.error; });
  if (stagesByBatch()) {
    for (auto& [key, table] : tables_) table.settleClosed(batch.id, error.empty());
  } else if (!asyncOperations()) {
    settleAll(error.empty());
  }
  if (!unanswered_.empty()) batchAlarm_.deadlineIs(Vek::System::currentTime() + batchAnswerInterval());
  batchOperationResultIs({error, batch.id});
  updateFlowControl();
}

Selto::String Hardware::batchCommitPolicy() {
  const String error = calls_.perform({Operation::batchCommitPolicy});
  settleAll(error.empty());
  // A commit carries the batches closed before it. Answered together, they all share a failure.
  for (ClosedBatch& batch : unanswered_) {
    if (!error.empty() && (!batch.committed || batchAnswerInterval() == 0)) batch.error = error;
    batch.committed = true;
  }
  return error;
}

void Hardware::handlePendingOperationTimeout() {
  calls_.perform({Operation::handlePendingOperationTimeout});
  if (const auto abandoned = std::exchange(awaited_, std::nullopt)) settleTable(abandoned->table, false);
}

void Hardware::reportStatus(const String& policy, IntfPair intf, const InstalledStatus& status, MatchOption option) {
  const auto statuses = policyStatusIs(policy)->intfByOptionIs(option);
  if (status.isNone()) {
    statuses->intfDel(intf);
  } else {
    statuses->intfIs(intf, status);
  }
}

}  // namespace Sim

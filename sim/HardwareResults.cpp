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

void Hardware::Table::settle(bool succeeded) {
  if (succeeded && nextBindings) bindings = std::move(*nextBindings);
  if (succeeded && nextRules) {
    rules = std::move(nextRules);
    auto oldCounts = std::exchange(counts, {});
    for (const InstalledRule& rule : rules->rules()) counts.insert(oldCounts.extract(rule.counterKey()));
  }
  nextBindings.reset();
  nextRules.reset();
  for (const IntfPair& intf : std::exchange(removing, {})) {
    if (bindings.contains(intf)) unremoved.insert(intf);
  }
  std::erase_if(unremoved, [&](const IntfPair& intf) { return !bindings.contains(intf); });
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
  awaited_ = {key, error, std::exchange(losesNextResult_, false)};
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
  settleTable(result.table, result.error.empty());
  asyncOperationResultIs({result.error});
}

void Hardware::sendBatchResult() {
  if (!std::exchange(batchOpen_, false)) return;
  const uint64_t batchId = endBatchOperation();
  const String error = calls_.perform({.operation = Operation::completeBatch, .detail = fmt::to_string(batchId)},
                                      [this] { return batchError_; });
  batchError_ = {};
  // An asynchronous operation takes effect with its own result.
  if (!asyncOperations()) settleAll(error.empty());
  batchOperationResultIs({error, batchId});
}

Selto::String Hardware::batchCommitPolicy() {
  const String error = calls_.perform({Operation::batchCommitPolicy});
  settleAll(error.empty());
  if (batchOpen_ && !error.empty()) batchError_ = error;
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

#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "varediz/servicepolicy/ServicePolicyComponent.h"
#include "varediz/servicepolicy/UpdateQueue.h"
#include "varediz/types/OperationResults.h"

namespace PolicyMap {

class FallbackReviews;
class UpdateResults;

/// A request on which work has begun.
struct Operation {
  PolicyUpdateRequest request{};
  /// False if the work was superseded, or covered by an earlier programming.
  bool updateRequestProcessed = true;
  /// Set if a programming has served the request, be it its own or an earlier one. The time identifies that
  /// programming, whose outcome is cached under it.
  std::optional<Selto::Time> timeProgrammed = {};
  /// Set if the hardware lacked the interface that the request adds, so that nothing was bound.
  bool intfAbsent = false;
  /// Set if the request had the option programmed where the hardware held a table for it already.
  bool replacedTable = false;
  /// Set if that programming began as an update in place that changes none of the table's rules: until its run commits,
  /// they stay working, bound where they were.
  bool keptRules = false;
  /// Set if that programming began as an update in place of the table, changing its rules or not: a refusal leaves
  /// the old rules working, bound where they were.
  bool updatedInPlace = false;
  /// Set if the interface that the request adds was recorded for the option already, where the option had a table: a
  /// programming of the policy bound it there before this one. A port-channel whose members are bound one by one was
  /// recorded where any of its members was.
  bool intfRecorded = false;
  /// Set if the request deleted the option's table: the policy's removal, or an interface's whose binding was the
  /// table's last.
  bool deletedTable = false;
  /// Set if the request asked the hardware to bind the interface itself, or was refused that for the failure of the
  /// option's last programming, or to take it off, by a call of its own or with the table that it was the last of: the
  /// clock's reading just before. Programmings of the policy are told by readings of the same clock, so that it orders
  /// the binding among them, and an addition and a removal of the same interface among each other, whatever the
  /// requests' own times.
  std::optional<Selto::Time> timeBound = {};

  /// Whether the policy's tables were programmed for it: as for every request of the policy's own but its removal, and
  /// for an interface's request that a programming of the whole policy served. Such a programming speaks for all the
  /// policy's interfaces, as the policy's own request would have.
  bool programsThePolicy() const {
    return request.reasonType == PolicyUpdateReason::intf ? timeProgrammed.has_value() : !request.remove;
  }
};

/// Sees operations to their end: at once, on the helper's asynchronous result or its time-out, or with the hardware's
/// answer for their batch or their run's commit.
///
/// An operation ends with the global `error` as its outcome, which goes to the policy's installed status. The update
/// type is answered when its last request has ended, and with a failure if any of its requests has failed. Four things
/// make that more than a lookup:
/// - **Covered.** A request that an earlier programming has served did no work of its own. It takes that programming's
///   outcome, which is cached under the time of the programming (`Operation::timeProgrammed`).
/// - **Parked.** With batches or batch commits, a programming's outcome is cached before the hardware has had its say.
///   Its operation is parked, with every covered one, until the batch or the commit is answered; the operations of one
///   update type then end together, so that the type is answered once.
/// - **Overtaken.** Requests that come after a parked one may program its policy again before it ends. Its own success
///   then no longer speaks for the hardware: it ends with the later programming's failure, if any.
/// - **Failed late.** A refusal that comes with the answer replaces the cached outcome, where no later programming has
///   taken the cache since, so that the requests that the cache covers share it.
/// What the fallbacks make of all this is FallbackReviews' to decide: it is told of each programming that awaits an
/// answer, of each answer, and of each end.
///
/// Programmings are told apart by the time at which they were made: the maps keyed by time rely on every reading of the
/// clock being unique, as `Vek::System::currentTime` guarantees by making each reading later than the last.
class OperationTracker : public ServicePolicyComponent {
 public:
  /// `resumeQueue` is called when an operation ends that has held requests up.
  OperationTracker(ServicePolicySm& sm, const UpdateQueue& queue, UpdateResults& results, FallbackReviews& reviews,
                   std::function<void()> resumeQueue);

  /// Ends an operation now, with the global `error` as its outcome.
  void endNow(const Operation& operation);
  /// Awaits the helper's result. No other request may be begun until then.
  void waitForAsyncOperation(Operation operation);
  /// Closes a batch with this operation. Others may be begun meanwhile.
  void addToBatch(Operation operation);
  /// For a helper that commits the work of each run itself: holds the operation until the run's commit has answered.
  void awaitCommit(Operation operation);
  /// The run's commit has answered. Without batch results, it ends the operations that it carried, as their batch
  /// would, with its error as their outcome. With them, their batches' answers end them; a refusal marks at once the
  /// options that it left as they were, as a refused batch would.
  void commitAnswered(const Selto::String& error);
  /// For an operation that did no work of its own. If the programming that covers it still awaits the hardware's
  /// answer, it is parked beside that programming, and ends with its answer. Otherwise it ends now.
  void endCovered(Operation operation);
  /// Name the request while it is being carried out, so that a batch result leaves its error alone and does not answer
  /// its type before it has ended. Null once it has been carried out.
  void requestInHandIs(const PolicyUpdateRequest* request) { requestInHand_ = request; }

  /// Whether an operation waits for the result of a batch that has been closed, or for the run's commit.
  bool awaitsBatch() const { return !openBatches_.empty() || !awaitingCommit_.operations.empty(); }

 private:
  struct BatchedOperation {
    Operation operation;
    /// That of the first result to cover its batch. The operations of one update type end together, but each with the
    /// answer to its own batch: a later batch's success must not hide the refusal of an earlier one.
    Selto::String error;
    /// The cached outcome of its policy's programming when it was parked.
    PolicyMapCachedResult programmingWhenParked;
  };
  /// The batched operations of one update type. They end together, once every one of them has its result.
  struct PolicyUpdateTypeData {
    std::list<BatchedOperation> request;
    size_t requestsWithoutResult = 0;
    int32_t requestsWithShouldUpdateStatus = 0;
  };
  struct OpenBatch {
    uint64_t batchId = 0;
    /// The one that closed it, and then those that it covers.
    std::vector<BatchedOperation*> operations;
  };

  void handleAsyncOperationResult();
  void handlePendingOperationTimeout();
  Selto::Ptr<PolicyMapSm> policyWithPausedRun(const Operation& operation) const;
  void endAwaited(const Operation& operation);

  void park(Operation operation, OpenBatch& batch);
  void handleBatchOperationResult();
  /// `batchId` is that of the answer, or none for the run's commit.
  void giveResult(BatchedOperation& batched, const Selto::String& error, std::optional<uint64_t> batchId);
  Selto::String failureSinceParked(const BatchedOperation& batched) const;
  /// The cached outcome of a programming made after the operation's own, if one has taken the cache since it was
  /// parked.
  std::optional<Selto::String> outcomeOfLaterProgramming(const BatchedOperation& batched) const;
  /// Ends the parked operations of the type, once every one of them has its answer.
  void endParkedOfType(const PolicyUpdateType& type);
  bool batchCompletedForRequestType(const PolicyUpdateType& type) const;

  /// The one end of every operation: writes its outcome, and answers its type if it was the last. `laterFailure` is
  /// that of a programming of the policy that has ended since the operation was parked. A success then no longer
  /// speaks for the hardware, and the policy keeps that failure. `laterOutcome` is the outcome of a later programming
  /// that has taken the cache since: the hardware drops a refused batch and holds what that one made of the tables, so
  /// an operation that programmed the policy leaves the status that it wrote, whatever its own answer. Its success also
  /// leaves the option's programming error to that one.
  void finishOperation(const Operation& operation, const Selto::String& laterFailure = {},
                       const std::optional<Selto::String>& laterOutcome = {});
  void recordOutcome(const PolicyUpdateRequest& request, const Selto::String& error);
  void cacheLateFailure(const Operation& operation, const Selto::String& error);
  /// Whether the operation's programming is the latest of its option, and `error` refuses it: its hardware policy is
  /// then marked as not fully programmed.
  bool markRefused(const Operation& operation, const Selto::String& error);
  void answerIfLast(const PolicyUpdateRequest& request, OperationProgress progress);
  /// Whether a request of the type that wants its answer is being carried out or awaited.
  bool inFlight(const PolicyUpdateType& type) const;

  const UpdateQueue& queue_;
  UpdateResults& results_;
  FallbackReviews& reviews_;
  const std::function<void()> resumeQueue_;

  /// The asynchronous operation whose result is awaited, while `asyncState` is `asyncWaiting`.
  std::optional<Operation> awaited_;
  Vek::Timer pendingOperationTimeoutClock_{sm_, [this] { handlePendingOperationTimeout(); }};

  /// The parked operations of each update type; a type has an entry while one of its operations is parked.
  std::unordered_map<PolicyUpdateType, PolicyUpdateTypeData, Selto::Hash> policyUpdateTypeData_;
  /// The batches that no answer has covered yet, in ascending order of their numbers.
  std::deque<OpenBatch> openBatches_;
  /// The operations that await the commit of the run.
  OpenBatch awaitingCommit_;
  /// With batch results, the number of the first batch that the next commit carries.
  uint64_t firstBatchSinceCommit_ = 0;
  /// For each parked programming, the batch (or `awaitingCommit_`) that holds it, until it has its answer.
  std::unordered_map<Selto::Time, OpenBatch*> openBatchByTimeProgrammed_;
  const PolicyUpdateRequest* requestInHand_ = nullptr;

  Selto::Watch asyncResultWatch_;
  Selto::Watch batchResultWatch_;
};

}  // namespace PolicyMap

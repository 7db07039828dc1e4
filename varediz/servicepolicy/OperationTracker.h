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

class UpdateResults;
struct BatchOperationResult;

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
};

/// Sees operations to their end: at once, on the helper's asynchronous result or its time-out, or with their batch.
///
/// An operation ends with the global `error` as its outcome. That goes to the policy's installed status at once. The
/// update type is answered when its last request has ended, and with a failure if any of its requests has failed.
class OperationTracker : public ServicePolicyComponent {
 public:
  /// `resumeQueue` is called when an operation ends that has held requests up.
  OperationTracker(ServicePolicySm& sm, const UpdateQueue& queue, UpdateResults& results,
                   std::function<void()> resumeQueue);

  void finishOperation(const Operation& operation);
  /// Awaits the helper's result. No other request may be begun until then.
  void waitForAsyncOperation(Operation operation);
  /// Closes a batch with this operation. Others may be begun meanwhile.
  void addToBatch(Operation operation);
  /// For a helper that commits the work of each run itself: holds the operation until the run's commit has answered.
  void awaitCommit(Operation operation);
  /// Ends the operations that the commit has carried, as their batch would, with its error as their outcome.
  void commitAnswered(const Selto::String& error);
  /// For an operation that did no work of its own. If the programming that covers it still awaits its batch's result,
  /// it ends with that result, unknown to the helper. Otherwise it ends now.
  void finishCoveredOperation(Operation operation);
  /// The fallback's request for the interface has been dropped, because the programming of its primary at this time
  /// overtook it. Until the hardware has answered for that programming, it may still be refused; the fallback is then
  /// called in again.
  void fallbackOvertaken(Selto::Time timeProgrammed, Ovnet::IntfId intf);

  /// Name the request while it is being carried out, so that a batch result leaves its error alone and does not answer
  /// its type before it has ended. Null once it has been carried out.
  void requestInHandIs(const PolicyUpdateRequest* request) { requestInHand_ = request; }

  /// Whether an operation waits for the result of a batch that has been closed, or for the run's commit.
  bool awaitsBatch() const { return !openBatches_.empty() || !uncommitted_.operations.empty(); }

 private:
  struct BatchedOperation {
    Operation operation;
    /// That of the first result to cover its batch.
    Selto::String error;
    /// The cached outcome of its policy's programming when it was parked.
    PolicyMapCachedResult programmingWhenParked;
    /// Additions of interfaces to its policy that failed, and so ended, while it waited. Its programming did not bind
    /// them, so its outcome does not speak for them.
    std::vector<std::pair<PolicyUpdateRequest, Selto::String>> failedAdditionsSince;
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
  void finishAwaitedOperation(const Operation& operation);

  void park(Operation operation, OpenBatch& batch);
  /// Files a failed addition of an interface with the parked operations whose outcome would speak for it.
  void keepFailedAddition(const PolicyUpdateRequest& request, const Selto::String& error);
  void handleBatchOperationResult();
  void giveResult(BatchedOperation& batched, const BatchOperationResult& result);
  Selto::String failureSinceParked(const BatchedOperation& batched) const;
  void finishBatchedOperations(const PolicyUpdateType& type, uint64_t reportedBatchId);
  bool batchCompletedForRequestType(const PolicyUpdateType& type) const;

  /// `laterFailure` is that of a programming of the policy that has ended since the operation was parked. A success
  /// then no longer speaks for the hardware, and the policy keeps that failure.
  void conclude(const Operation& operation, const Selto::String& laterFailure = {});
  void recordOutcome(const PolicyUpdateRequest& request, const Selto::String& error);
  void cacheLateFailure(const Operation& operation, const Selto::String& error);
  void answerIfLast(const PolicyUpdateRequest& request, OperationProgress progress);
  /// Whether a request of the type that wants its answer is being carried out or awaited.
  bool inFlight(const PolicyUpdateType& type) const;
  void withdrawFallbacks(const Operation& operation);

  const UpdateQueue& queue_;
  UpdateResults& results_;
  const std::function<void()> resumeQueue_;

  std::optional<Operation> awaited_;
  Vek::Timer pendingOperationTimeoutClock_{sm_, [this] { handlePendingOperationTimeout(); }};

  std::unordered_map<PolicyUpdateType, PolicyUpdateTypeData, Selto::Hash> policyUpdateTypeData_;
  /// Those that no result has covered yet, in ascending order.
  std::deque<OpenBatch> openBatches_;
  /// Those that await the commit of the run.
  OpenBatch uncommitted_;
  std::unordered_map<Selto::Time, OpenBatch*> openBatchByTimeProgrammed_;
  std::unordered_map<Selto::Time, std::vector<Ovnet::IntfId>> overtakenFallbacks_;
  const PolicyUpdateRequest* requestInHand_ = nullptr;

  Selto::Watch asyncResultWatch_;
  Selto::Watch batchResultWatch_;
};

}  // namespace PolicyMap

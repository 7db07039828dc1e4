#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "varediz/servicepolicy/ServicePolicyComponent.h"
#include "varediz/servicepolicy/UpdateQueue.h"

namespace PolicyMap {

class UpdateResults;

/// A request on which work has begun.
struct Operation {
  PolicyUpdateRequest request;
  /// False if the work was superseded, or covered by an earlier programming.
  bool updateRequestProcessed = true;
  /// Set if the request had its policy programmed: the time under which that programming's outcome is cached.
  std::optional<Selto::Time> timeProgrammed = {};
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

  /// Raise it while a request is being carried out, so that a batch result leaves that request's error alone.
  void requestInHandIs(bool inHand) { requestInHand_ = inHand; }

 private:
  struct BatchedOperation {
    Operation operation;
    /// That of the first result to cover its batch.
    Selto::String error;
  };
  /// The batched operations of one update type. They end together, once a result has covered the latest.
  struct PolicyUpdateTypeData {
    std::vector<BatchedOperation> request;
    size_t requestsCovered = 0;
    int32_t requestsWithShouldUpdateStatus = 0;
  };
  struct OpenBatch {
    uint64_t batchId = 0;
    PolicyUpdateType requestType;
  };

  void handleAsyncOperationResult();
  void handlePendingOperationTimeout();
  Selto::Ptr<PolicyMapSm> policyWithPausedRun() const;
  void finishAwaitedOperation();

  void handleBatchOperationResult();
  void finishBatchedOperations(const PolicyUpdateType& type, uint64_t reportedBatchId);
  bool batchCompletedForRequestType(const PolicyUpdateType& type) const;

  void conclude(const Operation& operation);
  void recordOutcome(const PolicyUpdateRequest& request, const Selto::String& error);
  void cacheLateFailure(const Operation& operation, const Selto::String& error);
  void answerIfLast(const PolicyUpdateRequest& request, OperationProgress progress);
  void withdrawFallbacks(const PolicyUpdateRequest& request);

  const UpdateQueue& queue_;
  UpdateResults& results_;
  const std::function<void()> resumeQueue_;

  std::optional<Operation> awaited_;
  Vek::Timer pendingOperationTimeoutClock_{sm_, [this] { handlePendingOperationTimeout(); }};

  std::unordered_map<PolicyUpdateType, PolicyUpdateTypeData, Selto::Hash> policyUpdateTypeData_;
  /// Those that no result has covered yet, in ascending order.
  std::deque<OpenBatch> openBatches_;
  bool requestInHand_ = false;

  Selto::Watch asyncResultWatch_;
  Selto::Watch batchResultWatch_;
};

}  // namespace PolicyMap

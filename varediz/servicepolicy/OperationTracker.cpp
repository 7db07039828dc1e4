#include "varediz/servicepolicy/OperationTracker.h"

#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/servicepolicy/FallbackReviews.h"
#include "varediz/servicepolicy/UpdateResults.h"
#include "varediz/types/CollectorInputs.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

VEK_TRACE_FACILITY("PolicyMapServicePolicySm");

namespace PolicyMap {

using enum AsyncOperationState;

namespace {

PolicyMapCachedResult cachedResultOf(const PolicyMapGlobalData& globalData, const PolicyUpdateRequest& request) {
  const auto cache = globalData.prevReqResult(request.policyData->key());
  return cache ? cache->cachedResult(request.option) : PolicyMapCachedResult();
}

bool bound(const PolicyUpdateRequest& request) {
  return request.policyData->intfPresent(request.intfId, request.logicalIntf, request.option);
}

/// An operation that did no work of its own writes no status, unless it added an interface that is still bound.
bool writesStatus(const Operation& operation) {
  const PolicyUpdateRequest& request = operation.request;
  return operation.updateRequestProcessed ||
         (request.reasonType == PolicyUpdateReason::intf && !request.remove && bound(request));
}

}  // namespace

OperationTracker::OperationTracker(ServicePolicySm& sm, const UpdateQueue& queue, UpdateResults& results,
                                   FallbackReviews& reviews, std::function<void()> resumeQueue)
    : ServicePolicyComponent(sm),
      queue_(queue),
      results_(results),
      reviews_(reviews),
      resumeQueue_(std::move(resumeQueue)) {
  asyncResultWatch_ =
      watch(helper(), PolicyMapAclHelper::asyncOperationResultField, &OperationTracker::handleAsyncOperationResult);
  batchResultWatch_ =
      watch(helper(), PolicyMapAclHelper::batchOperationResultField, &OperationTracker::handleBatchOperationResult);
}

// The end of an operation.

void OperationTracker::endNow(const Operation& operation) {
  const AsyncOperationState state = commonData()->asyncState();
  if (state != asyncNone) {
    POLICY_TRACE_AND_RECORD(0, "finishOperations asyncState=asyncNone for {}", operation.request);
    commonData()->asyncStateIs(asyncNone);
  }
  if (state == asyncWaiting && !queue_.empty()) resumeQueue_();
  finishOperation(operation);
}

void OperationTracker::finishOperation(const Operation& operation, const Selto::String& laterFailure,
                                       const std::optional<Selto::String>& laterOutcome) {
  const PolicyUpdateRequest& request = operation.request;
  VEK_TRACE(8, "{}::finishOperation: {}, updateRequestProcessed {}", address(), request,
            operation.updateRequestProcessed);

  const Selto::String error = commonData()->error();
  recordOutcome(request, error);
  const Selto::String standing = error.empty() ? laterFailure : error;
  const bool byLaterProgramming = laterOutcome && operation.programsThePolicy();
  const Selto::String written = byLaterProgramming ? *laterOutcome : standing;
  // When the programming whose outcome is written was carried out, which orders it against the interfaces' own
  // bindings. Where none was cached for the operation, the interface's own binding stands in where one was carried out,
  // else the request's own time.
  const Selto::Time programmedAt = byLaterProgramming         ? cachedResultOf(*commonData(), request).timeProgrammed
                                   : operation.timeProgrammed ? *operation.timeProgrammed
                                                              : operation.timeBound.value_or(request.time);
  // An interface's request that programmed the whole policy answers for all its interfaces, as the policy's own would:
  // that request, which the run covers, is then skipped and writes nothing.
  const bool forThePolicy = request.reasonType == PolicyUpdateReason::intf && operation.programsThePolicy();
  // An interface that the hardware lacks gets no status of its own (the policy's status writer sees to it), while a
  // programming that its addition set off speaks for the policy's other interfaces all the same.
  const auto state = written.empty() ? InstalledState::installed : InstalledState::failed;
  if (operation.updateRequestProcessed) {
    const auto& policy = request.policyData;
    // An interface's own call leaves the rules as they were: its success clears no failure of theirs, which would have
    // the next run take the failed run's rules for installed. Nor does the success of a programming that a later one
    // has overtaken: the next run starts from the later one's rules, which a refused commit has marked already, before
    // their own answer comes.
    const bool programmed = request.reasonType != PolicyUpdateReason::intf || operation.timeProgrammed;
    const bool speaksForTheRules = programmed && !laterOutcome;
    if (policy->createdHas(request.option) && (speaksForTheRules || !standing.empty())) {
      policy->programmingErrorIs(request.option, standing);
    }
    // A programming of its own that the hardware took committed the table, made anew or updated in place, and bound
    // with it every interface that the policy names. So it did where a later programming's outcome is written for it:
    // the hardware took this one all the same.
    const bool taken = byLaterProgramming ? error.empty() : state == InstalledState::installed;
    if (taken && operation.timeProgrammed && operation.programsThePolicy() && policy->createdHas(request.option)) {
      policy->tableCommittedIs(request.option, *operation.timeProgrammed);
    }
    PolicyUpdateParams params = request.params();
    if (forThePolicy) {
      params.reasonType = PolicyUpdateReason::policy;
      params.remove = false;
    }
    // The hardware drops an interface's own binding that it refuses: a programming carried out before it had not bound
    // the interface, so its success must not speak for it. Only the interface's own work carried out after the refusal
    // ends that; the late success of an earlier binding, which the later batches took away, does not.
    if (request.reasonType == PolicyUpdateReason::intf && !forThePolicy) {
      const IntfPair intf{request.intfId, request.logicalIntf};
      const Selto::Time carriedOut = operation.timeBound.value_or(request.time);
      if (!request.remove && state == InstalledState::failed) {
        if (!policy->tableCommittedSince(request.option, carriedOut))
          policy->bindingRefusedIs(request.option, intf, carriedOut);
      } else if (const auto refused = policy->bindingRefused(request.option, intf); refused && *refused < carriedOut) {
        policy->bindingRefusedDel(request.option, intf);
      }
    }
    policy->policyUpdateStatusIs({params, {state, written}, programmedAt});
    // Nor does the interface that a removal took out keep a status: only an Ethernet interface's would go with the
    // others' update, not a port-channel's or a subinterface's.
    if (forThePolicy && request.remove) policy->policyUpdateStatusIs({request.params(), {}});
  } else if (writesStatus(operation)) {
    // The programming that covers an interface's addition spoke for the interfaces it had. This one may have left and
    // come back since, which took its status away: it gets that programming's outcome.
    request.policyData->policyUpdateStatusIs({request.params(), {state, written}, programmedAt});
  }

  queue_.checkCounts();
  answerIfLast(request, error.empty() ? OperationProgress::succeeded : OperationProgress::failed);
  reviews_.operationEnded(operation, standing);
}

void OperationTracker::recordOutcome(const PolicyUpdateRequest& request, const Selto::String& error) {
  if (error.empty()) {
    VEK_TRACE(2, "{}::finishOperation: {} success.", address(), request);
    return;
  }
  commonData()->operationCachedResultIs(request.updateType(), {.progress = OperationProgress::failed, .error = error});
  POLICY_RECORD(0, "updateRequest {} failed due to {}", request, error);
  VEK_TRACE(2, "{}::finishOperation: {} failed due to {}", address(), request, error);
}

void OperationTracker::answerIfLast(const PolicyUpdateRequest& request, OperationProgress progress) {
  const PolicyUpdateType& type = request.updateType();
  VEK_TRACE(2, "{}::finishOperation: {} {} pending {}", address(), type.reasonType, type.reasonKey,
            queue_.pendingPolicyUpdateCount(type));
  if (queue_.pendingQueueEventsWithStatusUpdate(type) != 0 || !batchCompletedForRequestType(type) || inFlight(type)) {
    return;
  }

  if (const auto cached = commonData()->operationCachedResultDel(type); cached.progress == OperationProgress::failed) {
    VEK_TRACE(2, "{}::finishOperation:{} failed due to {}", address(), type, cached.error);
    commonData()->errorIs(cached.error);
    progress = OperationProgress::failed;
  }
  results_.updateStatusRequest(request, progress);
}

bool OperationTracker::inFlight(const PolicyUpdateType& type) const {
  const auto wantsAnswer = [&type](const PolicyUpdateRequest& request) {
    return request.shouldUpdateStatus && request.updateType() == type;
  };
  return (requestInHand_ && wantsAnswer(*requestInHand_)) || (awaited_ && wantsAnswer(awaited_->request));
}

/// A programming's outcome is cached before the hardware has had its say. The requests that it covers go by the cache.
/// A refusal of the option's latest programming also marks its hardware policy as not fully programmed at once, even
/// while the operation waits for other batches: the next programming must not update in place from rules that the
/// hardware never took.
void OperationTracker::cacheLateFailure(const Operation& operation, const Selto::String& error) {
  if (!operation.timeProgrammed) return;
  reviews_.answered(operation, error);
  if (!markRefused(operation, error)) return;
  const PolicyUpdateRequest& request = operation.request;
  commonData()
      ->prevReqResult(request.policyData->key())
      ->cachedResultIs(request.option, {*operation.timeProgrammed, error});
}

bool OperationTracker::markRefused(const Operation& operation, const Selto::String& error) {
  if (!operation.timeProgrammed || error.empty()) return false;
  const PolicyUpdateRequest& request = operation.request;
  const auto cache = commonData()->prevReqResult(request.policyData->key());
  if (!cache || cache->cachedResult(request.option).timeProgrammed != *operation.timeProgrammed) return false;
  if (request.policyData->createdHas(request.option)) request.policyData->programmingErrorIs(request.option, error);
  return true;
}

// Asynchronous operations.

void OperationTracker::waitForAsyncOperation(Operation operation) {
  COMPONENT_TRACE(8, ": {}", operation.request);
  commonData()->asyncRequestIs(operation.request);
  POLICY_TRACE_AND_RECORD(0, "waitForAsyncOperation asyncState=asyncWaiting for {}", operation.request);
  awaited_ = std::move(operation);
  pendingOperationTimeoutClock_.arm(sm_.pendingOperationTimeout());
  commonData()->asyncStateIs(asyncWaiting);
}

void OperationTracker::handleAsyncOperationResult() {
  if (!commonData()) return;
  COMPONENT_TRACE(8, "");
  const AsyncOperationResult result = helper()->asyncOperationResult();
  if (result.timestamp == 0) return;
  helper()->asyncOperationResultIs({.timestamp = 0});

  const AsyncOperationState state = commonData()->asyncState();
  const bool awaited = state == asyncWaiting && awaited_;
  if (!awaited && state != asyncInCall) return;
  // A run that has not reached its commit cannot have succeeded: this is the late result of an earlier operation.
  if (awaited && result.error.empty() && policyWithPausedRun(*awaited_)) return;

  pendingOperationTimeoutClock_.stop();
  commonData()->errorIs(result.error);
  if (awaited) return endAwaited(*std::exchange(awaited_, std::nullopt));
  POLICY_TRACE_AND_RECORD(0, "handleAsyncOperationResult asyncState=asyncCompleted for {}",
                          commonData()->asyncRequest());
  commonData()->asyncStateIs(asyncCompleted);
}

void OperationTracker::handlePendingOperationTimeout() {
  COMPONENT_TRACE(8, "");
  if (commonData()->asyncState() != asyncWaiting) return;
  // Taken first, so that a result which the helper writes as it gives up cannot pass for the outcome.
  const Operation operation = std::exchange(awaited_, std::nullopt).value();
  helper()->handlePendingOperationTimeout();
  commonData()->errorIs("Hardware commit timed out");
  endAwaited(operation);
}

Selto::Ptr<PolicyMapSm> OperationTracker::policyWithPausedRun(const Operation& operation) const {
  const auto policySm = sm_.policyMapSm(operation.request.policyData->key());
  return policySm && policySm->programmingPaused() ? policySm : nullptr;
}

void OperationTracker::endAwaited(const Operation& operation) {
  cacheLateFailure(operation, commonData()->error());
  endNow(operation);
  // Its next slice would begin an operation that no request awaits, and so block the queue for good.
  if (const auto policySm = policyWithPausedRun(operation)) policySm->cancelPolicyProgramming();
}

// Batches.

void OperationTracker::addToBatch(Operation operation) {
  if (commonData()->asyncState() == asyncCompleted) commonData()->asyncStateIs(asyncNone);

  OpenBatch& batch = openBatches_.emplace_back(OpenBatch{sm_.requestBatchId(), {}});
  if (operation.timeProgrammed) {
    openBatchByTimeProgrammed_[*operation.timeProgrammed] = &batch;
    reviews_.awaitsAnswer(operation.request, *operation.timeProgrammed);
  }
  park(std::move(operation), batch);

  helper()->endBatchOperationIs(sm_.requestBatchId());
  sm_.requestBatchIdInc();
}

void OperationTracker::awaitCommit(Operation operation) {
  if (operation.timeProgrammed) {
    openBatchByTimeProgrammed_[*operation.timeProgrammed] = &awaitingCommit_;
    reviews_.awaitsAnswer(operation.request, *operation.timeProgrammed);
  }
  park(std::move(operation), awaitingCommit_);
}

void OperationTracker::commitAnswered(const Selto::String& error) {
  if (helper()->batchOperations()) {
    // The commit carries the batches closed since the last one. Their answers come later, and the next programming
    // must not update in place from rules that the hardware has dropped meanwhile.
    const uint64_t firstCarried = std::exchange(firstBatchSinceCommit_, sm_.requestBatchId());
    for (const OpenBatch& batch : openBatches_) {
      if (batch.batchId < firstCarried) continue;
      for (const BatchedOperation* batched : batch.operations) markRefused(batched->operation, error);
    }
    return;
  }
  for (BatchedOperation* batched : std::exchange(awaitingCommit_.operations, {})) giveResult(*batched, error, {});
  commonData()->errorIs(error);
}

void OperationTracker::endCovered(Operation operation) {
  if (operation.timeProgrammed) {
    const auto open = openBatchByTimeProgrammed_.find(*operation.timeProgrammed);
    if (open != openBatchByTimeProgrammed_.end()) return park(std::move(operation), *open->second);
  }
  endNow(operation);
}

void OperationTracker::park(Operation operation, OpenBatch& batch) {
  PolicyUpdateTypeData& record = policyUpdateTypeData_[operation.request.updateType()];
  if (operation.request.shouldUpdateStatus) ++record.requestsWithShouldUpdateStatus;
  ++record.requestsWithoutResult;
  const PolicyMapCachedResult programmed = cachedResultOf(*commonData(), operation.request);
  record.request.push_back({std::move(operation), {}, programmed});
  batch.operations.push_back(&record.request.back());
}

void OperationTracker::handleBatchOperationResult() {
  if (!commonData()) return;
  COMPONENT_TRACE(8, "");
  const BatchOperationResult result = helper()->batchOperationResult();
  const Selto::String errorOfRequestInHand = commonData()->error();
  commonData()->errorIs(result.error);

  while (!openBatches_.empty() && openBatches_.front().batchId <= result.batchId) {
    const auto operations = std::move(openBatches_.front().operations);
    openBatches_.pop_front();
    for (BatchedOperation* batched : operations) giveResult(*batched, result.error, result.batchId);
  }
  if (requestInHand_) commonData()->errorIs(errorOfRequestInHand);
}

void OperationTracker::giveResult(BatchedOperation& batched, const Selto::String& error,
                                  std::optional<uint64_t> batchId) {
  const Operation& operation = batched.operation;
  batched.error = error;
  cacheLateFailure(operation, error);
  if (operation.timeProgrammed) openBatchByTimeProgrammed_.erase(*operation.timeProgrammed);

  const PolicyUpdateType type = operation.request.updateType();  // a copy, because the operation may go
  if (--policyUpdateTypeData_.at(type).requestsWithoutResult != 0) return;
  if (batchId) {
    VEK_TRACE(8, "Processing requestType: {} for batch: {}", type, *batchId);
  } else {
    VEK_TRACE(8, "Processing requestType: {} for the commit", type);
  }
  endParkedOfType(type);
}

void OperationTracker::endParkedOfType(const PolicyUpdateType& type) {
  PolicyUpdateTypeData& record = policyUpdateTypeData_.at(type);
  for (const BatchedOperation& batched : record.request) {
    const Operation& operation = batched.operation;
    if (operation.request.shouldUpdateStatus) --record.requestsWithShouldUpdateStatus;
    VEK_ASSERT_AS(record.requestsWithShouldUpdateStatus >= 0, "reqTypeIter->requestsWithShouldUpdateStatus() >= 0");
    commonData()->errorIs(batched.error);
    // A failed request is finished at once, ahead of the batches before it. When a later request has bound the
    // interface again, a removal in one of them no longer speaks for it and must not wipe out what that one wrote.
    // Likewise an addition of an interface that has been removed since must not bring its status back; a run that
    // programmed the whole policy still speaks for the interfaces that remain.
    const PolicyUpdateRequest& request = operation.request;
    if (request.reasonType == PolicyUpdateReason::intf &&
        (request.remove ? bound(request) : !operation.timeProgrammed && !bound(request))) {
      finishOperation({.request = request, .updateRequestProcessed = false});
    } else {
      finishOperation(operation, failureSinceParked(batched), outcomeOfLaterProgramming(batched));
    }
  }
  policyUpdateTypeData_.erase(type);
}

/// Requests that come after a parked one may program its policy again before its batch ends. A change in the cached
/// outcome shows that.
Selto::String OperationTracker::failureSinceParked(const BatchedOperation& batched) const {
  const PolicyMapCachedResult now = cachedResultOf(*commonData(), batched.operation.request);
  return now != batched.programmingWhenParked ? now.error : Selto::String();
}

std::optional<Selto::String> OperationTracker::outcomeOfLaterProgramming(const BatchedOperation& batched) const {
  const PolicyMapCachedResult now = cachedResultOf(*commonData(), batched.operation.request);
  if (!now || now.timeProgrammed <= batched.programmingWhenParked.timeProgrammed) return std::nullopt;
  return now.error;
}

bool OperationTracker::batchCompletedForRequestType(const PolicyUpdateType& type) const {
  const auto record = policyUpdateTypeData_.find(type);
  return record == policyUpdateTypeData_.end() || record->second.requestsWithShouldUpdateStatus == 0;
}

}  // namespace PolicyMap

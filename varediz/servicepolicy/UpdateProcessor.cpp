#include "varediz/servicepolicy/UpdateProcessor.h"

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

/// The default if the option has not been programmed.
PolicyMapCachedResult cachedResult(const PolicyMapGlobalData& globalData, const PolicyMapSmKey& key,
                                   ClassMapMatchOption option) {
  const auto cache = globalData.prevReqResult(key);
  return cache ? cache->cachedResult(option) : PolicyMapCachedResult();
}

/// Whether the request's policy has been deleted or replaced since it was posted.
bool isStale(const PolicyUpdateRequest& request, const ServicePolicySm& sm) {
  const auto policySm = sm.policyMapSm(request.policyData->key());
  return !policySm || policySm->policyCommonData() != request.policyData;
}

}  // namespace

UpdateProcessor::UpdateProcessor(ServicePolicySm& sm, UpdateResults& results, FallbackReviews& reviews)
    : ServicePolicyComponent(sm), results_(results), reviews_(reviews) {}

void UpdateProcessor::handleCommonData() {
  updateRequestWatch_ =
      watch(commonData(), PolicyMapGlobalData::updateRequestField, &UpdateProcessor::handleUpdateRequest);
  if (commonData() && !sm_.zombie()) handleUpdateRequest();
}

void UpdateProcessor::takeOverFrom(const PolicyMapGlobalData& former) {
  stashes_.takeOverFrom(former);
  commonData()->asyncRequestIs(former.asyncRequest());
  commonData()->asyncStateIs(former.asyncState());
}

// Intake.

void UpdateProcessor::handleUpdateRequest() {
  PolicyUpdateRequest request = commonData()->updateRequest();
  if (!request.policyData) return;
  COMPONENT_TRACE(8, ": {}", request);
  VEK_TRACE(2, "{} received request {}", address(), request);

  if (appliedNowhere(request)) {
    POLICY_RECORD(0, "Ignore request for {}", request.reasonKey);
    COMPONENT_TRACE(2, " Ignore request for {}", request.reasonKey);
    results_.updateStatusRequest(request, OperationProgress::ignored);
    // The change programs nothing, as a programming where the policy is applied nowhere leaves no table behind. The
    // last programming of the option that was applied no longer covers an interface whose addition was asked for
    // before it: that interface's addition, still waiting, programs the policy as it is now.
    if (const auto results = commonData()->prevReqResult(request.policyData->key()))
      results->cachedResultDel(request.option);
  } else {
    if (queue_.empty() && commonData()->asyncState() == asyncNone) policyUpdateClock_.arm();
    POLICY_RECORD(0, "Enqueue request for {}", request.reasonKey);
    COMPONENT_TRACE(2, " Enqueue request for {}", request.reasonKey);
    request.enqueueNumber = sm_.enqueueNumberInc();
    if (!enqueueUnlessMerged(request)) return;
    results_.updateStatusRequest(request, OperationProgress::inProgress);
  }
  commonData()->updateRequestIs({});
}

bool UpdateProcessor::appliedNowhere(const PolicyUpdateRequest& request) const {
  const auto sm = sm_.policyMapSm(request.policyData->key());
  VEK_ASSERT(sm);
  if (request.reasonType == PolicyUpdateReason::intf || !sm->policyActive()->activeIntf().empty()) return false;
  // Interfaces that left may still be bound to its tables while their removals wait. One that comes back before they
  // are carried out cancels them, and is bound to what the tables hold: they must follow the policy meanwhile.
  return request.remove || !request.policyData->created(request.option);
}

bool UpdateProcessor::enqueueUnlessMerged(const PolicyUpdateRequest& request) {
  const bool forFallback =
      sm_.policyConfigIntf(configuredIntfOf(request), AttachType::attachTypeFallback) == request.policyData->name();
  if (const PolicyUpdateRequest* waiting = forFallback ? nullptr : queue_.merge(request)) {
    VEK_TRACE(8, "ServicePolicySm::handleUpdateRequest skipping request for {}", request.reasonKey);
    stashes_.updateStashForRequest(*waiting);
    return false;
  }
  stashes_.updateStashForRequest(request);
  queue_.pendingPolicyUpdateEnq(request, !forFallback);
  return true;
}

// Runs of the queue.

void UpdateProcessor::processPolicyQueue() {
  COMPONENT_TRACE(8, "");
  Selto::Time now = Vek::System::currentTime();
  const Selto::Time deadline = now + sm_.policyQueueTimeLimit();
  const auto waiting = [this] { return commonData()->asyncState() == asyncWaiting; };

  bool processed = false;
  while (!queue_.empty() && now < deadline) {
    if (blocked()) {
      // What the run has carried out is committed all the same, or a batch result could answer it before its commit.
      if (processed && carriedOutSinceCommit_) commitBatch();
      return policyUpdateClock_.arm();
    }
    processPolicyUpdate();
    processed = true;
    if (waiting()) break;
    now = Vek::System::currentTime();
  }
  if (carriedOutSinceCommit_ || (!processed && commonData()->error().empty())) commitBatch();
  if (!queue_.empty() && !waiting()) policyUpdateClock_.arm();
}

bool UpdateProcessor::blocked() const {
  return commonData()->asyncState() != asyncNone ||
         (helper()->batchOperations() && (helper()->batchInProgress() || helper()->forcedPause()));
}

/// What the run's requests have carried out takes effect with the commit. Where the helper reports batches, their
/// results carry its outcome. Otherwise the requests have waited for it.
void UpdateProcessor::commitBatch() {
  const auto& aclHelper = helper();
  if (!aclHelper->batchCommitSupported()) return;
  VEK_ASSERT(!aclHelper->asyncOperations());
  carriedOutSinceCommit_ = false;
  const Selto::String error = aclHelper->batchCommitPolicy();
  operations_.commitAnswered(error);
  if (!error.empty()) commonData()->errorIs(error);
}

// One request.

void UpdateProcessor::processPolicyUpdate() {
  COMPONENT_TRACE(8, "");
  VEK_ASSERT_AS(commonData()->asyncState() == asyncNone, "commonData()->asyncState() == asyncNone()");

  auto [taken, time, superseded] = queue_.pendingPolicyUpdateDeq();
  Operation operation{std::move(taken)};
  PolicyUpdateRequest& request = operation.request;
  POLICY_RECORD(0, "Process request for {}", request.reasonKey);
  stashes_.copyStashToExternalState(request);
  request.time = time;  // only now, because the stash was filed under the request as it was queued

  VEK_ASSERT_AS(!sm_.matchMacInIpDb() || request.option != Option::mac, "request.option() != matchMacAccessGroup_",
                "Found MAC match option in matchMacInIpDb mode");
  VEK_TRACE(2, "{} processing request {} for {}", address(), request, request.policyData->key());
  commonData()->errorIs({});

  const bool stale = isStale(request, sm_);
  if (superseded && !stale) {
    VEK_TRACE(2, "{} skipped processing request {} for {}", address(), request, request.policyData->key());
    operation.updateRequestProcessed = false;
    return endRequest(std::move(operation), {});
  }
  if (stale && !request.remove) return endRequest(std::move(operation), {});
  if (!request.remove && skipFallbackUpdateRequest(request)) return;
  if (request.remove && !stale && skipFallbackRemoval(request)) {
    operation.updateRequestProcessed = false;
    return endRequest(std::move(operation), {});
  }

  operations_.requestInHandIs(&request);
  const Selto::String error = carryOut(operation);
  operations_.requestInHandIs(nullptr);
  endRequest(std::move(operation), error);
}

/// A fallback policy is not installed once the primary policy has been programmed after the request for it, where the
/// review lets that programming overtake it, nor once it has been taken off the interface since, unless it has become
/// the interface's primary. Only additions ask (`skipFallbackRemoval` asks for removals).
bool UpdateProcessor::skipFallbackUpdateRequest(const PolicyUpdateRequest& request) {
  if (request.reasonType != PolicyUpdateReason::intf) return false;
  VEK_TRACE(2, "Request intf: {} logicalIntf: {}", request.intfId, request.logicalIntf);
  const IntfBehavior behavior = stashes_.behaviorFor(request);
  if (behavior.fallbackPolicy != request.policyData->name()) return false;
  VEK_TRACE(2, "Request is for fallback policy");
  // If the policy is the primary too, the interface needs it however lately it was programmed.
  if (behavior.primaryPolicy.empty() || behavior.primaryPolicy == behavior.fallbackPolicy) return false;
  const Ovnet::IntfId intf = configuredIntfOf(request);
  // One that has become the interface's primary since is bound: its option counted as asked for there already, so
  // this addition is the one that binds it.
  if (sm_.policyIntf(intf, attachTypePrimary).policyName == request.policyData->name()) return false;
  // A fallback that has been taken off the interface since it was asked for is not bound: its removal follows. Its
  // programming would have reprogrammed it for nothing, and a refusal of that would call in the fallbacks of its own
  // interfaces, which may be the primary here, whose binding would again bind this one, and so on for as long as the
  // hardware refuses their additions.
  if (sm_.intfFallbackPolicy(intf) != request.policyData->name()) {
    POLICY_RECORD(0, "Fallback taken off {} since it was asked for, skip fallback install", intf);
    VEK_TRACE(2, "Fallback taken off {} since it was asked for, skip fallback install", intf);
    return true;
  }

  const auto primary = cachedResult(*commonData(), {behavior.primaryPolicy, {}}, request.option);
  if (!(request.time <= primary.timeProgrammed && primary.error.empty())) return false;
  // A primary without a table for the option carries none of its traffic: the fallback stands in there.
  const auto primarySm = sm_.policyMapSmNamed(behavior.primaryPolicy);
  if (!primarySm || !primarySm->policyCommonData()->createdHas(request.option)) return false;
  // Nor does one that the interface is not bound to, such as a deleted primary whose machine has yet to go: it was
  // programmed for its other interfaces.
  if (!primarySm->policyActive()->activeIntfHas(intf)) return false;
  if (!reviews_.fallbackOvertaken(primarySm->key(), request.option, intf, primary.timeProgrammed)) return false;
  POLICY_RECORD(0, "Primary already programmed at {} after fallback at {}, skip fallback install",
                primary.timeProgrammed, request.time);
  VEK_TRACE(2, "Primary already programmed at: {} after fallback at: {} skip fallback install", primary.timeProgrammed,
            request.time);
  return true;
}

/// Where interface changes reprogram the policy, a fallback's removal is not carried out once the interface's review
/// has opened again since it was asked for, and the binding is asked for again as it was: the addition behind it binds
/// the fallback again, and the removal ends as one that another request covers. Carried out, it would reprogram the
/// policy for nothing, and a refusal of that would call in the fallbacks of its own interfaces, which may be the
/// primary here, whose success would close the review and take this one off again, and so on for as long as the
/// hardware refuses one programming of each two. A removal's stash holds no behaviour: the interface's fallback is the
/// one that the review binds now.
bool UpdateProcessor::skipFallbackRemoval(const PolicyUpdateRequest& request) {
  if (request.reasonType != PolicyUpdateReason::intf || !helper()->reprogramPolicyOnIntfChange()) return false;
  const auto& policy = request.policyData;
  const Ovnet::IntfId intf = configuredIntfOf(request);
  const Selto::String primary = sm_.policyConfigIntf(intf, attachTypePrimary);
  if (sm_.intfFallbackPolicy(intf) != policy->name() || primary.empty() || primary == policy->name() ||
      !reviews_.openedSince(intf, request.time)) {
    return false;
  }
  const L3::VrfName now = policy->intfVrfNameRequested(request.logicalIntf);
  const auto* requested = policy->activeIntfRequested(request.option).find(request.intfId);
  if (!requested || !(*requested)->activeIntfHas(request.logicalIntf) || (!now.empty() && now != request.vrfName))
    return false;
  POLICY_RECORD(0, "Review of {} opened again since the fallback's removal was asked for, skip fallback removal", intf);
  VEK_TRACE(2, "Review of {} opened again since the fallback's removal was asked for, skip fallback removal", intf);
  return true;
}

void UpdateProcessor::endRequest(Operation operation, const Selto::String& error) {
  const auto globalData = commonData();
  if (globalData->asyncState() == asyncInCall) return operations_.waitForAsyncOperation(std::move(operation));

  const PolicyUpdateRequest& request = operation.request;
  if (!error.empty()) {
    globalData->errorIs(error);
  } else if (!operation.updateRequestProcessed) {
    globalData->errorIs(cachedResult(*globalData, request.policyData->key(), request.option).error);
    return operations_.endCovered(std::move(operation));
  } else if (globalData->error().empty()) {
    // Even if the run's last request fails, the commit must carry this one.
    carriedOutSinceCommit_ = true;
    if (helper()->batchOperations()) return operations_.addToBatch(std::move(operation));
    if (helper()->batchCommitSupported()) return operations_.awaitCommit(std::move(operation));
  }
  operations_.endNow(operation);
}

// The work on the hardware.

Selto::String UpdateProcessor::carryOut(Operation& operation) {
  const PolicyUpdateRequest& request = operation.request;
  const auto& policy = request.policyData;
  if (request.reasonType == PolicyUpdateReason::intf) {
    return request.remove ? removeIntf(operation) : addIntf(operation);
  }

  if (request.remove) {
    if (request.reasonType != PolicyUpdateReason::policy) VEK_FAIL("Remove set on disallowed change type");
    if (!policy->created(request.option)) return {};
    operation.deletedTable = true;
    return sm_.deletePolicy(policy, request.option);
  }
  VEK_TRACE(8, "{}::processPolicyUpdate:Policy {} isn't programmed yet, so do so now.", address(), policy->name());
  // The interfaces are bound where the hardware has them. One that has moved since is taken out of that VRF, and into
  // the new one, by the requests that its move has queued.
  programPolicy(operation);
  return {};
}

Selto::String UpdateProcessor::addIntf(Operation& operation) {
  const PolicyUpdateRequest& request = operation.request;
  const auto& policy = request.policyData;
  // A port-channel whose members are bound one by one was bound already where any of its members was.
  const auto boundThrough = [&](Ovnet::IntfId port) {
    return policy->intfPresent(port, request.logicalIntf, request.option);
  };
  operation.intfRecorded =
      policy->created(request.option) &&
      (boundThrough(request.intfId) ||
       std::ranges::any_of(policy->logicalIntf(), [&](const auto& entry) { return boundThrough(entry.first); }));
  sm_.updatePolicyIntf(policy, request.intfId, request.logicalIntf, request.option, false);
  sm_.updatePolicyIntfVrfName(policy, request.intfId, request.logicalIntf, request.vrfName, request.option, false);
  // Looked at before the policy is programmed for it, since that programming speaks for all the policy's interfaces.
  operation.intfAbsent = !sm_.intfExists(request.intfId);
  operation.intfAbsent ? void(policy->intfAbsentIs(request.intfId)) : void(policy->intfAbsentDel(request.intfId));

  if (helper()->reprogramPolicyOnIntfChange()) {
    programPolicy(operation);
    return {};
  }
  if (operation.intfAbsent) {
    POLICY_RECORD(0, "Skipping policy intf {}", request.intfId);
    return {};
  }

  POLICY_RECORD_BLOCK(0, "Add policy intf {} {}", policy->name(), request.intfId);
  if (!policy->created(request.option)) {
    VEK_TRACE(2, "{}::processPolicyUpdate :Policy {} isn't created yet, so do so now.", address(), policy->name());
    programPolicy(operation);
    return {};
  }
  // Programmings carried out before this point did not bind the interface; those carried out later bind it with the
  // policy's others.
  operation.timeBound = Vek::System::currentTime();
  // Rules whose programming failed after it was cached (a commit that timed out, a failed batch) may be partial. The
  // interface shares their failure, and is bound with them when the policy is next programmed.
  if (Selto::String failure = cachedResult(*commonData(), policy->key(), request.option).error; !failure.empty()) {
    POLICY_RECORD(0, "Not binding {} to {}, whose last programming failed", request.intfId, policy->name());
    return failure;
  }
  beginIntfCall("addIntfToPolicy", request);
  if (!policy->created(request.option)) return {};  // by the doing of someone who watches `asyncState`
  return helper()->addIntfToPolicy(policy, request.intfId, request.logicalIntf, request.vrfName, request.option);
}

Selto::String UpdateProcessor::removeIntf(Operation& operation) {
  const PolicyUpdateRequest& request = operation.request;
  const auto& policy = request.policyData;
  const bool bound =
      policy->created(request.option) && policy->intfPresent(request.intfId, request.logicalIntf, request.option);
  sm_.updatePolicyIntf(policy, request.intfId, request.logicalIntf, request.option, true);

  // The interface's binding is taken off, and its addition follows: in the VRF that the interface has moved into, or
  // where it was, as a change of its fallback behaviour makes the binding again. That holds whichever way the binding
  // goes: by a call of its own, by a reprogramming of the policy, or with the table that it was the last of.
  const L3::VrfName now = policy->intfVrfNameRequested(request.logicalIntf);
  const auto* requested = policy->activeIntfRequested(request.option).find(request.intfId);
  const bool madeAgain = bound && ((!now.empty() && now != request.vrfName) ||
                                   (requested && (*requested)->activeIntfHas(request.logicalIntf)));
  if (madeAgain && !isStale(request, sm_))
    reviews_.bindingMadeAgain(policy->key(), request.option, configuredIntfOf(request));

  Selto::String error;
  // Taken off by a call of its own or with its table, the binding is told by the clock that orders the bindings and
  // programmings, as an addition is, not by its request's time: it may be carried out long after it was asked for,
  // behind work queued before it.
  const auto carryOut = [&] { operation.timeBound = Vek::System::currentTime(); };
  if (!bound) {
    VEK_TRACE(2, "logicalIntf: {} does not have a policy applied", request.logicalIntf);
  } else if (isStale(request, sm_) || policy->intf(request.option).empty()) {
    // The table of a policy that has gone, or been made again since it asked, goes with the interface: what remains of
    // it is being deleted, and a successor of the same name is programmed by its own requests, never by this one.
    operation.deletedTable = true;
    carryOut();
    error = sm_.deletePolicy(policy, request.option);
  } else if (helper()->reprogramPolicyOnIntfChange()) {
    programPolicy(operation);
  } else {
    POLICY_RECORD_BLOCK(0, "Remove policy intf {} {}", policy->name(), request.intfId);
    carryOut();
    beginIntfCall("removeIntfFromPolicy", request);
    error =
        helper()->removeIntfFromPolicy(policy, request.intfId, request.logicalIntf, request.vrfName, request.option);
  }
  sm_.updatePolicyIntfVrfName(policy, request.intfId, request.logicalIntf, request.vrfName, request.option, true);
  return error;
}

void UpdateProcessor::beginIntfCall(std::string_view call, const PolicyUpdateRequest& request) {
  if (!helper()->asyncOperations()) return;
  POLICY_TRACE_AND_RECORD(0, "{} asyncState=asyncInCall for {}", call, request.policyData->name());
  commonData()->asyncStateIs(asyncInCall);
}

void UpdateProcessor::programPolicy(Operation& operation) {
  const PolicyUpdateRequest& request = operation.request;
  const PolicyMapSmKey& key = request.policyData->key();
  const auto timeProgrammed = [&] { return cachedResult(*commonData(), key, request.option).timeProgrammed; };

  const Selto::Time before = timeProgrammed();
  operation.replacedTable = request.policyData->created(request.option);
  const auto sm = sm_.policyMapSm(key);
  operation.updateRequestProcessed = sm->programPolicy(request);
  operation.keptRules = operation.updateRequestProcessed && sm->keptRulesInPlace(request.option);
  operation.updatedInPlace = operation.updateRequestProcessed && sm->updatedInPlace(request.option);
  const Selto::Time after = timeProgrammed();
  // The programming of an option that is applied nowhere is not cached: it leaves the option's time as it was, or drops
  // it.
  if (!operation.updateRequestProcessed || (after != before && after != 0)) operation.timeProgrammed = after;
}

}  // namespace PolicyMap

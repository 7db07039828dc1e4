#pragma once

#include "varediz/servicepolicy/OperationTracker.h"
#include "varediz/servicepolicy/RequestStashes.h"
#include "varediz/servicepolicy/ServicePolicyComponent.h"
#include "varediz/servicepolicy/UpdateQueue.h"

namespace PolicyMap {

/// Takes in the requests that the policies post, and carries them out on the hardware in their order.
///
/// Intake runs inside the post, and only queues. The work is done from the event loop, in runs that end when their time
/// is up, when an operation is awaited, or when the helper is busy with a batch.
class UpdateProcessor : public ServicePolicyComponent {
 public:
  UpdateProcessor(ServicePolicySm& sm, UpdateResults& results, FallbackReviews& reviews);

  const UpdateQueue& queue() const { return queue_; }
  bool awaitsBatch() const { return operations_.awaitsBatch(); }

  /// Moves on to the state machine's new global data.
  void handleCommonData();
  /// The queue outlives the global data, and so must the stashes of its requests and the operation that it awaits.
  void takeOverFrom(const PolicyMapGlobalData& former);

 private:
  void handleUpdateRequest();
  bool appliedNowhere(const PolicyUpdateRequest& request) const;
  bool enqueueUnlessMerged(const PolicyUpdateRequest& request);

  void processPolicyQueue();
  bool blocked() const;
  void commitBatch();

  void processPolicyUpdate();
  bool skipFallbackUpdateRequest(const PolicyUpdateRequest& request);
  bool skipFallbackRemoval(const PolicyUpdateRequest& request);
  void endRequest(Operation operation, const Selto::String& error);

  /// Returns the error of a direct call to the helper. That of a programming is left in the global `error`.
  Selto::String carryOut(Operation& operation);
  Selto::String addIntf(Operation& operation);
  Selto::String removeIntf(Operation& operation);
  void beginIntfCall(std::string_view call, const PolicyUpdateRequest& request);
  void programPolicy(Operation& operation);

  UpdateResults& results_;
  FallbackReviews& reviews_;
  UpdateQueue queue_;
  RequestStashes stashes_{sm_};
  OperationTracker operations_{sm_, queue_, results_, reviews_, [this] { policyUpdateClock_.arm(); }};
  Vek::Timer policyUpdateClock_{sm_, [this] { processPolicyQueue(); }};
  /// Whether a request has been carried out since the last batch commit.
  bool carriedOutSinceCommit_ = false;
  Selto::Watch updateRequestWatch_;
};

}  // namespace PolicyMap

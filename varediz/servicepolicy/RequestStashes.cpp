/*
 * Keeps for each queued request the interface behavior that was configured when it was stashed, so
 * that later configuration changes don't alter what the request applies. updateStashForRequest()
 * reads the live configuration into the internal state, copyStashToExternalState() takes that
 * stash out and applies it to the external state, and behaviorFor() reads the result there. A
 * request must therefore be stashed before it is copied. An index from primary policy to interface
 * pairs follows the external details, so that removing a policy finds its pairs without a search.
 * Where stashes are unsupported, nothing is stored and the live configuration is read instead.
 */
#include "varediz/servicepolicy/RequestStashes.h"

#include "varediz/servicepolicy/UpdateQueue.h"
#include "varediz/types/ExternalData.h"
#include "varediz/types/InternalData.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

VEK_TRACE_FACILITY("PolicyMapServicePolicySm");

namespace PolicyMap {

void RequestStashes::updateStashForRequest(const PolicyUpdateRequest& request) {
  if (!supported()) return;
  COMPONENT_TRACE(8, ": {}", request);
  VEK_TRACE(2, "{} received request {}", address(), request);
  commonData()->internalType()->stashPerReqIs(genStashForRequest(request));
}

// An interface's request yields one pair, and a policy's request one for each interface bound in
// its data. Any other reason yields an empty stash, which is still stored, as the copy asserts
// that there is one.
Selto::Ptr<StashPerRequest> RequestStashes::genStashForRequest(const PolicyUpdateRequest& request) const {
  COMPONENT_TRACE(8, ": {}", request);
  VEK_TRACE(2, "{} received request {}", address(), request);

  const auto stash = stashPerRequestFactory(request);
  if (request.reasonType == PolicyUpdateReason::intf) {
    stash->intfConfigIs({request.intfId, request.logicalIntf}, configuredBehavior(configuredIntfOf(request)));
  } else if (request.reasonType == PolicyUpdateReason::policy) {
    for (const auto& [intf, bindings] : request.policyData->logicalIntf().entries()) {
      for (const auto& [option, matchIntf] : bindings->matchIntf().entries()) {
        for (const auto& [logicalIntf, bound] : matchIntf->intf().entries()) {
          // The option is not part of the key: an interface bound under two options writes the
          // same pair twice, with a behavior that depends on logicalIntf alone.
          stash->intfConfigIs({intf, logicalIntf}, configuredBehavior(logicalIntf));
        }
      }
    }
  }
  return stash;
}

IntfBehavior RequestStashes::configuredBehavior(Ovnet::IntfId intf) const {
  IntfBehavior behavior{.fallbackPolicy = sm_.policyConfigIntf(intf, AttachType::attachTypeFallback),
                        .primaryPolicy = sm_.policyConfigIntf(intf, AttachType::attachTypePrimary)};
  // Without a primary policy, fallbackBehavior keeps its default.
  if (!behavior.primaryPolicy.empty()) {
    behavior.fallbackBehavior = policyConfigFallbackBehaviorImpl(intf, sm_.intfConfig());
  }
  return behavior;
}

IntfBehavior RequestStashes::behaviorFor(const PolicyUpdateRequest& request) const {
  if (!supported()) return configuredBehavior(configuredIntfOf(request));
  // Reflects the last stash copied for this pair, so a request's own stash must be copied before
  // this is asked on its behalf.
  return commonData()->externalType()->intfDetail({request.intfId, request.logicalIntf});
}

void RequestStashes::copyStashToExternalState(const PolicyUpdateRequest& request) {
  if (!supported()) return;
  COMPONENT_TRACE(8, ": {}", request);
  VEK_TRACE(2, "{} copy request to extern {}", address(), request);

  // Takes the stash out as it reads it, so a request can be copied only once for each time it was
  // stashed.
  const auto stash = commonData()->internalType()->stashPerReqDel(request);
  VEK_ASSERT_AS(stash, "commonData()->internalType()->stashPerReqHas( request )",
                "Did not properly stash intf details for request");

  if (request.reasonType == PolicyUpdateReason::intf) {
    for (const auto& [pair, behavior] : stash->intfConfig().entries()) {
      VEK_TRACE(2, "{} policyIntf: {} with intf behavior: {} remove: {}", address(), pair, behavior, request.remove);
      request.remove ? intfDetailDel(pair) : intfDetailIs(pair, behavior);
    }
  } else if (request.reasonType == PolicyUpdateReason::policy && request.remove) {
    // Goes by the index and not by the stash: the pairs to remove are those whose current details
    // name this policy as primary. Details that name it only as fallback stay.
    removeIntfDetailsOf(request.policyData->name());
  } else {
    for (const auto& [pair, behavior] : stash->intfConfig().entries()) {
      VEK_TRACE(2, "{} add policyIntf: {} with intf behavior: {}", address(), pair, behavior);
      intfDetailIs(pair, behavior);
    }
  }
}

void RequestStashes::intfDetailIs(const IntfPair& pair, const IntfBehavior& behavior) {
  // Takes the pair out of its former policy's set first. If it moved from P1 to P2 and stayed
  // listed under P1, removing P1 later would delete the details that now belong to P2.
  intfDetailDel(pair);
  commonData()->externalType()->intfDetailIs(pair, behavior);
  pairsByPrimaryPolicy_[behavior.primaryPolicy].insert(pair);
}

void RequestStashes::intfDetailDel(const IntfPair& pair) {
  // The detail removed tells which set lists the pair, so the external state has to be changed
  // before the index.
  const auto indexed = pairsByPrimaryPolicy_.find(commonData()->externalType()->intfDetailDel(pair).primaryPolicy);
  if (indexed == pairsByPrimaryPolicy_.end()) return;
  indexed->second.erase(pair);
  if (indexed->second.empty()) pairsByPrimaryPolicy_.erase(indexed);
}

void RequestStashes::removeIntfDetailsOf(const Selto::String& primaryPolicy) {
  // Takes the whole set out of the index at once. The loop then deletes from the external state
  // directly, as the member intfDetailDel() would look for an index entry that is gone.
  const auto indexed = pairsByPrimaryPolicy_.extract(primaryPolicy);
  if (!indexed) return;
  for (const IntfPair& pair : indexed.mapped()) {
    const IntfBehavior behavior = commonData()->externalType()->intfDetailDel(pair);
    VEK_TRACE(2, "{} remove policyIntf: {} with intf behavior: {}", address(), pair, behavior);
  }
}

// Expects commonData() to give the new data already. Stashes of requests still to be carried out
// move over, since copying them would otherwise fail its assertion; external details don't, so the
// index starts empty.
void RequestStashes::takeOverFrom(const PolicyMapGlobalData& former) {
  pairsByPrimaryPolicy_.clear();
  for (const auto& [request, stash] : former.internalType()->stashPerReq()) {
    commonData()->internalType()->stashPerReqIs(stash);
  }
}

}  // namespace PolicyMap

#include "varediz/servicepolicy/UpdateQueue.h"

#include <algorithm>

#include "platform/runtime/Trace.h"

VEK_TRACE_FACILITY("PolicyMapServicePolicySm");

namespace PolicyMap {
namespace {

PolicyMapQueueEntry entryInAnyVrf(const PolicyUpdateRequest& request) {
  auto entry = PolicyMapQueueEntry::of(request);
  entry.vrfName = {};
  return entry;
}

template <class Map, class Key>
typename Map::mapped_type numberAt(const Map& numbers, const Key& key) {
  const auto found = numbers.find(key);
  return found == numbers.end() ? 0 : found->second;
}

/// Returns the new count. An entry that reaches 0 goes.
template <class Counts>
uint32_t countDown(Counts& counts, const PolicyUpdateType& type) {
  const uint32_t count = --counts.at(type);
  if (count == 0) counts.erase(type);
  return count;
}

}  // namespace

uint32_t UpdateQueue::pendingPolicyUpdateCount(const PolicyUpdateType& type) const {
  return numberAt(pendingPolicyUpdateCount_, type);
}

uint32_t UpdateQueue::pendingQueueEventsWithStatusUpdate(const PolicyUpdateType& type) const {
  return numberAt(pendingQueueEventsWithStatusUpdate_, type);
}

void UpdateQueue::checkCounts() const {
  if (!empty()) return;
  VEK_ASSERT_AS(pendingPolicyUpdateCount_.empty(), "pendingPolicyUpdateCounts() == 0");
  VEK_ASSERT_AS(pendingQueueEventsWithStatusUpdate_.empty(), "!pendingQueueEventsWithStatusUpdates()");
}

const PolicyUpdateRequest* UpdateQueue::merge(const PolicyUpdateRequest& request) {
  if (request.remove) return nullptr;
  const auto found = addPolicyMapSet_.find(entryInAnyVrf(request));
  if (found == addPolicyMapSet_.end()) return nullptr;
  WaitingAddition& waiting = found->second;
  if (waiting.request.policyData != request.policyData || waiting.request.vrfName != request.vrfName) return nullptr;

  if (request.reasonType != PolicyUpdateReason::intf) waiting.latestTime = std::max(waiting.latestTime, request.time);
  skippableRemovePolicyMapSet_[PolicyMapQueueEntry::of(request)] = request.enqueueNumber;
  return &waiting.request;
}

void UpdateQueue::pendingPolicyUpdateEnq(const PolicyUpdateRequest& request, bool mergeable) {
  pendingPolicyUpdate_.push_back(request);
  const uint32_t count = ++pendingPolicyUpdateCount_[request.updateType()];
  VEK_TRACE(8, "ServicePolicySm::handleUpdateRequest pendingPolicyUpdateCount for {} was incremented to {}",
            request.updateType(), count);
  addPendingQueueEventWithStatusUpdate(request);

  const auto entry = entryInAnyVrf(request);
  if (const auto waiting = addPolicyMapSet_.find(entry);
      waiting != addPolicyMapSet_.end() && waiting->second.request.vrfName != request.vrfName) {
    addPolicyMapSet_.erase(waiting);
    if (!request.remove) movedIn_[PolicyMapQueueEntry::of(request)] = request.enqueueNumber;
  }
  if (mergeable && !request.remove) addPolicyMapSet_.insert_or_assign(entry, WaitingAddition{request, request.time});
}

UpdateQueue::Taken UpdateQueue::pendingPolicyUpdateDeq() {
  Taken taken{std::move(pendingPolicyUpdate_.front())};
  pendingPolicyUpdate_.pop_front();
  taken.time = closeToMerges(taken.request);

  const uint32_t count = countDown(pendingPolicyUpdateCount_, taken.request.updateType());
  VEK_TRACE(8, "ServicePolicySm::processPolicyUpdate: pendingPolicyUpdateCount for {} is now decremented to {}",
            taken.request.updateType(), count);
  removePendingQueueEventWithStatusUpdate(taken.request);

  taken.superseded = skipIgnorableRemovePolicyMapEntry(taken.request);
  // Not clear(), which would sweep all the buckets of the longest queue there has ever been.
  if (empty() && !skippableRemovePolicyMapSet_.empty()) skippableRemovePolicyMapSet_ = ByEntry<uint64_t>();
  if (empty() && !movedIn_.empty()) movedIn_ = ByEntry<uint64_t>();
  return taken;
}

Selto::Time UpdateQueue::closeToMerges(const PolicyUpdateRequest& request) {
  const auto waiting = addPolicyMapSet_.find(entryInAnyVrf(request));
  if (waiting == addPolicyMapSet_.end() || waiting->second.request.enqueueNumber != request.enqueueNumber) {
    return request.time;
  }
  return addPolicyMapSet_.extract(waiting).mapped().latestTime;
}

bool UpdateQueue::skipIgnorableRemovePolicyMapEntry(const PolicyUpdateRequest& request) const {
  if (!request.remove) return false;
  const auto entry = PolicyMapQueueEntry::of(request);
  if (const auto moved = movedIn_.find(entry); moved != movedIn_.end() && moved->second > request.enqueueNumber) {
    return false;
  }
  return numberAt(skippableRemovePolicyMapSet_, entry) > request.enqueueNumber;
}

void UpdateQueue::addPendingQueueEventWithStatusUpdate(const PolicyUpdateRequest& request) {
  if (!request.shouldUpdateStatus) return;
  const uint32_t count = ++pendingQueueEventsWithStatusUpdate_[request.updateType()];
  VEK_TRACE(8, "ServicePolicySm::{} pendingQueueEventsWithStatusUpdate for {} was incremented to {}", __func__,
            request.updateType(), count);
}

void UpdateQueue::removePendingQueueEventWithStatusUpdate(const PolicyUpdateRequest& request) {
  if (!request.shouldUpdateStatus) return;
  const PolicyUpdateType& requestType = request.updateType();
  VEK_ASSERT_AS(pendingQueueEventsWithStatusUpdate(requestType) > 0,
                "pendingQueueEventsWithStatusUpdate( requestType ) > 0");
  const uint32_t count = countDown(pendingQueueEventsWithStatusUpdate_, requestType);
  VEK_TRACE(8, "ServicePolicySm::{} pendingQueueEventsWithStatusUpdate for {} was decremented to {}", __func__,
            requestType, count);
}

}  // namespace PolicyMap

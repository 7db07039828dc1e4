#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>

#include "varediz/types/PolicyUpdateRequest.h"

namespace PolicyMap {

/// The update requests that wait for the hardware, oldest first, and the books that spare it needless work.
///
/// A request says what is to be programmed, not how: the rules are read when it is carried out. So while an addition
/// waits, a second one of the same entry by the same incarnation of the policy has nothing to add, and is merged into
/// it. Two things keep that safe. The waiting addition takes over the newer time, or else an earlier programming would
/// seem to have covered it. And because the merged addition has in effect jumped the queue, every removal of the entry
/// that it has jumped is superseded: the last word on the entry stays the last word. But an entry names its binding's
/// VRF, and an interface is bound in one VRF at a time: a removal queued before the interface was asked into another
/// VRF takes the binding out of that VRF's earlier stay, which no later addition of the entry makes again, so it is
/// never superseded. Removals are never merged, nor are requests for an interface's fallback policy, which may still be
/// dropped when they come up.
///
/// No operation scans the queue or its books.
class UpdateQueue {
 public:
  /// The request that has been taken out, exactly as it was queued, and what was merged while it waited.
  struct Taken {
    PolicyUpdateRequest request;
    /// That of the latest change for which the request stands.
    Selto::Time time = 0;
    /// It is a removal, and a later addition has been merged into an earlier one.
    bool superseded = false;
  };

  const std::deque<PolicyUpdateRequest>& pendingPolicyUpdate() const { return pendingPolicyUpdate_; }
  bool empty() const { return pendingPolicyUpdate_.empty(); }

  /// How many requests of the type are queued, and how many of those have `shouldUpdateStatus`.
  uint32_t pendingPolicyUpdateCount(const PolicyUpdateType& type) const;
  uint32_t pendingQueueEventsWithStatusUpdate(const PolicyUpdateType& type) const;
  /// Asserts that an empty queue has left no counts behind.
  void checkCounts() const;

  /// Merges a numbered request into a waiting addition and returns that, or returns null and changes nothing.
  const PolicyUpdateRequest* merge(const PolicyUpdateRequest& request);
  /// Appends a numbered request. `mergeable` says that later additions may be merged into it.
  void pendingPolicyUpdateEnq(const PolicyUpdateRequest& request, bool mergeable);
  /// Requires a request.
  Taken pendingPolicyUpdateDeq();

 private:
  struct WaitingAddition {
    PolicyUpdateRequest request;
    Selto::Time latestTime = 0;
  };
  template <class T>
  using ByEntry = std::unordered_map<PolicyMapQueueEntry, T, Selto::Hash>;
  using Counts = std::unordered_map<PolicyUpdateType, uint32_t, Selto::Hash>;

  void addPendingQueueEventWithStatusUpdate(const PolicyUpdateRequest& request);
  void removePendingQueueEventWithStatusUpdate(const PolicyUpdateRequest& request);
  /// Returns the time of the latest change for which the request stands.
  Selto::Time closeToMerges(const PolicyUpdateRequest& request);
  bool skipIgnorableRemovePolicyMapEntry(const PolicyUpdateRequest& request) const;

  std::deque<PolicyUpdateRequest> pendingPolicyUpdate_;
  /// By entry less its VRF, because an interface is bound only once, whatever its VRF: an addition must not jump a
  /// request that names the same binding in another VRF.
  ByEntry<WaitingAddition> addPolicyMapSet_;
  /// The enqueue number of the latest addition that was merged.
  ByEntry<uint64_t> skippableRemovePolicyMapSet_;
  /// The enqueue number of the addition that asked the binding into the entry's VRF while its addition in another VRF
  /// waited: no removal of the entry queued before it is superseded.
  ByEntry<uint64_t> movedIn_;
  Counts pendingPolicyUpdateCount_;
  Counts pendingQueueEventsWithStatusUpdate_;
};

/// The interface whose configuration governs a request: the logical one, if it has one.
inline Ovnet::IntfId configuredIntfOf(const PolicyUpdateRequest& request) {
  return request.logicalIntf ? request.logicalIntf : request.intfId;
}

}  // namespace PolicyMap

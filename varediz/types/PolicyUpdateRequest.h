#pragma once

#include "platform/runtime/Time.h"
#include "platform/schema/PolicyResult.h"
#include "varediz/types/Keys.h"

// The work that policies hand to the service policy's queue, and its outcome.
//
// These values carry the time at which they were made. So two that were made apart are never equal, and `operator bool`
// cannot tell whether one is set: test `policyData` or the reason.

namespace PolicyMap {

class PolicyMapSmCommonData;

/// An update request without its policy.
struct PolicyUpdateParams : PolicyUpdateType {
  /// Whether the end of the operation must be reported in the status.
  bool shouldUpdateStatus = false;
  Ovnet::IntfId intfId{};
  /// The interface through which `intfId` is seen.
  Ovnet::IntfId logicalIntf{};
  L3::VrfName vrfName{};
  /// Takes the policy off the interface or, without one, removes the policy itself.
  bool remove = false;
  ClassMapMatchOption option = Option::ipv4;
  Selto::Time time = Vek::System::currentTime();
  /// The request's place in the queue.
  uint64_t enqueueNumber = 0;

  PolicyUpdateParams() = default;
  PolicyUpdateParams(PolicyUpdateReason reason, Selto::String key, bool updateStatus)
      : PolicyUpdateType{reason, std::move(key)}, shouldUpdateStatus(updateStatus) {}

  const PolicyUpdateType& updateType() const { return *this; }

  explicit operator bool() const { return *this != PolicyUpdateParams(); }
  Selto::String strDesc() const;
  Selto::String strDescDetail() const;

  SELTO_FIELDS(PolicyUpdateParams, reasonType, reasonKey, shouldUpdateStatus, intfId, logicalIntf, vrfName, remove,
               option, time, enqueueNumber);
};

/// Asks for one match option of a policy to be programmed again, or to be put on or taken off an interface.
struct PolicyUpdateRequest : PolicyUpdateParams {
  /// Null in the default request.
  Selto::Ptr<PolicyMapSmCommonData> policyData{};

  PolicyUpdateRequest() = default;
  PolicyUpdateRequest(PolicyUpdateReason reason, Selto::String key, Selto::Ptr<PolicyMapSmCommonData> policy,
                      bool updateStatus)
      : PolicyUpdateParams(reason, std::move(key), updateStatus), policyData(std::move(policy)) {}

  const PolicyUpdateParams& params() const { return *this; }

  explicit operator bool() const { return *this != PolicyUpdateRequest(); }

  SELTO_FIELDS(PolicyUpdateRequest, reasonType, reasonKey, shouldUpdateStatus, intfId, logicalIntf, vrfName, remove,
               option, time, enqueueNumber, policyData);
};

/// The outcome of the operation that served a request.
struct PolicyUpdateStatus {
  PolicyUpdateParams updateParams{};
  InstalledStatus installedStatus{};
  /// When the programming whose outcome it is was carried out, by the clock that orders the interfaces' own bindings
  /// among programmings: such a success speaks only for interfaces that the hardware held bound after it.
  Selto::Time programmed = 0;

  explicit operator bool() const { return *this != PolicyUpdateStatus(); }
  Selto::String strDesc() const;

  SELTO_FIELDS(PolicyUpdateStatus, updateParams, installedStatus, programmed);
};

/// What two requests must share for the queue to take the later one as a repetition.
struct PolicyMapQueueEntry {
  PolicyMapSmKey key{};
  ClassMapMatchOption option = Option::ipv4;
  Selto::String reasonKey{};
  Ovnet::IntfId intfId{};
  Ovnet::IntfId logicalIntf{};
  L3::VrfName vrfName{};

  /// The request must have a policy.
  static PolicyMapQueueEntry of(const PolicyUpdateRequest& request);

  explicit operator bool() const { return *this != PolicyMapQueueEntry(); }

  SELTO_FIELDS(PolicyMapQueueEntry, key, option, reasonKey, intfId, logicalIntf, vrfName);
};

}  // namespace PolicyMap

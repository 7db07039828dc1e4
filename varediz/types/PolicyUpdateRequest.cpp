/*
 * Turns update requests and their outcomes into text, and reduces a request to the entry by which
 * the queue recognises a repetition.
 */
#include "varediz/types/PolicyUpdateRequest.h"

#include "varediz/types/PolicyMapSmCommonData.h"

namespace PolicyMap {

Selto::String PolicyUpdateParams::strDesc() const {
  return Selto::format("[{}, {}, {}, {:d}]", reasonType, reasonKey, option, remove);
}

Selto::String PolicyUpdateParams::strDescDetail() const {
  return Selto::format("{} --> logicalIntf {}, vrfName {}, remove {:d}", strDesc(), logicalIntf, vrfName, remove);
}

Selto::String PolicyUpdateStatus::strDesc() const { return Selto::format("{}, {}", updateParams, installedStatus); }

PolicyMapQueueEntry PolicyMapQueueEntry::of(const PolicyUpdateRequest& request) {
  VEK_ASSERT(request.policyData);
  // Leaves out reasonType, remove, time and enqueueNumber, so requests that differ only in these
  // give equal entries.
  return {request.policyData->key(), request.option, request.reasonKey, request.intfId,
          request.logicalIntf,       request.vrfName};
}

}  // namespace PolicyMap

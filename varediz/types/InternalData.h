#pragma once

#include "platform/runtime/Entity.h"
#include "varediz/types/Keys.h"
#include "varediz/types/PolicyUpdateRequest.h"

namespace PolicyMap {

/// The interfaces' policies at the time that one request was queued. They go into ExternalData when it is processed.
class StashPerRequest : public Selto::Node {
 public:
  explicit StashPerRequest(PolicyUpdateRequest request) : request_(std::move(request)) {}

  SELTO_FIXED(request, PolicyUpdateRequest);
  SELTO_MAP(intfConfig, Selto::silent, IntfPair, IntfBehavior);
};

inline Selto::Ptr<StashPerRequest> stashPerRequestFactory(const PolicyUpdateRequest& request) {
  return Selto::make<StashPerRequest>(request);
}

/// The stashes of the queued requests, while the helper wants one for each. The global data owns it.
class InternalData : public Selto::Node {
 public:
  SELTO_SHARED_MAP(stashPerReq, Selto::silent, PolicyUpdateRequest, const StashPerRequest, request);
};

}  // namespace PolicyMap

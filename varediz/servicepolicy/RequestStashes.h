#pragma once

#include <map>
#include <set>

#include "varediz/servicepolicy/ServicePolicyComponent.h"
#include "varediz/types/PolicyUpdateRequest.h"

namespace PolicyMap {

class StashPerRequest;

/// Lets the hardware helper see each request against the interface configuration for which it was made.
///
/// With `stashPerRequestSupported`, the policies of the interfaces that a request concerns are noted when it is queued,
/// and reach the helper's `policyGlobalExternalData` only when it is carried out. Without, nothing is noted.
class RequestStashes : public ServicePolicyComponent {
 public:
  explicit RequestStashes(ServicePolicySm& sm) : ServicePolicyComponent(sm) {}

  /// Notes the present configuration for a queued request, in place of any that was noted before.
  void updateStashForRequest(const PolicyUpdateRequest& request);
  /// Uses the request's stash up.
  void copyStashToExternalState(const PolicyUpdateRequest& request);
  /// The policies of the request's interface: as they have been copied or, without stashes, as they are configured.
  IntfBehavior behaviorFor(const PolicyUpdateRequest& request) const;

  /// Moves the stashes into the state machine's new global data, whose external state starts empty.
  void takeOverFrom(const PolicyMapGlobalData& former);

 private:
  bool supported() const { return sm_.args().stashPerRequestSupported; }
  Selto::Ptr<StashPerRequest> genStashForRequest(const PolicyUpdateRequest& request) const;
  IntfBehavior configuredBehavior(Ovnet::IntfId intf) const;
  void intfDetailIs(const IntfPair& pair, const IntfBehavior& behavior);
  void intfDetailDel(const IntfPair& pair);
  void removeIntfDetailsOf(const Selto::String& primaryPolicy);

  /// An index of the external `intfDetail`.
  std::map<Selto::String, std::set<IntfPair>> pairsByPrimaryPolicy_;
};

}  // namespace PolicyMap

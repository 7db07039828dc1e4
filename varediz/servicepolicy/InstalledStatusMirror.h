#pragma once

#include <map>

#include "varediz/servicepolicy/ServicePolicyComponent.h"

namespace PolicyMap {

class MatchOptionStatus;
class PolicyStatus;

/// Passes each change of the helper's `policyStatus` on to the policy's state machine, for its installed status.
///
/// Only changes count: what an entity holds when it appears is not passed on, and neither is what changes while the
/// helper has a batch in progress.
class InstalledStatusMirror : public ServicePolicyComponent {
 public:
  explicit InstalledStatusMirror(ServicePolicySm& sm);

 private:
  struct MatchStatusWatches {
    Selto::Watch intf;
    Selto::Watch lagIntfForBalancedPolicing;
  };
  struct PmapStatusWatches {
    Selto::Watch intfByOption;
    std::map<ClassMapMatchOption, MatchStatusWatches> matchStatus;
  };

  void handlePolicyStatus(const Selto::String& policyName);
  void watchMatchStatus(const PolicyStatus& status, ClassMapMatchOption option);

  void handleMatchOptionStatus(const PolicyStatus& status, ClassMapMatchOption option);
  void handleIntfPair(const Selto::String& policyName, const MatchOptionStatus& status, const IntfPair& pair);
  void handleLagIntfInstalledStatus(const Selto::String& policyName, const MatchOptionStatus& status,
                                    Ovnet::IntfId lagIntf);
  bool heldBackByBatch() const;
  Selto::Ptr<PolicyMapSm> recipient(const Selto::String& policyName, std::string_view handler,
                                    std::string_view update) const;

  std::map<Selto::String, PmapStatusWatches> pmapStatus_;
  Selto::Watch policyStatusWatch_;
};

}  // namespace PolicyMap

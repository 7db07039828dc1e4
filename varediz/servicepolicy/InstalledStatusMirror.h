#pragma once

#include <map>
#include <set>
#include <tuple>

#include "varediz/servicepolicy/ServicePolicyComponent.h"

namespace PolicyMap {

class MatchOptionStatus;
class PolicyStatus;

/// Passes each change of the helper's `policyStatus` on to the policy's state machine, for its installed status.
///
/// Only changes count: what an entity holds when it appears is not passed on. What changes while the helper has a
/// batch in progress is held back, and passed on as it stands when the batch ends.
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
  void handleBatchInProgress();
  Selto::Ptr<PolicyMapSm> recipient(const Selto::String& policyName, std::string_view handler,
                                    std::string_view update) const;

  /// The entries whose changes a batch has held back: options by policy name, and their interfaces.
  struct HeldBack {
    std::set<std::pair<Selto::String, ClassMapMatchOption>> options;
    std::set<std::tuple<Selto::String, ClassMapMatchOption, IntfPair>> intf;
    std::set<std::tuple<Selto::String, ClassMapMatchOption, Ovnet::IntfId>> lagIntf;
  };

  std::map<Selto::String, PmapStatusWatches> pmapStatus_;
  HeldBack heldBack_;
  Selto::Watch policyStatusWatch_;
  Selto::Watch batchInProgressWatch_;
};

}  // namespace PolicyMap

#pragma once

#include "varediz/actions/ActionSm.h"

namespace PolicyMap {

/// Folds the TTL of a policy-based routing class into the forwarding action of one ingress VRF. The TTL itself is kept
/// in the class data, where a forwarding action that resolves later finds it.
class PbrTtlActionSm : public ActionSm {
 public:
  using ActionSm::ActionSm;
  POLICY_ACTION_CREATOR(PbrTtlActionSm);

  void cleanup() override;
  void handleAction() override;
  void handleInitialized() override;

 private:
  void assertActionType() const;
};

}  // namespace PolicyMap

#pragma once

#include "varediz/actions/TapAggActionSm.h"

namespace PolicyMap {

struct RedirectIntfGroupName;

/// Writes the action's destinations to whichever of two configurations the agent has: its groups and interfaces to the
/// class's internal aggregation group, and its interfaces alone to the class's egress-redirect entry.
class SetAggGroupActionSm : public TapAggActionSm {
 public:
  using TapAggActionSm::TapAggActionSm;
  POLICY_ACTION_CREATOR(SetAggGroupActionSm);

  void cleanup() override;
  void handleAction() override;
  void handleInitialized() override;

 private:
  // Each says whether the class is to be kicked, which is not always whether it wrote something.
  bool handleTapAggAction();
  bool handleOssinAction();
  bool cleanupTapAgg();
  bool cleanupOssinEgrRedirect();

  RedirectIntfGroupName redirectKey() const;
};

}  // namespace PolicyMap

#pragma once

#include "platform/schema/PolicyCounters.h"
#include "varediz/actions/ActionSm.h"

namespace PolicyMap {

/// Records in the policy's status which named counters the class counts in, and resets the class's own counts when it
/// starts or stops using them. It never kicks: the hardware counts by rule either way.
class CountActionSm : public ActionSm {
 public:
  using ActionSm::ActionSm;
  POLICY_ACTION_CREATOR(CountActionSm);

  /// Those of the last action that was handled.
  SELTO_VALUE(counterNameExt, Selto::silent, NamedCounterExt);

  void cleanup() override;
  void handleAction() override;
  void handleInitialized() override;

 private:
  void cleanupNamedCounter();
  void cleanupUnnamedCounter();
  NamedCounterExt configuredCounters() const;
  /// Null while the policy has no status.
  Selto::Ptr<PolicyPacketDataStatus> packetDataStatus() const;
};

}  // namespace PolicyMap

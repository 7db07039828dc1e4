#pragma once

#include "platform/runtime/Reactor.h"
#include "platform/runtime/Task.h"
#include "varediz/servicepolicy/ServicePolicySm.h"

namespace PolicyMap {

/// Sets its parent's `smReady` when the backlog of start-up is gone, or when it has waited long enough. The parent
/// owns it, and deletes it at that moment.
class ServicePolicySm::ReadySm : public Vek::Reactor {
 public:
  static constexpr Selto::Duration smReadyCheckInterval = 0.1;
  static constexpr Selto::Duration smReadyCheckTimeout = 60;

  explicit ReadySm(ServicePolicySm* parentSm);

  static Selto::Ptr<ReadySm> ReadySmIs(ServicePolicySm* parentSm) { return Vek::makeActive<ReadySm>(parentSm); }

  SELTO_FIXED(parentSm, ServicePolicySm*);
  SELTO_FIXED(smReadyTask, Selto::Ptr<Kesh::TimerTask>);
  SELTO_FIXED(timeoutTask, Selto::Ptr<Kesh::TimerTask>);

  bool builtFrom(const ServicePolicySm* parentSm) const { return parentSm == parentSm_; }

 private:
  void handleNotificationSwitch(bool active) override;
  void maybeSetSmReady();
  void runSmReadyTimeoutTask();
  void setSmReady();

  Selto::Watch smReadyTaskWatch_;
  Selto::Watch timeoutTaskWatch_;
};

}  // namespace PolicyMap

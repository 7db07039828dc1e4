#include "varediz/actions/PolicerActionSm.h"

#include "platform/schema/PolicyActionKinds.h"
#include "varediz/notify/PolicerChangeNotificationRegistry.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("Varediz");

#define RECORD_POLICE(text, ...) \
  POLICY_TRACE_AND_RECORD(8, "PolicerActionSm::{} " text, __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace PolicyMap {

void PolicerActionSm::handleInitialized() {
  RECORD_POLICE("policy: {}, class: {}", policyCommonData()->name(), classCommonData()->name());
  assertActionOfType(ActionType::police);
  initializedIs(true);
  PolicerActionSm::handleAction();
}

void PolicerActionSm::handleAction() {
  if (!initialized()) return;
  RECORD_POLICE("");

  const auto configured = actionAs<PoliceAction>()->groupPolicer();
  const Selto::String newName = configured.value_or("");
  RECORD_POLICE("Old groupPolicer: {}, new groupPolicer: {}", policerName(), newName);
  if (newName != policerName()) {
    leaveRegistry();
    groupPolicer_.set(*this, configured);
    enterRegistry();
  }
  kick();
}

void PolicerActionSm::cleanup() {
  RECORD_POLICE("policy: {}, class: {}", policyCommonData()->name(), classCommonData()->name());
  leaveRegistry();
  kick();
}

void PolicerActionSm::addToRegistry() {
  const auto registry = globalCommonData()->policerChangeNotificationRegistry();
  if (registry && !policerName().empty()) registry->addNotifiee(policerName(), this);
}

void PolicerActionSm::deleteFromRegistry() {
  const auto registry = globalCommonData()->policerChangeNotificationRegistry();
  if (registry && !policerName().empty()) registry->deleteNotifiee(policerName(), this);
}

}  // namespace PolicyMap

#include "varediz/actions/CountActionSm.h"

#include "platform/schema/PolicyActionKinds.h"
#include "platform/schema/PolicyStatus.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

VEK_TRACE_FACILITY("Varediz");

#define TRACE_COUNT_ENTRY() VEK_TRACE(8, "{}::{} actionType: {}", *this, __func__, actionType())

namespace PolicyMap {

void CountActionSm::handleInitialized() {
  traceEntry();
  assertActionOfType(ActionType::count);
  initializedIs(true);
  counterNameExtIs(configuredCounters());
  CountActionSm::handleAction();
}

void CountActionSm::handleAction() {
  TRACE_COUNT_ENTRY();
  cleanupNamedCounter();
  counterNameExtIs(configuredCounters());
  const NamedCounterExt counters = counterNameExt();
  if (counters == NamedCounterExt()) return;

  cleanupUnnamedCounter();
  const auto status = packetDataStatus();
  if (!status) return;
  const Selto::String& className = classCommonData()->name();
  status->classNameToCounterNameIs(className, counters);
  for (const auto& counterName : counters.counterName) {
    VEK_TRACE(8, "Adding counter: {} for class: {}", counterName, className);
    status->counterToClassesIs(counterName)->classNameIs(className);
  }
}

void CountActionSm::cleanup() {
  TRACE_COUNT_ENTRY();
  cleanupNamedCounter();
  cleanupUnnamedCounter();
}

void CountActionSm::cleanupNamedCounter() {
  TRACE_COUNT_ENTRY();
  const auto status = packetDataStatus();
  const Selto::String& className = classCommonData()->name();
  if (!status || !status->classNameToCounterNameHas(className)) return;

  cleanupUnnamedCounter();
  const NamedCounterExt cnameExt = status->classNameToCounterNameDel(className);
  VEK_ASSERT(cnameExt == counterNameExt());
  for (const auto& counterName : cnameExt.counterName) {
    VEK_TRACE(5, "Removed count: {} from class: {}", counterName, className);
    const auto users = status->counterToClasses(counterName);
    if (!users) continue;
    users->classNameDel(className);
    if (!users->className().empty()) continue;
    VEK_TRACE(5, "Removed counterToClasses for counter: {}", counterName);
    status->counterToClassesDel(counterName);
  }
}

void CountActionSm::cleanupUnnamedCounter() {
  TRACE_COUNT_ENTRY();
  const auto classStatus = classCommonData()->classMapStatus();
  classStatus->ruleStatusIs({});
  classStatus->ruleCounterStatusIs({});
  for (const auto& [option, matchStatus] : classStatus->match()) {
    for (const auto& [seq, aclStatus] : matchStatus->acl()) aclStatus->ruleStatusDelAll();
  }
}

NamedCounterExt CountActionSm::configuredCounters() const {
  const auto count = actionAs<CountAction>();
  return count ? count->counterNameExt() : NamedCounterExt();
}

Selto::Ptr<PolicyPacketDataStatus> CountActionSm::packetDataStatus() const {
  const auto policyStatus = globalCommonData()->status()->status(policyCommonData()->name());
  return policyStatus ? policyStatus->packetDataStatus() : nullptr;
}

}  // namespace PolicyMap

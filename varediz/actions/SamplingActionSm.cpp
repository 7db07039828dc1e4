#include "varediz/actions/SamplingActionSm.h"

#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/CollectorInputs.h"
#include "varediz/types/PolicyMapSmCommonData.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

void SamplingActionSm::handleInitialized() {
  traceEntry();
  assertActionOfType(servedType());
  initializedIs(true);
  populateActiveClass(true);
  handleAction();
}

void SamplingActionSm::cleanup() {
  VEK_TRACE(8, "{}::{} actionType: {}", *this, __func__, actionType());
  if (!initialized()) return;
  if (!leavesAlone()) populateActiveClass(false);
  kick();
}

void SamplingActionSm::populateActiveClass(bool add) {
  VEK_TRACE(8, "{}::{} - add className: {}", *this, __func__, add);
  const auto classes = activeClasses(add);
  if (add) {
    classes->classCollIs(classCommonData()->name());
  } else if (classes) {
    classes->classCollDel(classCommonData()->name());
  }
}

Selto::Ptr<ActiveClasses> SflowActionSm::activeClasses(bool add) const {
  return add ? policyCommonData()->classWithSflowIs() : policyCommonData()->classWithSflow();
}

Selto::Ptr<ActiveClasses> FlowTrackingActionSm::activeClasses(bool) const {
  return policyCommonData()->classWithFlowTrackingIs();
}

}  // namespace PolicyMap

#include "varediz/actions/ActionSm.h"

#include <ostream>

#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/Toggles.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

ActionSm::ActionSm(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                   const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                   const Selto::Ptr<ClassMapSmCommonData>& classCommonData, const Selto::Ptr<const Action>& action,
                   const ActionSmKey& actionSmKey)
    : globalCommonData_(globalCommonData),
      policyCommonData_(policyCommonData),
      classCommonData_(classCommonData),
      action_(action),
      actionSmKey_(actionSmKey),
      classMapWatch_(watch(classCommonData, ClassMapSmCommonData::classMapField, &ActionSm::handleClassMap)) {}

ActionSm::~ActionSm() = default;

ActionType ActionSm::actionType() const { return action() ? action()->actionType() : ActionType::none; }

void ActionSm::handleInitialized() {
  if (!initialized()) return;
  traceEntry();

  const auto helper = globalCommonData() ? globalCommonData()->aclHelper() : nullptr;
  if (actionType() == ActionType::setTtl && Vek::getToggleState(Toggles::policyMapLeanFA) && helper &&
      helper->nexthopReqIdResolutionSupported()) {
    const auto requestId = Umo::RequestId::generate();
    classCommonData()->requestIdIs(requestId);
    VEK_TRACE(8, " Generated request Id {} for nexthop", requestId);
  }
  shareGlobalExternalData();
  handleAction();
}

void ActionSm::handleAction() {
  if (!initialized()) return;
  traceEntry();
  kick();
}

void ActionSm::handleClassMap() {
  traceEntry();
  renewRegistration();
}

void ActionSm::cleanup() {
  if (!initialized()) return;
  traceEntry();

  // While the class forwards, the identifier belongs to its forwarding action.
  ClassMapSmCommonData& classData = *classCommonData();
  if (!classData.actionHas(ActionType::setNexthop) && !classData.actionHas(ActionType::setNexthopGroup)) {
    classData.requestIdIs(Umo::RequestId::invalid());
  }
  kick();
}

void ActionSm::kick() const { classCommonData()->updateAclActionsInc(ingressVrfName()); }

bool ActionSm::leavesAlone() const {
  const auto vrfMap = policyCommonData()->vrfMap();
  return !actionVrfName().empty() && vrfMap && !vrfMap->vrfHas(ingressVrfName()) && !vrfMap->vrf().empty();
}

void ActionSm::shareGlobalExternalData() const {
  if (policyCommonData() && globalCommonData()) {
    policyCommonData()->globalExternalDataIs(globalCommonData()->externalType());
  }
}

void ActionSm::traceEntry(Vek::SourcePlace caller) const {
  constexpr int level = 8;
  const Vek::TraceHandle& handle = VekDefaultFacility::handle();
  if (handle.enabled(level)) handle.write(caller, level, "{}::{}", *this, caller.function);
}

void ActionSm::assertActionOfType(ActionType type) const {
  VEK_ASSERT_AS(actionType() == type, fmt::format("actionType() == PolicyMap::ActionType::{}_", type));
}

void ActionSm::enterRegistry() {
  registered_ = true;
  addToRegistry();
}

void ActionSm::leaveRegistry() {
  registered_ = false;
  deleteFromRegistry();
}

bool ActionSm::renewRegistration() {
  if (!registered_) return false;
  deleteFromRegistry();
  addToRegistry();
  return true;
}

Selto::String ActionSm::strDesc() const { return Selto::format("ActionSm({})", actionSmKey()); }

std::ostream& operator<<(std::ostream& stream, const ActionSm* actionSm) { return stream << actionSm->strDesc(); }

}  // namespace PolicyMap

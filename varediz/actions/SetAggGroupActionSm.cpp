#include "varediz/actions/SetAggGroupActionSm.h"

#include "platform/schema/EgressRedirect.h"
#include "varediz/actions/TapAggGroups.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

VEK_TRACE_FACILITY("Varediz");

#define TRACE_AGG_GROUP_ENTRY() VEK_TRACE(8, "{}::{}::{}", *this, __func__, actionType())

namespace PolicyMap {

void SetAggGroupActionSm::handleInitialized() {
  traceEntry();
  assertActionOfType(ActionType::setAggregationGroup);
  initializedIs(true);
  handleAction();
}

void SetAggGroupActionSm::handleAction() {
  if (!initialized()) return;
  const bool groupChanged = handleTapAggAction();
  const bool redirectChanged = handleOssinAction();
  if (groupChanged || redirectChanged) kick();
}

void SetAggGroupActionSm::cleanup() {
  if (!initialized()) return;
  const bool groupChanged = cleanupTapAgg();
  const bool redirectChanged = cleanupOssinEgrRedirect();
  if (groupChanged || redirectChanged) kick();
}

bool SetAggGroupActionSm::handleTapAggAction() {
  const auto config = groupConfig();
  if (!config) return false;
  TRACE_AGG_GROUP_ENTRY();

  const auto group = config->tapAggInternalGroupToIdMapEntityIs(classGroupName());
  const auto members = actionAs<SetAggGroup>();
  if (group->equalToSetAggGroup(*members) && kickedBefore()) {
    VEK_TRACE(8, "{}::{} identical to the previous one. Skip.", *this, __func__);
    return false;
  }
  TapAgg::refillGroup(*group, *members);
  VEK_TRACE(8, "{}::{} Remove old mapping and add new one", __func__, actionType());
  TapAgg::announceGroup(*config, group);
  return true;
}

bool SetAggGroupActionSm::handleOssinAction() {
  const auto config = globalCommonData()->redirectIntfActionConfig();
  if (!config) return false;
  TRACE_AGG_GROUP_ENTRY();

  const auto members = actionAs<SetAggGroup>();
  const auto present = config->groupNameToIntfIdMap(redirectKey());
  if (present && present->equalTo(*members)) {
    VEK_TRACE(8, "{}::{} identical to the previous request for Ossin. Skip.", *this, __func__);
    return false;
  }
  if (members->aggIntf().empty()) {
    config->groupNameToIntfIdMapDel(redirectKey());
    return true;
  }

  const auto entry = groupNameToRedirectIntfFactory();
  for (const auto& intf : members->aggIntf()) entry->redirectIntfListIs(intf);
  VEK_TRACE(8, "{}::{} Handle ossin redirectInterface request", *this, __func__);
  config->groupNameToIntfIdMapIs(redirectKey(), entry);
  return true;
}

bool SetAggGroupActionSm::cleanupTapAgg() {
  const auto config = groupConfig();
  if (!config) return false;
  TRACE_AGG_GROUP_ENTRY();

  const Selto::String name = classGroupName();
  if (!config->tapAggInternalGroupToActionSetIdMapHas(name)) {
    if (!leavesAlone()) TapAgg::deleteGroup(*config, name);
    return true;
  }

  // The class's action sets are linked under this group, so it stays, emptied. The rules still hold the action that
  // goes, and must be written again without it.
  VEK_TRACE(8, "DEBUG: removing aggGroup+aggIntf for group: {}", name);
  if (!leavesAlone()) {
    const auto group = config->tapAggInternalGroupToIdMapEntityIs(name);
    TapAgg::emptyGroup(*group);
    TapAgg::announceGroup(*config, group);
  }
  return true;
}

bool SetAggGroupActionSm::cleanupOssinEgrRedirect() {
  const auto config = globalCommonData()->redirectIntfActionConfig();
  if (!config) return false;
  TRACE_AGG_GROUP_ENTRY();
  if (!leavesAlone()) config->groupNameToIntfIdMapDel(redirectKey());
  return true;
}

RedirectIntfGroupName SetAggGroupActionSm::redirectKey() const {
  return {policyCommonData()->name(), classCommonData()->name()};
}

}  // namespace PolicyMap

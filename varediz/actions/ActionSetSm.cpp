#include "varediz/actions/ActionSetSm.h"

#include <algorithm>

#include "varediz/actions/TapAggGroups.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

using TapAgg::PmapGroupConfig;

template <class Group>
bool hasMembers(const Selto::Ptr<Group>& group) {
  return group && !(group->aggGroup().empty() && group->aggIntf().empty());
}

bool hasDestination(const Selto::Ptr<const NamedActionSet>& set) { return set && hasMembers(set->destination()); }

/// For a group that this class has just unlinked.
bool linkedByAnotherClass(const PmapGroupConfig& config, const Selto::String& groupName) {
  if (config.policyFeatureType() != TapAgg::PolicyFeatureType::ossin) return false;
  return std::ranges::any_of(config.tapAggInternalGroupToActionSetIdMap().entries(),
                             [&](const auto& links) { return links.second->tapAggInternalGroupToIdMapHas(groupName); });
}

/// The class's group stays if it has members, which come from a set-aggregation-group action.
void deleteLinks(PmapGroupConfig& config, const Selto::String& pGroupName) {
  config.tapAggInternalGroupToActionSetIdMapDel(pGroupName);
  const auto classGroup = config.tapAggInternalGroupToIdMapEntity(pGroupName);
  if (classGroup && !hasMembers(classGroup)) TapAgg::deleteGroup(config, pGroupName);
}

}  // namespace

void ActionSetSm::handleInitialized() {
  VEK_TRACE(8, "ActionSetSm::{}", __func__);
  assertActionOfType(ActionType::actionSet);
  initializedIs(true);
  handleAction();
}

void ActionSetSm::handleAction() {
  if (!initialized()) return;
  VEK_TRACE(8, "ActionSetSm::{}", __func__);
  const auto config = groupConfig();
  if (!config) return;

  const Selto::String pGroupName = classGroupName();
  if (!handleDestinations(pGroupName)) return;
  if (const auto links = config->tapAggInternalGroupToActionSetIdMap(pGroupName)) {
    if (links->tapAggInternalGroupToIdMap().empty()) {
      deleteLinks(*config, pGroupName);
    } else {
      links->versionInc();
    }
  }
  kick();
}

bool ActionSetSm::handleDestinations(const Selto::String& pGroupName) {
  const auto sets = actionAs<ActionSet>();
  bool changed = false;
  const auto handle = [&](const Selto::Ptr<const NamedActionSet>& set, const Selto::String& groupName) {
    changed |= hasDestination(set) ? handleDestinationAddOrModify(set, groupConfig(), pGroupName, groupName)
                                   : handleDestinationRemoval(groupConfig(), pGroupName, groupName);
  };

  if (processAllActionSets()) {
    for (const auto& [name, set] : sets->namedActionSet()) handle(set, set->internalGroupName());
    processAllActionSetsIs(false);
  } else {
    for (const auto& name : sets->updatedActionSet()) handle(sets->namedActionSet(name), actionSetGroupName(name));
  }
  return changed;
}

bool ActionSetSm::handleDestinationAddOrModify(const Selto::Ptr<const NamedActionSet>& namedActionSet,
                                               const Selto::Ptr<PmapGroupConfig>& pmapGroupConfig,
                                               const Selto::String& pGroupName,
                                               const Selto::String& internalGroupName) {
  VEK_TRACE(8, "ActionSetSm::{} internalGroupName: {}", __func__, namedActionSet->internalGroupName());
  PmapGroupConfig& config = *pmapGroupConfig;
  const auto destination = namedActionSet->destination();
  const auto group = config.tapAggInternalGroupToIdMapEntityIs(internalGroupName);
  const auto links = config.tapAggInternalGroupToActionSetIdMap(pGroupName);
  const bool linked = links && links->tapAggInternalGroupToIdMapHas(internalGroupName);
  if (linked && kickedBefore() && group->equalToSetAggGroup(*destination)) return false;

  if (!config.tapAggInternalGroupToIdMapEntityHas(pGroupName)) {
    config.tapAggInternalGroupToIdMapIs(pGroupName, config.tapAggInternalGroupToIdMapEntityIs(pGroupName));
  }
  TapAgg::refillGroup(*group, *destination);
  TapAgg::announceGroup(config, group);
  config.tapAggInternalGroupToActionSetIdMapIs(pGroupName)->tapAggInternalGroupToIdMapIs(internalGroupName, group);
  return true;
}

bool ActionSetSm::handleDestinationRemoval(const Selto::Ptr<PmapGroupConfig>& pmapGroupConfig,
                                           const Selto::String& pGroupName, const Selto::String& aGroupName) {
  VEK_TRACE(8, "ActionSetSm::{} aGroupName: {}", __func__, aGroupName);
  const auto links = pmapGroupConfig->tapAggInternalGroupToActionSetIdMap(pGroupName);
  const bool unlinked = links && links->tapAggInternalGroupToIdMapDel(aGroupName);
  if (linkedByAnotherClass(*pmapGroupConfig, aGroupName)) return unlinked;
  return TapAgg::deleteGroup(*pmapGroupConfig, aGroupName);
}

void ActionSetSm::cleanup() {
  if (!initialized()) return;
  VEK_TRACE(8, "ActionSetSm::{}", __func__);
  const auto config = groupConfig();
  if (!config) return;

  const auto sets = actionAs<ActionSet>();
  if (!leavesAlone()) {
    deleteLinks(*config, classGroupName());
    for (const auto& [name, set] : sets->namedActionSet()) {
      const Selto::String groupName = actionSetGroupName(name);
      if (!linkedByAnotherClass(*config, groupName)) TapAgg::deleteGroup(*config, groupName);
    }
  }
  const auto hadGroup = [](const auto& entry) { return hasDestination(entry.second); };
  if (std::ranges::any_of(sets->namedActionSet().entries(), hadGroup)) kick();
}

Selto::String ActionSetSm::actionSetGroupName(const Selto::String& setName) const {
  return TapAgg::actionSetGroupName(groupConfig()->policyFeatureType(), policyCommonData()->name(),
                                    classCommonData()->name(), setName);
}

}  // namespace PolicyMap

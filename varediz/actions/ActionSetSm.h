#pragma once

#include "varediz/actions/TapAggActionSm.h"
#include "varediz/types/PacketEditingActions.h"

namespace PolicyMap {

class NamedActionSet;

/// Keeps one internal aggregation group for each of the class's named action sets that has a destination, and links it
/// under the class's own group. Where classes share a group, it stays while any of them links it.
///
/// The first run visits every set. Later ones visit only those that the new action marks as updated.
class ActionSetSm : public TapAggActionSm {
 public:
  using TapAggActionSm::TapAggActionSm;
  POLICY_ACTION_CREATOR(ActionSetSm);

  SELTO_VALUE(processAllActionSets, Selto::silent, bool, true);
  /// For the platform's own use.
  SELTO_MAP(packetEditingActions, Selto::silent, Selto::String, PacketEditingActions);
  void packetEditingActionsIs(const PacketEditingActions& actions) { packetEditingActionsIs(actions.name, actions); }

  void cleanup() override;
  void handleAction() override;
  void handleInitialized() override;

  // These take the name of the class's group and then that of the set's, and say whether they changed anything.

  /// The set must have a destination.
  bool handleDestinationAddOrModify(const Selto::Ptr<const NamedActionSet>& namedActionSet,
                                    const Selto::Ptr<TapAgg::PmapGroupConfig>& pmapGroupConfig,
                                    const Selto::String& pGroupName, const Selto::String& internalGroupName);
  bool handleDestinationRemoval(const Selto::Ptr<TapAgg::PmapGroupConfig>& pmapGroupConfig,
                                const Selto::String& pGroupName, const Selto::String& aGroupName);

 private:
  bool handleDestinations(const Selto::String& pGroupName);
  Selto::String actionSetGroupName(const Selto::String& setName) const;
};

POLICY_ACTION_FACTORY(actionSetSmFactory, ActionSetSm);

}  // namespace PolicyMap

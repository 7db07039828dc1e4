#pragma once

#include "varediz/actions/TapAggActionSm.h"

namespace PolicyMap {

class PmapGroupConfigRefInfo;
class PmapGroupConfigSharingInfo;

/// Keeps an internal group that lists the action's nexthop groups, for hardware that does not resolve them by request
/// identifier.
///
/// If the agent supplies sharing information, all classes that name just one and the same nexthop group share one
/// internal group. Each machine is then counted as a user, and the group goes with the last.
class SetNexthopGroupActionSm : public TapAggActionSm {
 public:
  using TapAggActionSm::TapAggActionSm;
  POLICY_ACTION_CREATOR(SetNexthopGroupActionSm);

  /// The record in which this machine is counted, and its version when the machine last published.
  SELTO_VALUE(sharedRefs, Selto::silent, Selto::Ptr<PmapGroupConfigRefInfo>);
  SELTO_VALUE(sharingVersion, Selto::silent, uint32_t);

  void cleanup() override;
  void handleAction() override;
  void handleInitialized() override;

  /// Takes one use by the class group `user` off `refs`, which may be null, and deletes a group that nobody uses.
  static void maybeCleanupSharedNexthopGroup(const Selto::Ptr<TapAgg::PmapGroupConfig>& config,
                                             const Selto::Ptr<PmapGroupConfigSharingInfo>& sharingInfo,
                                             const Selto::Ptr<PmapGroupConfigRefInfo>& refs, const Selto::String& user);

 private:
  Selto::Ptr<PmapGroupConfigSharingInfo> sharingInfo() const;
  Selto::String internalGroupName() const;
  void share(const Selto::Ptr<PmapGroupConfigRefInfo>& refs);
};

POLICY_ACTION_FACTORY(setNexthopGroupActionSmFactory, SetNexthopGroupActionSm);

}  // namespace PolicyMap

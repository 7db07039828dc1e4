#include "varediz/actions/SetNexthopGroupActionSm.h"

#include "varediz/actions/TapAggGroups.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PmapGroupConfigSharingInfo.h"
#include "varediz/types/PolicyMapGlobalData.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

using TapAgg::PmapGroupConfig;

void rewriteNexthopGroup(PmapGroupConfig& config, const Selto::Ptr<TapAgg::TapAggInternalNexthopGroupMap>& group,
                         const SetNexthopGroup& members) {
  group->nexthopGroupDelAll();
  for (const auto& name : members.nexthopGroup()) group->nexthopGroupIs(name);
  config.tapAggInternalNexthopGroupMapIs(group);
  group->pmapCmapNameIs(group->name());
  group->kickTimeIs(Vek::System::currentTime());
}

void deleteNexthopGroup(PmapGroupConfig& config, const Selto::String& name) {
  config.tapAggInternalNexthopGroupMapDel(name);
  config.tapAggInternalNexthopGroupMapEntityDel(name);
}

}  // namespace

void SetNexthopGroupActionSm::handleInitialized() {
  traceEntry();
  assertActionOfType(ActionType::setNexthopGroup);
  initializedIs(true);
  if (groupConfig()) handleAction();
}

void SetNexthopGroupActionSm::handleAction() {
  const auto config = groupConfig();
  if (!initialized()) return;
  // Without tap aggregation there is no group to write, but the rules name the action's groups: a change of them must
  // write the rules again, or the class would go on forwarding to the old ones.
  if (!config) return kick();
  VEK_TRACE(8, "{}::{}::{}", *this, __func__, actionType());

  const auto members = actionAs<SetNexthopGroup>();
  const auto group = config->tapAggInternalNexthopGroupMapEntityIs(internalGroupName());
  const auto refs = sharingInfo() ? sharingInfo()->tapAggInternalNexthopGroupRefIs(group->name()) : nullptr;
  const bool equal = group->nexthopGroup().entries() == members->nexthopGroup().entries();
  if (equal && kickedBefore() && (!refs || (refs == sharedRefs() && refs->version() == sharingVersion()))) {
    VEK_TRACE(8, "{}::{} identical to the previous one. Skip.", *this, __func__);
    return;
  }

  if (!equal) {
    rewriteNexthopGroup(*config, group, *members);
    if (refs) refs->versionInc();
  }
  classCommonData()->actionResolutionVersionInc();
  kick();
  if (refs) share(refs);
}

void SetNexthopGroupActionSm::cleanup() {
  const auto config = groupConfig();
  if (!initialized()) return;
  // Without tap aggregation there are no groups to clean up, but the rules still name the group until they are
  // written again: they must be, or the class would go on forwarding to it.
  if (!config) return kick();
  VEK_TRACE(8, "{}::{}::{}", *this, __func__, actionType());

  if (sharingInfo()) {
    maybeCleanupSharedNexthopGroup(config, sharingInfo(), sharedRefs(), classGroupName());
  } else if (!leavesAlone()) {
    deleteNexthopGroup(*config, classGroupName());
  }
  kick();
}

void SetNexthopGroupActionSm::share(const Selto::Ptr<PmapGroupConfigRefInfo>& refs) {
  sharingVersionIs(refs->version());
  if (refs == sharedRefs()) return;

  const Selto::String user = classGroupName();
  maybeCleanupSharedNexthopGroup(groupConfig(), sharingInfo(), sharedRefs(), user);
  sharedRefsIs(refs);
  refs->userInc(user);
  sharingInfo()->tapAggInternalNexthopGroupDedupIs(user, refs);
}

void SetNexthopGroupActionSm::maybeCleanupSharedNexthopGroup(const Selto::Ptr<PmapGroupConfig>& config,
                                                             const Selto::Ptr<PmapGroupConfigSharingInfo>& sharingInfo,
                                                             const Selto::Ptr<PmapGroupConfigRefInfo>& refs,
                                                             const Selto::String& user) {
  if (!refs) return;
  if (refs->userDec(user) == 0) sharingInfo->tapAggInternalNexthopGroupDedupDel(user);
  if (!refs->user().empty()) return;
  sharingInfo->tapAggInternalNexthopGroupRefDel(refs->name());
  deleteNexthopGroup(*config, refs->name());
}

Selto::Ptr<PmapGroupConfigSharingInfo> SetNexthopGroupActionSm::sharingInfo() const {
  return globalCommonData()->tapAggPmapGroupSharingInfo();
}

Selto::String SetNexthopGroupActionSm::internalGroupName() const {
  const auto members = actionAs<SetNexthopGroup>();
  if (!sharingInfo() || members->nexthopGroup().size() != 1) return classGroupName();
  return TapAgg::nexthopGroupName(groupConfig()->policyFeatureType(), *members->nexthopGroup().begin());
}

}  // namespace PolicyMap

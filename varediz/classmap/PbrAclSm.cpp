/*
 * Ties an access list to the nexthop groups its rules match on, and manages the resolution
 * requests for them. Registering records the list in the global data and the group in the list's
 * own set, then reuses the group's request or makes a new one. Unregistering removes both records;
 * a group left without users has its request withdrawn at once or becomes a candidate. Registering
 * again takes a group off the candidates, and the final cleanup withdraws those that remain.
 */
#include "varediz/classmap/PbrAclSm.h"

#include "platform/schema/NexthopGroup.h"
#include "varediz/classmap/Trace.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/NexthopUsers.h"
#include "varediz/types/PolicyMapGlobalData.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

// The register and unregister paths use nexthopGroupConfig() without a null check of their own, so
// they must ask this first.
bool PbrAclSm::managesRequests() const {
  return globalCommonData()->aclHelper()->nexthopReqIdResolutionSupported() && globalCommonData()->nexthopGroupConfig();
}

void PbrAclSm::registerForNexthopGroupUpdates(const Selto::String& group) {
  VEK_TRACE(8, "{}::{}: [ {} ]", *this, __func__, group);
  PolicyMapGlobalData& global = *globalCommonData();
  // Must be read before the set changes below; otherwise each registration would look like a
  // repeated one.
  const bool wasInUse = nexthopGroupsInUseHas(group);
  global.nexthopGroupAclSmCollIs(group)->aclSmIs(this);
  nexthopGroupsInUseIs(group);
  if (!managesRequests()) return;

  const auto config = global.nexthopGroupConfig();
  const bool wasCandidate = global.candidateNhgsForCleanUpDel(group);
  // The count is read after this list has registered, so 1 stands for this list alone. A first
  // user gets a new identifier even if the config already holds the group, while a former
  // candidate keeps the one it had.
  const bool isFirstUser = !wasInUse && !wasCandidate && global.nexthopGroupUsers(group) == 1;
  // An earlier user may be an action that has requested the group by name alone.
  if (!isFirstUser && config->nexthopGroupSetHas(group)) return reuseRequest(group, wasCandidate);

  const auto requestId = Umo::RequestId::generate();
  VEK_TRACE(8, " Generated request Id {} for nexthopGroup {}", requestId, group);
  config->requestGroup(group, requestId);
}

void PbrAclSm::reuseRequest(const Selto::String& group, bool wasCandidate) {
  const auto config = globalCommonData()->nexthopGroupConfig();
  VEK_ASSERT_AS(config->nexthopGroupRequestHas(group),
                "globalCommonData()->nexthopGroupConfig()->nexthopGroupRequestHas( name )", " Config not found for {}",
                group);

  const Umo::RequestId requestId = config->nexthopGroupSet(group).requestId;
  VEK_TRACE(8, " Reused request Id {} for nexthopGroup {}", requestId, group);
  if (wasCandidate) VEK_TRACE(8, " Removing {} from candidateNhgsForCleanUp, reused {}", group, requestId);
}

void PbrAclSm::unRegisterForNexthopGroupUpdates(bool markForCleanup) {
  CLASS_TRACE_ENTRY();
  PolicyMapGlobalData& global = *globalCommonData();
  for (const Selto::String& group : nexthopGroupsInUse()) {
    const auto lists = global.nexthopGroupAclSmColl(group);
    VEK_ASSERT_AS(lists, "nexthopGroupAclSmColl");
    lists->aclSmDel(this);
    if (lists->aclSm().empty()) global.nexthopGroupAclSmCollDel(group);
    // Counted after this list has left, so a group that someone else still uses keeps its request.
    if (!managesRequests() || global.nexthopGroupUsers(group) > 0) continue;

    if (markForCleanup) {
      global.candidateNhgsForCleanUpIs(group);
      VEK_TRACE(7, "Marked Nhg candidate for deletion {}", group);
    } else {
      withdrawNexthopGroupRequest(group);
    }
  }
  // Emptied only now, because the loop above iterates over this set.
  nexthopGroupsInUseDelAll();
}

void PbrAclSm::handleNexthopGroupActionResolution(const Selto::String& group) {
  VEK_TRACE(8, "{}::{}: [ {} ]", *this, __func__, group);
  updateNexthopGroupMatchRules();
}

// The base class's share.

void AclSm::cleanupNexthopGroupAllocations() {
  CLASS_TRACE_ENTRY();
  for (const Selto::String& group : globalCommonData()->candidateNhgsForCleanUp()) withdrawNexthopGroupRequest(group);
  globalCommonData()->candidateNhgsForCleanUpDelAll();
}

void AclSm::withdrawNexthopGroupRequest(const Selto::String& group) {
  globalCommonData()->nexthopGroupConfig()->withdrawGroup(group);
  VEK_TRACE(7, " deleted the nexthopGroupRequest in nexthopGroupConfig {}", group);
}

}  // namespace PolicyMap

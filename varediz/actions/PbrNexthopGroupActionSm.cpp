#include "varediz/actions/PbrNexthopGroupActionSm.h"

#include "platform/schema/ClassMapStatus.h"
#include "platform/schema/NexthopGroup.h"
#include "platform/schema/PolicyActionKinds.h"
#include "varediz/types/NexthopUsers.h"
#include "varediz/types/PolicyMapGlobalData.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

Selto::String groupOf(const SetNexthopGroup& action) {
  return action.nexthopGroup().empty() ? Selto::String() : *action.nexthopGroup().begin();
}

}  // namespace

void PbrNexthopGroupActionSm::doInitActionSm() {
  traceEntry();
  nexthopGroupConfig_ = globalCommonData()->nexthopGroupConfig();
  nexthopGroupStatus_ = globalCommonData()->nexthopGroupStatus();
}

bool PbrNexthopGroupActionSm::fwdActionValueEqual(const Selto::Ptr<const Action>& act) const {
  traceEntry();
  VEK_ASSERT(act);
  VEK_ASSERT_AS(oldAction().as<SetNexthopGroup>() && act.as<SetNexthopGroup>(),
                "oldFwdAct->actionType() == curFwdAct->actionType() && "
                "oldFwdAct->actionType() == PolicyMap::setNexthopGroup()");
  return oldAction()->equalTo(*act);
}

void PbrNexthopGroupActionSm::updateAction(const Selto::Ptr<const Action>& fwdAction) {
  traceEntry();
  const auto groupAction = fwdAction.as<SetNexthopGroup>();
  VEK_ASSERT_AS(groupAction, "fwdAction->actionType() == PolicyMap::setNexthopGroup_");
  myNexthopGroup_ = groupOf(*groupAction);

  const auto actions = globalCommonData()->nexthopGroupActionSmCollIs(myNexthopGroup_);
  actions->actionSmIs(this);
  const size_t refCntAsAction = actions->actionSm().size();
  VEK_ASSERT(refCntAsAction >= 1);
  requestsById() ? requestById() : requestByName(refCntAsAction == 1);

  if (nexthopGroupStatus_->nexthopIndex(myNexthopGroup_) && nexthopGroupConfig_->nexthopGroupRequest(myNexthopGroup_)) {
    VEK_TRACE(7, "NexthopGroup is already resolved");
    handleNexthopIndex();
  }
}

void PbrNexthopGroupActionSm::requestById() {
  const Selto::String& group = myNexthopGroup_;
  if (globalCommonData()->nexthopGroupUsers(group) == 1) {
    const auto requestId = Umo::RequestId::generate();
    requestIdIs(requestId);
    VEK_TRACE(8, " Generated request Id {} for nexthopGroup {}", requestId, group);
    nexthopGroupConfig_->requestGroup(group, requestId);
    return;
  }

  VEK_ASSERT_AS(nexthopGroupConfig_->nexthopGroupSetHas(group),
                "nexthopGroupConfig()->nexthopGroupSetHas( nexthopGroup )", " ReqId not found for {}", group);
  VEK_ASSERT_AS(nexthopGroupConfig_->nexthopGroupRequestHas(group),
                "nexthopGroupConfig()->nexthopGroupRequestHas( nexthopGroup )", " Config not found for {}", group);
  const Umo::RequestId requestId = nexthopGroupConfig_->nexthopGroupSet(group).requestId;
  requestIdIs(requestId);
  VEK_TRACE(8, " Reused request Id {} for nexthopGroup {}", requestId, group);
}

void PbrNexthopGroupActionSm::requestByName(bool isFirstAction) {
  if (isFirstAction) return nexthopGroupConfig_->nexthopGroupRequestIs(myNexthopGroup_, true);
  VEK_ASSERT_AS(nexthopGroupConfig_->nexthopGroupRequest(myNexthopGroup_),
                "nexthopGroupConfig()->nexthopGroupRequest( nexthopGroup )");
}

void PbrNexthopGroupActionSm::cleanupAction() {
  VEK_TRACE(8, "{}::{}", *this, __PRETTY_FUNCTION__);
  if (!oldAction()) {
    VEK_TRACE(7, "No action, returning");
    return;
  }
  const auto groupAction = oldAction().as<SetNexthopGroup>();
  VEK_ASSERT_AS(groupAction, "pbrAction->actionType() == PolicyMap::setNexthopGroup_");

  // What the group keeps depends on who is left, not on whether this machine was still among them: a group that no
  // action uses loses its collection and, as far as actions go, its request.
  PolicyMapGlobalData& global = *globalCommonData();
  const Selto::String group = groupOf(*groupAction);
  const auto actions = global.nexthopGroupActionSmColl(group);
  if (actions) actions->actionSmDel(this);
  const bool actionUsersLeft = actions && !actions->actionSm().empty();
  if (!actionUsersLeft) global.nexthopGroupActionSmCollDel(group);
  if (!helperFollowsRequestIds()) {
    if (!actionUsersLeft) {
      nexthopGroupConfig_->nexthopGroupRequestDel(group);
      VEK_TRACE(7, "deleted the nexthopGroupRequest in nexthopGroupConfig {}", group);
    }
  } else if (global.nexthopGroupUsers(group) == 0) {
    nexthopGroupConfig_->withdrawGroup(group);
    VEK_TRACE(7, "deleted the nexthopGroupSet in nexthopGroupConfig {}", group);
  }
  myNexthopGroup_ = {};
}

Umo::NexthopIndex PbrNexthopGroupActionSm::handleActionResolution() {
  traceEntry();
  return handleNexthopIndex();
}

Umo::NexthopIndex PbrNexthopGroupActionSm::handleNexthopIndex() {
  traceEntry();
  const Umo::NexthopIndex index = nexthopGroupStatus_->nexthopIndex(myNexthopGroup_);
  if (index) VEK_TRACE(7, "publishing Pbr nexthopGroup action: nexthopIndex {}", index);
  publishResolution(index);
  return index;
}

void PbrNexthopGroupActionSm::describeTarget(PbrClassMapVrfStatus& status, bool resolved) const {
  status.nexthopGroupIs(resolved ? myNexthopGroup_ : Selto::String());
}

}  // namespace PolicyMap

// Port-channel membership. A member gives up its own policies, and carries those of its port-channel.

#include <set>

#include "platform/schema/Interface.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/servicepolicy/FallbackReviews.h"
#include "varediz/servicepolicy/ServicePolicySm.h"
#include "varediz/servicepolicy/Trace.h"
#include "varediz/types/CollectorInputs.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapGlobalData.h"

VEK_TRACE_FACILITY("PolicyMapServicePolicySm");

namespace PolicyMap {

using Ovnet::IntfId;

namespace {

enum class Membership { joins, leaves };

/// For a helper that expands port-channels: adds the member to, or takes it out of, every policy that is bound to the
/// port-channel or to a subinterface of it.
void updateMemberInPolicies(ServicePolicySm& owner, IntfId member, IntfId lag, Membership change) {
  const bool joins = change == Membership::joins;
  for (const IntfId logical : getActiveIntf(lag, owner.commonData())) {
    for (const auto attachType : {AttachType::attachTypePrimary, AttachType::attachTypeFallback}) {
      const auto sm = owner.policyMapSmNamed(owner.policyIntf(logical, attachType).policyName);
      if (!sm) continue;
      const bool primary = attachType == AttachType::attachTypePrimary;
      if (primary && joins) {
        VEK_TRACE(2, "Handling addition of {} to {} - {}", member, logical, sm->name());
      } else if (primary) {
        VEK_TRACE(2, "Handling removal of {} from {} - {}", member, logical, sm->name());
      }
      // The member's handling moves the other members' bindings too, where the interface has moved since they were
      // made.
      const bool moves = sm->movedToAnotherVrf(logical);
      sm->processSingleActiveIntf(member, logical, joins ? sm->policyActive()->activeIntf(logical) : MatchTypes(),
                                  true);
      if (primary && (moves || joins)) owner.primaryBoundAMember(member, logical, moves);
    }
  }
}

/// A subinterface that was configured while its parent kept it from being bound is not listed under the parent, so it
/// must be found in the configuration.
void handleUnlistedSubIntfs(ServicePolicySm& owner, IntfId parent) {
  const auto listed = owner.commonData()->activeIntf(parent);
  std::set<IntfId> unlisted;
  const auto collect = [&](const auto& configured) {
    for (const auto& [intf, policy] : configured.from(parent.withSubNumber(1))) {
      if (Ovnet::SubIntfId::parentIntfId(intf) != parent) return;
      if (!listed || !listed->intfHas(intf)) unlisted.insert(intf);
    }
  };
  collect(owner.intfConfig()->intfV2());
  collect(owner.intfConfig()->intfFallback());
  for (const IntfId intf : unlisted) owner.handleIntfAndIntfFallback(intf, false);
}

void leaveLag(ServicePolicySm& owner, IntfId member, IntfId lag, bool joinsAnother) {
  const auto global = owner.commonData();
  const bool expand = global->aclHelper()->expandPortChannels();
  const auto members = global->lagIntf(lag);
  if (members) members->intfDel(member);
  if (expand) updateMemberInPolicies(owner, member, lag, Membership::leaves);
  if (members && !members->intf().empty()) return;

  global->lagIntfDel(lag);
  // A subinterface that stayed active without a member would see no change when the next one comes.
  const auto affected = expand && joinsAnother ? getActiveIntf(lag, global) : std::vector{lag};
  for (const IntfId intf : std::set(affected.begin(), affected.end())) owner.handleIntfAndIntfFallback(intf, false);
}

void joinLag(ServicePolicySm& owner, IntfId member, IntfId lag, IntfId oldLag) {
  VEK_TRACE(2, "Handling addition of {} to {}", member, lag);
  const auto global = owner.commonData();
  global->intfLagIs(member, lag);
  const auto members = global->lagIntfIs(lag);
  members->intfIs(member, true);

  if (!oldLag) {
    for (const IntfId intf : getActiveIntf(member, global)) {
      VEK_TRACE(2, "Handling removal of {} from {} as the interface is now part of {}", intf, oldLag, lag);
      owner.handleIntfAndIntfFallback(intf, false);
    }
  }
  if (members->intf().size() == 1) {
    for (const IntfId intf : getActiveIntf(lag, global)) {
      VEK_TRACE(2, "Handling addition of {}", intf);
      owner.handleIntfAndIntfFallback(intf, false);
    }
    handleUnlistedSubIntfs(owner, lag);
  } else if (global->aclHelper()->expandPortChannels()) {
    updateMemberInPolicies(owner, member, lag, Membership::joins);
  }
}

void standAlone(ServicePolicySm& owner, IntfId member, IntfId oldLag) {
  VEK_TRACE(2, "Removing intfLag mapping for {}", member);
  owner.commonData()->intfLagDel(member);
  for (const IntfId parent : {oldLag, member}) {
    for (const IntfId intf : getActiveIntf(parent, owner.commonData())) owner.handleIntfAndIntfFallback(intf, false);
  }
  handleUnlistedSubIntfs(owner, member);
}

}  // namespace

void ServicePolicySm::primaryBoundAMember(IntfId member, IntfId intf, bool moved) {
  reviews_->primaryBoundAMember(member, intf, moved);
}

void ServicePolicySm::handleIntfLag(IntfId intf, const Selto::Ptr<const Interface::EthLagIntfConfig>& lag) {
  SERVICE_TRACE(8, ": {}", intf);
  if (!initialized()) return;
  const auto global = commonData();
  // Evaluating a member's bindings comes back here, so the flag is restored and not just cleared.
  const bool wasChanging = global->lagChanging();
  global->lagChangingIs(true);

  const IntfId newLag = intfExists(intf) && lag ? lag->intfId() : IntfId();
  const IntfId oldLag = global->intfLag(intf);
  if (newLag != oldLag) {
    if (oldLag) leaveLag(*this, intf, oldLag, static_cast<bool>(newLag));
    newLag ? joinLag(*this, intf, newLag, oldLag) : standAlone(*this, intf, oldLag);
  }

  global->lagChangingIs(wasChanging);
  VEK_TRACE(8, "{}Exiting {}: {}", fmt::ptr(this), __func__, intf);
}

std::vector<IntfId> getActiveIntf(IntfId intf, const Selto::Ptr<const PolicyMapGlobalData>& globalData) {
  std::vector<IntfId> intfs{intf};
  if (const auto listed = globalData->activeIntf(intf)) {
    for (const IntfId bound : listed->intf().keys()) intfs.push_back(bound);
  }
  return intfs;
}

}  // namespace PolicyMap

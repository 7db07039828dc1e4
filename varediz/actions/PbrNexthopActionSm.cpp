#include "varediz/actions/PbrNexthopActionSm.h"

#include "platform/runtime/NumAllocator.h"
#include "platform/schema/ClassMapStatus.h"
#include "platform/schema/HwFec.h"
#include "platform/schema/NexthopDiscovery.h"
#include "platform/schema/NexthopResolution.h"
#include "platform/schema/PolicyActionKinds.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/NexthopUsers.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/SharedEntry.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

using Krelt::Fib::FecId;
using NexthopDiscovery::anyVrf;
using Ovnet::IntfId;

IntfId intfOf(const Selto::Ptr<const Action>& action) {
  const auto nexthopAction = action.as<NexthopAction>();
  return nexthopAction ? nexthopAction->intfId() : IntfId();
}

Umo::NexthopSet::Flags flagsOf(const NexthopAction& action) {
  return static_cast<Umo::NexthopSet::Flags>(action.flag0() | action.flag1() << 1 | action.flag2() << 2);
}

/// Where the action's addresses are resolved.
L3::VrfName vrfOf(const NexthopAction& action, const L3::VrfName& ingressVrfName) {
  return action.vrfName().empty() ? ingressVrfName : action.vrfName();
}

void assertCanResolveIntfs(const PolicyMapGlobalData& global) {
  VEK_ASSERT_MSG(global.nexthopDiscoveryRequest() && global.nexthopDiscoveryResponse(),
                 "nexthopDiscoveryRequest/Response must be included in optional args to perform nexthop discovery");
  VEK_ASSERT_MSG(global.hwFecIdReq() && global.hwFecIdResp(), "Interface nexthops need hwFecIdReq and hwFecIdResp");
  VEK_ASSERT_MSG(global.nexthopIntfActionData()->fecIdAllocator(), "Interface nexthops need a fecIdAllocator");
}

/// Rather than fail, it cuts a hold-down short.
std::optional<FecId> allocateFecId(Kesh::NumAllocator& allocator) {
  if (allocator.status()->exhausted() && !allocator.holdDownPool().isEmpty()) {
    allocator.freeNumberInHoldDownPool(allocator.holdDownPool().getEarliest());
  }
  const auto number = allocator.getNumber();
  if (!number) return std::nullopt;
  return FecId::fecIdForAdjType(Krelt::Fib::AdjType::intfNexthop, *number);
}

}  // namespace

// Following the configured action.

void PbrNexthopActionSm::doInitActionSm() {
  traceEntry();
  nexthopConfig_ = globalCommonData()->nexthopConfig();
  nexthopStatus_ = globalCommonData()->nexthopStatus();
}

bool PbrNexthopActionSm::fwdActionValueEqual(const Selto::Ptr<const Action>& nextAction) const {
  traceEntry();
  const auto prev = oldAction().as<NexthopAction>();
  const auto next = nextAction.as<NexthopAction>();
  if (!prev || !next) return !prev && !next;
  return prev->equalTo(*next) && (!next->intfId() || holdsDiscoveredNexthop(*next));
}

void PbrNexthopActionSm::updateAction(const Selto::Ptr<const Action>& fwdAction) {
  traceEntry();
  const auto nexthopAction = fwdAction.as<NexthopAction>();
  VEK_ASSERT_AS(nexthopAction, "fwdAction->actionType() == PolicyMap::setNexthop_");
  const IntfId intf = nexthopAction->intfId();

  auto set = nexthopSetFor(*nexthopAction);
  if (!set) {
    POLICY_TRACE_AND_RECORD(7, "Waiting for nexthop to be resolved for {}", intf);
    return doSetPbrActionForUnresolvedNexthop(ForwardingActionUpdateReason::ResolutionChange);
  }
  holdNexthopSet(*std::move(set), /*isForAddresses=*/!intf);

  if (isNexthopIndexResolved()) {
    VEK_TRACE(6, "Nexthop is already resolved");
    handleNexthopIndex();
    return;
  }
  if (!intf) requestNexthopSet();
  if (myNexthopSet_.nexthop.empty()) handleNexthopIndex();
}

void PbrNexthopActionSm::cleanupAction() {
  VEK_TRACE(8, "{}::{}", *this, __PRETTY_FUNCTION__);
  if (!oldAction()) {
    VEK_TRACE(7, "No action, returning");
    return;
  }
  if (const IntfId formerIntf = intfOf(oldAction()); formerIntf != nexthopIntf()) leaveIntf(formerIntf);
  if (hasNexthopRequest_) releaseNexthopSet();
}

// Nexthop sets.

/// Nothing while the action's interface waits for discovery, or for a FEC identifier.
std::optional<Umo::NexthopSet> PbrNexthopActionSm::nexthopSetFor(const NexthopAction& action) {
  Umo::NexthopSet set{.flags = flagsOf(action), .vrfName = vrfOf(action, ingressVrfName())};
  for (const auto& address : action.nexthop()) {
    VEK_TRACE(7, "iter: {}", address);
    set.nexthop.insert(address);
  }
  const IntfId intf = action.intfId();
  if (!intf) return set;

  VEK_ASSERT_AS(set.nexthop.empty(), "fwdAction->nexthops() == 0");
  if (!joinIntf(intf)) return std::nullopt;
  const auto discovered = globalCommonData()->nexthopDiscoveryResponse()->discovered(anyVrf, intf);
  if (!discovered) return std::nullopt;

  if (discovered->nexthop.size() == 1) {
    set.nexthop = discovered->nexthop;
    set.vrfName = discovered->vrfName.value_or(set.vrfName);
    POLICY_TRACE_AND_RECORD(7, "Using nexthop {} on VRF {} for {}", *set.nexthop.begin(), set.vrfName, intf);
  } else {
    POLICY_TRACE_AND_RECORD(7, "No single IP available for {}", intf);
  }
  return set;
}

void PbrNexthopActionSm::holdNexthopSet(Umo::NexthopSet set, bool isForAddresses) {
  VEK_TRACE(7, "vrfName for nh resolution is: {}", set.vrfName);
  if (requestsById()) {
    set.requestType = Umo::NexthopRequestType::byRequestId;
    set.requestId = Umo::RequestId::generate();
    requestIdIs(set.requestId);
    VEK_TRACE(8, " Generated request Id {} for nexthop", set.requestId);
  }

  const Umo::NexthopRequestId nexthopRequestId = globalCommonData()->allocateRequestIdForNexthopSet(set);
  myNexthopSet_ = std::move(set);
  hasNexthopRequest_ = true;
  if (isForAddresses) globalCommonData()->nexthopActionSmCollIs(myNexthopSet_)->actionSmIs(this);
  VEK_TRACE(7, "nexthopRequestId: {} vrf: {}", nexthopRequestId, actionVrfName());
}

void PbrNexthopActionSm::requestNexthopSet() {
  VEK_ASSERT_AS(globalCommonData()->pbrNexthopSetRefCountHas(myNexthopSet_),
                "globalCommonData()->pbrNexthopSetRefCountHas( nexthopSet )");
  // That others hold the set says nothing: an interface nexthop holds one without requesting it.
  if (nexthopConfig_->nexthopRequestHas(myNexthopSet_)) return;
  VEK_TRACE(6, "requesting the nexthop resolution");
  nexthopConfig_->nexthopRequestIs(myNexthopSet_);
}

void PbrNexthopActionSm::releaseNexthopSet() {
  PolicyMapGlobalData& global = *globalCommonData();
  const Umo::NexthopSet set = std::exchange(myNexthopSet_, {});
  hasNexthopRequest_ = false;

  global.deAllocateRequestIdForNexthopSet(set);
  if (!global.pbrNexthopSetRefCountHas(set)) {
    VEK_TRACE(7, "deleting the nexthopRequest in nexthopConfig");
    nexthopConfig_->nexthopRequestDel(set);
  }
  if (const auto status = classCommonData()->pbrVrfStatus(ingressVrfName())) status->resolvedNexthopInfoIs({});

  const auto users = global.nexthopActionSmColl(set);
  if (users && users->actionSmDel(this) && users->actionSm().empty()) global.nexthopActionSmCollDel(set);
}

// Interfaces.

/// Fails if the interface needs a FEC identifier and none is left.
bool PbrNexthopActionSm::joinIntf(IntfId intf) {
  PolicyMapGlobalData& global = *globalCommonData();
  assertCanResolveIntfs(global);
  const auto intfs = global.nexthopIntfActionData();
  if (!intfs->actionSmCollHas(intf)) {
    POLICY_TRACE_AND_RECORD(7, "Creating new request for {}", intf);
    const auto fecId = allocateFecId(*intfs->fecIdAllocator());
    if (!fecId) return false;
    intfs->actionSmCollIs(intf)->fecIdIs(*fecId);
    global.nexthopDiscoveryRequest()->requestIs(anyVrf)->intfIdIs(intf);
  }
  intfs->actionSmColl(intf)->actionSmIs(this);
  return true;
}

void PbrNexthopActionSm::leaveIntf(IntfId intf) {
  PolicyMapGlobalData& global = *globalCommonData();
  const auto intfs = global.nexthopIntfActionData();
  const auto users = intfs->actionSmColl(intf);
  if (!users || !users->actionSmDel(this) || !users->actionSm().empty()) return;

  intfs->actionSmCollDel(intf);
  if (const auto request = global.nexthopDiscoveryRequest()->request(anyVrf)) request->intfIdDel(intf);
  const FecId fecId = users->fecId();
  global.hwFecIdReq()->fecGenDel(fecId);
  global.hwFecIdReq()->hwFecIdRequestDel(fecId);
  if (const auto allocator = intfs->fecIdAllocator()) allocator->releaseNumber(static_cast<uint32_t>(fecId.value));
}

/// Whether `myNexthopSet` has the one address that discovery gives for the interface, or both have none.
bool PbrNexthopActionSm::holdsDiscoveredNexthop(const NexthopAction& action) const {
  VEK_ASSERT_AS(myNexthopSet_.nexthop.size() <= 1, "nexthopSet.nexthops() == 1");
  const auto discovered = globalCommonData()->nexthopDiscoveryResponse()->discovered(anyVrf, action.intfId());
  if (!discovered || discovered->nexthop.size() != 1) return myNexthopSet_.nexthop.empty();
  return myNexthopSet_.nexthop == discovered->nexthop &&
         myNexthopSet_.vrfName == discovered->vrfName.value_or(vrfOf(action, ingressVrfName()));
}

// Answers.

/// False unless the action names an interface.
IntfId PbrNexthopActionSm::nexthopIntf() const { return intfOf(action()); }

/// That of the action's interface, once the interface has one.
std::optional<FecId> PbrNexthopActionSm::intfFecId() const {
  const auto users = globalCommonData()->nexthopIntfActionData()->actionSmColl(nexthopIntf());
  return users ? std::optional(users->fecId()) : std::nullopt;
}

/// The answer for the FEC of the action's interface, if it is both requested and answered. A torn entry in either table
/// counts as absent: the action waits for the next answer rather than forward on half of one.
std::optional<Umo::FecToHwFecId> PbrNexthopActionSm::answeredFec() const {
  const PolicyMapGlobalData& global = *globalCommonData();
  const auto fecId = intfFecId();
  if (!fecId || !sharedEntry(global.hwFecIdReq()->hwFecIdRequest(), *fecId)) return std::nullopt;
  return sharedEntry(global.hwFecIdResp()->fecToHwFecId(), *fecId);
}

bool PbrNexthopActionSm::isNexthopIndexResolved() const {
  if (nexthopIntf()) return answeredFec().has_value();
  return nexthopStatus_->nexthopIndexAndL2AdjKeyHas(myNexthopSet_) && nexthopConfig_->nexthopRequestHas(myNexthopSet_);
}

Umo::NexthopIndex PbrNexthopActionSm::resolvedIndex() const {
  if (!nexthopIntf()) {
    const auto entry = nexthopStatus_->nexthopIndexAndL2AdjKey(myNexthopSet_);
    return entry ? entry->nexthopIndex() : Umo::NexthopIndex();
  }
  const auto answer = answeredFec();
  if (!answer) return {};
  // Any answer counts as resolved, so one that would read as the invalid index becomes 0.
  return answer->hwFecId ? answer->hwFecId : Umo::NexthopIndex{0};
}

/// Of a resolved target. A FEC whose entry is torn gives no via.
Umo::ResolvedNexthopInfo PbrNexthopActionSm::resolvedInfo() const {
  Umo::ResolvedNexthopInfo info{myNexthopSet_};
  if (nexthopIntf()) {
    const auto fecId = intfFecId();
    const auto vias = fecId ? sharedEntry(globalCommonData()->hwFecIdReq()->fecGen(), *fecId).valueOrDefault().via
                            : std::vector<Umo::NexthopVia>();
    if (!vias.empty()) info.viasActive.insert({vias.front().hop, vias.front().intfId, Umo::noMplsLabel});
  } else if (const auto entry = nexthopStatus_->nexthopIndexAndL2AdjKey(myNexthopSet_)) {
    for (const auto& via : entry->viasActive()) info.viasActive.insert(via);
  }
  return info;
}

Umo::NexthopIndex PbrNexthopActionSm::handleActionResolution() {
  traceEntry();
  return handleNexthopIndex();
}

Umo::NexthopIndex PbrNexthopActionSm::handleNexthopIndex() {
  VEK_TRACE(8, "{}::{} nexthopSet: {}", *this, __func__, myNexthopSet_);
  VEK_ASSERT_AS(classCommonData()->classMapStatus().as<PbrClassMapStatus>(), "classMapStatus");
  const Umo::NexthopIndex index = resolvedIndex();
  if (index) VEK_TRACE(7, "publishing Pbr nexthop action. nexthopIndex {}", index);
  publishResolution(index);
  return index;
}

bool PbrNexthopActionSm::requestIdFollowed() const { return !nexthopIntf() && PbrFwdActionSmBase::requestIdFollowed(); }

void PbrNexthopActionSm::describeTarget(PbrClassMapVrfStatus& status, bool resolved) const {
  status.resolvedNexthopInfoIs(resolved ? resolvedInfo() : Umo::ResolvedNexthopInfo());
}

}  // namespace PolicyMap

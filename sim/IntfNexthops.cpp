#include "sim/IntfNexthops.h"

#include "platform/runtime/NumAllocator.h"
// snippet: discovery
#include "platform/schema/HwFec.h"
#include "platform/schema/NexthopDiscovery.h"
#include "varediz/actions/PbrFwdActionSmBase.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/NexthopUsers.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/SharedEntry.h"
// snippet end

namespace Sim {
namespace {

// snippet: discovery
using namespace PolicyMap;
// snippet end

constexpr Selto::Duration fecIdHoldDownTime = 30;

// snippet: discovery
/// Returns the hardware FEC, if it is there already. A torn answer is told to its table, and reads as none.
Umo::NexthopIndex requestFec(PolicyMapGlobalData& global, Ovnet::IntfId intf, Krelt::Fib::FecId fecId) {
  const auto requests = global.hwFecIdReq();
  const auto found = global.nexthopDiscoveryResponse()->discovered(NexthopDiscovery::anyVrf, intf);
  if (!found || found->nexthop.size() != 1) {
    requests->fecGenDel(fecId);
    requests->hwFecIdRequestDel(fecId);
    return {};
  }
  requests->fecGenIs({fecId, {{*found->nexthop.begin(), intf}}});
  requests->hwFecIdRequestIs({fecId});
  return sharedEntry(global.hwFecIdResp()->fecToHwFecId(), fecId).valueOrDefault().hwFecId;
}

bool hasPublished(const PbrFwdActionSmBase& actionSm, Umo::NexthopIndex index) {
  const auto& classData = actionSm.classCommonData();
  const L3::VrfName& vrf = actionSm.ingressVrfName();
  return classData->pbrAction(vrf)->value().nexthopIndex == index &&
         classData->currentFwdActionResolvedHas(vrf) == static_cast<bool>(index);
}
// snippet end

}  // namespace

void installFecIdAllocator(PolicyMapGlobalData& global) {
  global.nexthopIntfActionData()->fecIdAllocatorIs(
      Selto::make<Kesh::NumAllocatorConfig>(1, NexthopIntfActionData::fecIdMax, fecIdHoldDownTime),
      Selto::make<Kesh::NumAllocatorStatus>(), Selto::make<Vek::Clock>());
}

// snippet: discovery
/// Whenever discovery answers or a hardware FEC changes.
void followIntfNexthops(PolicyMapGlobalData& global) {
  for (const auto& [intf, users] : global.nexthopIntfActionData()->actionSmColl()) {
    const Umo::NexthopIndex hwFecId = requestFec(global, intf, users->fecId());
    for (const auto& actionSm : users->actionSm()) {
      actionSm->handleAction();
      if (!hasPublished(*actionSm, hwFecId)) actionSm->handleActionResolution();
    }
  }
}
// snippet end

}  // namespace Sim

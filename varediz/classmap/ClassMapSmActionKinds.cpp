/*
 * Decides whether an action key may have a state machine, and builds the kind of machine that the
 * key's action type calls for. createActionSm first asks prepareForActionSm, which looks for the
 * inputs that the type needs in the global data and, for forwarding actions, also resets what the
 * class data holds for the ingress VRF. A refusal comes back as null. Otherwise the machine gets
 * the global, policy and class data, the action and the key, plus any inputs peculiar to its kind.
 * Storing and initializing it is left to the caller.
 */
#include "platform/schema/HwFec.h"
#include "varediz/actions/ActionSetSm.h"
#include "varediz/actions/CountActionSm.h"
#include "varediz/actions/MirrorActionSm.h"
#include "varediz/actions/PacketEditingActionSm.h"
#include "varediz/actions/PbrNexthopActionSm.h"
#include "varediz/actions/PbrNexthopGroupActionSm.h"
#include "varediz/actions/PbrTtlActionSm.h"
#include "varediz/actions/PolicerActionSm.h"
#include "varediz/actions/RedirectTunnelActionSm.h"
#include "varediz/actions/RedirectVxlanActionSm.h"
#include "varediz/actions/SamplingActionSm.h"
#include "varediz/actions/SetAggGroupActionSm.h"
#include "varediz/actions/SetNexthopGroupActionSm.h"
#include "varediz/classmap/ClassMapSm.h"
#include "varediz/classmap/Trace.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/RedirectVxlanHwFecColl.h"
#include "varediz/types/Toggles.h"

// The kind of state machine that each type of action gets, and what must be in place for it.

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

bool canResolveNexthops(const PolicyMapGlobalData& global) {
  // One of the two without the other counts as missing.
  if (global.nexthopConfig() && global.nexthopStatus()) return true;
  VEK_TRACE(8,
            "Skip creating pbrNexthopActionSm because nexthopConfig and nexthopStatus are nullptr in globalCommonData");
  return false;
}

bool canResolveNexthopGroups(const PolicyMapGlobalData& global) {
  if (global.nexthopGroupConfig() && global.nexthopGroupStatus()) return true;
  VEK_TRACE(8,
            "Skip creating pbrNexthopGroupActionSm because nexthopGroupConfig and nexthopGroupStatus are nullptr in "
            "globalCommonData");
  return false;
}

bool canRedirectToTunnel(const PolicyMapGlobalData& global) {
  // With the toggle off the answer is no, without a trace. With it on, either the four tables
  // together or the GRE tunnel status alone is enough: three tables and no GRE status are refused,
  // while no tables and a GRE status are accepted.
  if (!Vek::getToggleState(Toggles::policyBasedVpn)) return false;
  const bool hasTables =
      global.hwFecIdReq() && global.hwFecIdResp() && global.tunnelIntfRuleTable() && global.tunnelIntfEncapIdTable();
  if (hasTables || global.greTunnelStatus()) return true;
  POLICY_TRACE_AND_RECORD(5,
                          "Skip creating redirectTunnelActionSm when either hwFecIdReq or hwFecIdResp is nullptr and "
                          "greTunnelStatus is also nullptr in globalCommonData");
  return false;
}

bool canMirror(const PolicyMapGlobalData& global) {
  if (global.mirrorChangeNotificationRegistry()) return true;
  VEK_TRACE(8,
            "Skip creating mirrorActionSm when mirrorChangeNotificationRegistry(mirroringHwConfig) is nullptr in "
            "globalCommonData");
  return false;
}

bool canRedirectToVxlan(const PolicyMapGlobalData& global) {
  if (global.vxlanHwFecReq() && global.vxlanHwFecResp()) return true;
  POLICY_TRACE_AND_RECORD(
      5, "Skip creating redirectVxlanActionSm when vxlanHwFecReq or vxlanHwFecResp is nullptr in globalCommonData");
  return false;
}

// An empty tag that carries a machine type as an ordinary argument, so that the create lambda in
// createActionSm can deduce Kind from it.
template <class Kind>
constexpr std::type_identity<Kind> kind;

// For these types the configured action wins over the one recorded in the class data. The other
// types get the recorded one.
bool followsConfiguredAction(ActionType type) {
  return type == ActionType::setTtl || type == ActionType::sflow || type == ActionType::flowTracking;
}

}  // namespace

/// Says whether the key can have a machine. A forwarding action starts as no action, even if it cannot.
bool ClassMapSm::prepareForActionSm(const ActionSmKey& key) {
  const PolicyMapGlobalData& global = *globalCommonData();
  // Touches one ingress VRF, so the forwarding actions of the class in other VRFs stay as they
  // are.
  const auto resetPbrAction = [&] {
    classCommonData()->pbrActionIs(key.ingressVrfName, classCommonData()->pbrNoAction());
  };

  switch (key.actionType) {
    case ActionType::setTtl:
      // The test looks at configured and default actions, not at machines, so it does not matter
      // whether handleAction reaches the TTL or the nexthop type first.
      return hasAction(ActionType::setNexthop) || hasAction(ActionType::setNexthopGroup);
    case ActionType::setNexthop:
      resetPbrAction();
      // A machine of the same ingress VRF but another action VRF has a different key, so a caller
      // that looks up the exact key does not find it. Removing it here keeps it from following the
      // action beside the new machine.
      for (const auto& former : actionSmsOf(key.actionType, key.ingressVrfName)) {
        if (!former->action()) continue;
        VEK_TRACE(8, " Deleting actionSm for {} ing vrf{}", former->actionType(), key.ingressVrfName);
        removeActionSm(former);
      }
      return canResolveNexthops(global);
    case ActionType::setNexthopGroup:
      // Without this support createActionSm picks SetNexthopGroupActionSm, which is not handed the
      // timer wheel. The nexthop group tables are then not required, and the recorded forwarding
      // action is left alone.
      if (!global.aclHelper()->nexthopReqIdResolutionSupported()) return true;
      resetPbrAction();
      return canResolveNexthopGroups(global);
    case ActionType::redirectTunnel:
      return canRedirectToTunnel(global);
    case ActionType::mirror:
      return canMirror(global);
    case ActionType::redirectVxlan:
      return canRedirectToVxlan(global);
    default:
      return true;
  }
}

Selto::Ptr<ActionSm> ClassMapSm::createActionSm(const ActionSmKey& key) {
  CLASS_TRACE_ENTRY_WITH(key);
  // Nothing remembers a refusal, so the next handleAction tries again and succeeds once the inputs
  // are there.
  if (!prepareForActionSm(key)) return nullptr;

  const PolicyMapGlobalData& global = *globalCommonData();
  const ActionType type = key.actionType;
  // Most types depend on the class data here, which is why handleAction records an action before
  // it has machines made.
  const auto action = followsConfiguredAction(type) ? configuredOrCurrentAction(type) : classCommonData()->action(type);
  // The five shared arguments come first, then those of the kind. For setNexthop the timer wheel
  // is thus the sixth.
  const auto create = [&]<class Kind>(std::type_identity<Kind>, const auto&... furtherArguments) {
    return Vek::makeActive<Kind>(globalCommonData(), policyCommonData(), classCommonData(), action, key,
                                 furtherArguments...);
  };

  switch (type) {
    case ActionType::count:
      return create(kind<CountActionSm>);
    case ActionType::police:
      return create(kind<PolicerActionSm>);
    case ActionType::mirror:
      return create(kind<MirrorActionSm>);
    case ActionType::sflow:
      return create(kind<SflowActionSm>);
    case ActionType::flowTracking:
      return create(kind<FlowTrackingActionSm>);
    case ActionType::setMacAddress:
      return create(kind<SetMacAddressActionSm>);
    case ActionType::setIdentityTag:
      return create(kind<SetIdentityTagActionSm>);
    case ActionType::setAggregationGroup:
      return create(kind<SetAggGroupActionSm>);
    case ActionType::actionSet:
      return create(kind<ActionSetSm>);
    case ActionType::setTtl:
      return create(kind<PbrTtlActionSm>);
    case ActionType::setNexthop:
      return create(kind<PbrNexthopActionSm>, global.timerWheel());
    case ActionType::setNexthopGroup:
      // Must agree with the test in prepareForActionSm, or a PbrNexthopGroupActionSm could be
      // built although its tables were not checked.
      if (!global.aclHelper()->nexthopReqIdResolutionSupported()) return create(kind<SetNexthopGroupActionSm>);
      return create(kind<PbrNexthopGroupActionSm>, global.timerWheel());
    case ActionType::redirectTunnel:
      // Any of these four can be null when the GRE tunnel status alone let the key through.
      return create(kind<RedirectTunnelActionSm>, global.hwFecIdReq(), global.hwFecIdResp(),
                    global.tunnelIntfRuleTable(), global.tunnelIntfEncapIdTable());
    case ActionType::redirectVxlan:
      return create(kind<RedirectVxlanActionSm>, global.vxlanHwFecReq(), global.vxlanHwFecResp());
    default:
      return create(kind<ActionSm>);
  }
}

}  // namespace PolicyMap

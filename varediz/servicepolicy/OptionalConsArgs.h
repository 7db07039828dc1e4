#pragma once

#include <optional>

#include "platform/runtime/Node.h"
#include "platform/runtime/Value.h"
#include "platform/schema/Forward.h"
#include "varediz/types/Enums.h"

namespace PolicyMap {

class RedirectVxlanHwFecRequestColl;
class RedirectVxlanHwFecResponseColl;
class SupportedActions;
class VrfApplicationInfo;

/// The inputs of a service-policy state machine that only some platforms have. Leave out what you lack.
///
/// Start-up does not hand the FEC, tunnel, VXLAN and discovery tables on to the global data. A platform that has them
/// passes them here, and also sets them in its `createCommonData`.
struct OptionalConsArgs {
  Selto::Ptr<Sflow::InterfaceCollector> sflowIntfCollector{};
  Selto::Ptr<const Classification::UdfConfig> udfConfig{};
  Selto::Ptr<Umo::FecIdToHwFecIdRequest> hwFecIdReq{};
  Selto::Ptr<const Umo::FecIdToHwFecIdResponse> hwFecIdResp{};
  Selto::Ptr<const Classification::AppRecognitionConfig> appRecConfig{};
  Selto::Ptr<PolicyVpn::TunnelIntfRuleTable> tunnelIntfRuleTable{};
  Selto::Ptr<const PolicyVpn::TunnelIntfEncapIdTable> tunnelIntfEncapIdTable{};
  Selto::Ptr<RedirectVxlanHwFecRequestColl> vxlanHwFecReq{};
  Selto::Ptr<RedirectVxlanHwFecResponseColl> vxlanHwFecResp{};
  Selto::Ptr<const SupportedActions> supportedActions{};
  bool ttlRangeOperSupported = false;
  bool supportTwoColorCounterRate = false;
  Selto::Ptr<PolicyMapPublic::Status> publicStatus{};
  Selto::Ptr<const VrfConfig> vrfConfig{};
  Selto::Ptr<const VrfApplicationInfo> vrfApplicationInfo{};
  bool groupPolicerSupported = false;
  /// Whether each request keeps the configuration that its interfaces had when it was queued.
  bool stashPerRequestSupported = false;
  Selto::Ptr<Umo::UmoTunnelConfig> tunnelConfig{};
  Selto::Ptr<const Umo::UmoTunnelStatus> tunnelStatus{};
  Selto::Ptr<Umo::UmoTunnelConfig> greTunnelConfig{};
  Selto::Ptr<const Umo::UmoTunnelStatus> greTunnelStatus{};
  Selto::Ptr<NexthopDiscovery::AllNexthopDiscoveryRequest> nexthopDiscoveryRequest{};
  Selto::Ptr<const NexthopDiscovery::AllNexthopDiscoveryResponse> nexthopDiscoveryResponse{};
  std::optional<PolicyMapDirection> policyMapDirection{};
  Selto::Ptr<FlowTracking::Client::FlowTrackerIntfConfigs> flowTrackerIntfConfigs{};

  explicit operator bool() const { return *this != OptionalConsArgs(); }

  SELTO_FIELDS(OptionalConsArgs, sflowIntfCollector, udfConfig, hwFecIdReq, hwFecIdResp, appRecConfig,
               tunnelIntfRuleTable, tunnelIntfEncapIdTable, vxlanHwFecReq, vxlanHwFecResp, supportedActions,
               ttlRangeOperSupported, supportTwoColorCounterRate, publicStatus, vrfConfig, vrfApplicationInfo,
               groupPolicerSupported, stashPerRequestSupported, tunnelConfig, tunnelStatus, greTunnelConfig,
               greTunnelStatus, nexthopDiscoveryRequest, nexthopDiscoveryResponse, policyMapDirection,
               flowTrackerIntfConfigs);
};

}  // namespace PolicyMap

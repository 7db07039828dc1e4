#pragma once

#include <map>
#include <optional>
#include <set>

#include "platform/schema/UmoTunnel.h"
#include "varediz/dataflow/engine/Converter.h"
#include "varediz/types/TunnelInfo.h"

namespace PolicyMap {

class RedirectVxlanHwFecRequestColl;
class RedirectVxlanHwFecResponseColl;

/// Links the redirects to VXLAN with the forwarding agent. It configures one tunnel to each VTEP that is requested, and
/// turns the next hop of each tunnel in the status into a response. It owns both collections that it writes.
///
/// A response names its VTEP alone, so a request that also has a VTI, a VNI or a MAC address is never answered. An
/// agent that needs those gives no tunnel tables, gets no converter, and answers the requests itself.
class RedirectVxlanConverterSm final : public Dataflow::Converter {
 public:
  /// No pointer may be null.
  RedirectVxlanConverterSm(Selto::Ptr<const RedirectVxlanHwFecRequestColl> requests,
                           Selto::Ptr<const Umo::UmoTunnelStatus> status, Selto::Ptr<Umo::UmoTunnelConfig> config,
                           Selto::Ptr<RedirectVxlanHwFecResponseColl> responses, const Qox::SmControl& control);

  static Selto::Ptr<RedirectVxlanConverterSm> RedirectVxlanConverterSmIs(
      const Selto::Ptr<const RedirectVxlanHwFecRequestColl>& vxlanHwFecReqColl,
      const Selto::Ptr<const Umo::UmoTunnelStatus>& tunnelStatus, const Selto::Ptr<Umo::UmoTunnelConfig>& tunnelConfig,
      const Selto::Ptr<RedirectVxlanHwFecResponseColl>& vxlanHwFecRespColl, const Qox::SmControl& control);

  SELTO_FIXED(vxlanHwFecReqColl, Selto::Ptr<const RedirectVxlanHwFecRequestColl>);
  SELTO_FIXED(tunnelStatus, Selto::Ptr<const Umo::UmoTunnelStatus>);
  SELTO_FIXED(tunnelConfig, Selto::Ptr<Umo::UmoTunnelConfig>);
  SELTO_FIXED(vxlanHwFecRespColl, Selto::Ptr<RedirectVxlanHwFecResponseColl>);

  /// Whether this converter will do for these arguments. Any control record will: see `quorControlIs`.
  bool builtFrom(const Selto::Ptr<const RedirectVxlanHwFecRequestColl>& requests,
                 const Selto::Ptr<const Umo::UmoTunnelStatus>& status, const Selto::Ptr<Umo::UmoTunnelConfig>& config,
                 const Selto::Ptr<RedirectVxlanHwFecResponseColl>& responses, const Qox::SmControl&) const {
    return requests == vxlanHwFecReqColl_ && status == tunnelStatus_ && config == tunnelConfig_ &&
           responses == vxlanHwFecRespColl_;
  }

 private:
  Selto::Ptr<Dataflow::Input> nextHopInput(const Umo::TunnelKey& key,
                                           Selto::Ptr<const Umo::UmoTunnelStatusEntry> entry);
  void handleRequest(const RedirectVxlanTunnelInfo& tunnelInfo, bool requested);
  void handleNextHopId(const Umo::TunnelKey& tunnelKey, std::optional<Umo::UmoNextHopId> nexthopId);
  /// Each returns what the VTEP's output is to be now.
  bool noteRequest(const RedirectVxlanTunnelInfo& tunnelInfo, bool requested);
  std::optional<Umo::UmoNextHopId> noteNextHop(const Umo::TunnelKey& key, std::optional<Umo::UmoNextHopId> nexthopId);

  Dataflow::KeyedOutput<RedirectVxlanTunnelInfo>* responses_ = nullptr;
  Dataflow::KeyedOutput<Umo::TunnelKey>* tunnels_ = nullptr;

  /// By VTEP: the requests that share its tunnel, and the status entries that share its response.
  std::map<Ovnet::IpGenAddr, std::set<RedirectVxlanTunnelInfo>> requestsTo_;
  std::map<Ovnet::IpGenAddr, std::map<Umo::TunnelKey, Umo::UmoNextHopId>> nextHopsTo_;
};

inline Selto::Ptr<RedirectVxlanConverterSm> redirectVxlanConverterSmFactory(
    const Selto::Ptr<const RedirectVxlanHwFecRequestColl>& vxlanHwFecReqColl,
    const Selto::Ptr<const Umo::UmoTunnelStatus>& tunnelStatus, const Selto::Ptr<Umo::UmoTunnelConfig>& tunnelConfig,
    const Selto::Ptr<RedirectVxlanHwFecResponseColl>& vxlanHwFecRespColl, const Qox::SmControl& control) {
  return RedirectVxlanConverterSm::RedirectVxlanConverterSmIs(vxlanHwFecReqColl, tunnelStatus, tunnelConfig,
                                                              vxlanHwFecRespColl, control);
}

}  // namespace PolicyMap

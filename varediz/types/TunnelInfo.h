#pragma once

#include "platform/net/Address.h"
#include "platform/net/IntfId.h"
#include "platform/runtime/Value.h"
#include "platform/schema/Forward.h"
#include "platform/schema/Vxlan.h"

namespace PolicyMap {

/// The end points of a GRE tunnel whose decapsulated traffic a class matches.
struct GreTunnelEndPointInfo {
  Ovnet::IpGenAddr source{};
  Ovnet::IpGenAddr destination{};

  Selto::String stringValue() const;

  SELTO_FIELDS(GreTunnelEndPointInfo, source, destination);
};

/// The target of a redirect to VXLAN: the key under which the action, its request and the response find each other.
struct RedirectVxlanTunnelInfo {
  Ovnet::IpGenAddr remoteVtep{};
  Ovnet::IntfId vti{};
  Vxlan::VniExtOrNone vni = Vxlan::vniNone;
  Ovnet::EthAddr macAddr{};

  static RedirectVxlanTunnelInfo fromPolicyMapAction(const Selto::Ptr<const RedirectVxlan>& action);

  explicit operator bool() const { return *this != RedirectVxlanTunnelInfo(); }
  bool isVxlanRouting() const { return vti && vni != Vxlan::vniNone; }
  Selto::String stringValue() const;

  SELTO_FIELDS(RedirectVxlanTunnelInfo, remoteVtep, vti, vni, macAddr);
};

}  // namespace PolicyMap

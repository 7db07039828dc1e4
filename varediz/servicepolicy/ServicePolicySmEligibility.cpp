// Which interfaces may carry a policy, and for which match options.

#include <algorithm>

#include "platform/schema/Interface.h"
#include "platform/schema/Ip.h"
#include "platform/schema/Routing.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/servicepolicy/ServicePolicySm.h"
#include "varediz/servicepolicy/Trace.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/Toggles.h"

// Each answer is worked out at the time of the call from the LAG, IP, routing and VLAN state, and
// no result is kept here. allowedMatchTypes puts one question per match option to
// allowedIntfForType, which first applies the refusals that hold for every kind of interface and
// then goes through the kinds in a fixed order. The free helpers read the state through the
// ServicePolicySm they are given, and the routed check serves both ordinary and management
// interfaces.
VEK_TRACE_FACILITY("PolicyMapServicePolicySm");

namespace PolicyMap {

using Ovnet::IntfId;
using Ovnet::EthIntfId::isEthIntfId;
using Ovnet::PortChannelIntfId::isPortChannelIntfId;

namespace {

bool optionSwitchedOn(const ServicePolicySm& sm, ClassMapMatchOption option) {
  switch (option) {
    case Option::ipv4:
      return sm.allowIpAcl();
    case Option::ipv6:
      return sm.allowIpv6Acl();
    case Option::mac:
      return sm.allowMacAcl();
    case Option::mpls:
      return sm.allowMplsMatch();
  }
  // A value outside the four cases counts as switched on here, but allowedL3IntfForType still
  // refuses it, as it matches no address family.
  return true;
}

/// A member leaves policies to its port-channel, and a port-channel exists only while it has a member.
bool allowedByLagMembership(const Selto::Ptr<PolicyMapGlobalData>& global, IntfId intf) {
  // Membership is looked up by the parent, so a subinterface shares the answer of the interface it
  // belongs to.
  const IntfId base = Ovnet::SubIntfId::parentIntfId(intf);
  if (isEthIntfId(intf) && global && global->intfLag(base)) {
    VEK_TRACE(5, "Intf {} is not allowed because it's in a LAG", intf);
    POLICY_RECORD(0, "Intf {} is in LAG", intf);
    return false;
  }
  // Without global data the two checks fall opposite ways: an Ethernet interface passes, as no
  // membership is known, while a port-channel is refused.
  if (isPortChannelIntfId(intf) && !(global && global->lagIntfHas(base))) {
    POLICY_RECORD(0, "LAG {} doesn't exist", intf);
    return false;
  }
  return true;
}

bool allowedOnTunnel(const ServicePolicySm& sm, IntfId intf, ClassMapMatchOption option) {
  if (sm.allowTunnelIntf() && option == Option::ipv4) return true;
  VEK_TRACE(5, "TunnelIntf {} option {} not allowed", intf, option);
  POLICY_RECORD(0, "Tunnel Intf {} option {} not allowed", intf, option);
  return false;
}

// A routed interface is already accepted in allowedIntfForType while allowL3Intf() is on, so from
// there this can say yes only when that switch is off.
bool allowedOnMgmt(const ServicePolicySm& sm, IntfId intf, ClassMapMatchOption option) {
  const bool routed = sm.allowedL3IntfForType(intf, option);
  const bool allowed = routed && sm.allowMgmtIntf();
  VEK_TRACE(5, "Mgmt Intf {} isMgmtL3: {} enforcedOnMgmt: {} allowedOnMgmt: {} for {}", intf, routed,
            sm.allowMgmtIntf(), allowed, option);
  POLICY_RECORD(0, "Mgmt Intf {} isMgmtL3: {} enforcedOnMgmt {} allowed {} for {}", intf, routed, sm.allowMgmtIntf(),
                allowed, option);
  return allowed;
}

/// Such an interface is routed without an address.
bool isDynamicSvi(const ServicePolicySm& sm, IntfId intf, std::string_view family) {
  if (!isDynamicVlanIntf(intf, sm.dynVlanIntfDir())) return false;
  VEK_TRACE(5, "{} Intf {} is a dynamic SVI", family, intf);
  POLICY_RECORD(0, "{} Intf {} is dynamic SVI", family, intf);
  return true;
}

bool routesIpv4(const ServicePolicySm& sm, IntfId intf) {
  const auto status = sm.ipStatus() ? sm.ipStatus()->ipIntfStatus(intf) : nullptr;
  if (!status) return false;
  const L3::VrfName vrf = L3::Intf::vrfOf(status);
  const bool routing = Routing::routingEnabled<Routing::RoutingInfo>(sm.routingVrfInfoDir(), vrf);
  const Ovnet::IpAddrWithMask own = status->activeAddrWithMask();

  if (routing && (!own.address.isAddrZero() || own.length != 0)) {
    VEK_TRACE(5, "IPv4 Intf {} is routable in {}", intf, vrf);
  } else if (status->addresslessForwarding() == Ip::AddresslessForwarding::global) {
    VEK_TRACE(5, "Global V4 forwarding for V6 interfaces enabled, intf {} is routable in {}", intf, vrf);
  } else {
    // Global addressless forwarding above needs no routing in the VRF, but a dynamic SVI does.
    return routing && isDynamicSvi(sm, intf, "IPv4");
  }
  POLICY_RECORD(0, "IPv4 Intf {} is routable in{}", intf, vrf);
  return true;
}

bool routesIpv6(const ServicePolicySm& sm, IntfId intf) {
  const auto status = sm.ip6Status() ? sm.ip6Status()->intf(intf) : nullptr;
  const L3::VrfName vrf = L3::Intf::vrfOf(status);
  if (!status || !Routing::routingEnabled<Routing6::RoutingInfo>(sm.routing6VrfInfoDir(), vrf)) return false;
  // An address decides at once; without one, only a dynamic SVI still counts as routed. There is
  // no IPv6 counterpart to the addressless forwarding in routesIpv4.
  if (status->addr().empty()) return isDynamicSvi(sm, intf, "IPv6");

  VEK_TRACE(5, "IPv6 Intf {} is routable in {}", intf, vrf);
  POLICY_RECORD(0, "IPv6 Intf {} is routable in {}", intf, vrf);
  return true;
}

}  // namespace

bool ServicePolicySm::intfExists(IntfId intf) const { return aclHelper()->intfExists(intf); }

// Stops at the first option that is accepted. Unlike allowedMatchTypes, it does not ask whether
// the interface exists.
bool ServicePolicySm::allowedIntf(IntfId intf) {
  SERVICE_TRACE(8, ": {}", intf);
  return std::ranges::any_of(Option::all, [&](auto option) { return allowedIntfForType(intf, option); });
}

bool ServicePolicySm::allowedIntfForType(IntfId intf, ClassMapMatchOption option) {
  if (!allowedByLagMembership(commonData(), intf)) return false;
  if (!optionSwitchedOn(*this, option)) {
    VEK_TRACE(5, "option {} not allowed", option);
    POLICY_RECORD(0, " option {} not allowed", option);
    return false;
  }
  // Both flags are needed, and then neither the kind of interface nor its routing matters. LAG
  // membership and the option switches were tested above, so they bind in this mode too.
  if (isConfigDriven() && Vek::getToggleState(Toggles::isConfigDriven)) return true;
  if (Ovnet::TunnelIntfId::isTunnelIntfId(intf)) return allowedOnTunnel(*this, intf, option);
  // A failed routed check is not final: an Ethernet interface or port-channel may still pass as L2
  // below, and a management interface has its own test.
  if (allowL3Intf() && (Ovnet::PmapVrfIntfId::isPmapVrfIntfId(intf) || allowedL3IntfForType(intf, option))) return true;

  if (isEthIntfId(intf) || isPortChannelIntfId(intf) || Ovnet::InternalRecircIntfId::isInternalRecircIntfId(intf)) {
    VEK_TRACE(5, "L2 Intf {} allowed: {} for {}", intf, allowL2Intf(), option);
    POLICY_RECORD(0, "L2 Intf {} allowed {} for {}", intf, allowL2Intf(), option);
    return allowL2Intf();
  }
  if (Ovnet::MgmtIntfId::isMgmtIntfId(intf)) return allowedOnMgmt(*this, intf, option);

  POLICY_RECORD(0, "Intf {} not allowed for {}", intf, option);
  VEK_TRACE(5, "{}Intf {} not allowed for {} due to {}", __func__, intf, option,
            allowL3Intf() ? "Interface is not routable." : "");
  return false;
}

// MPLS needs just one routed address family, and MAC is never accepted here. An interface routed
// for IPv4 alone thus gets ipv4 and mpls, but not ipv6.
bool ServicePolicySm::allowedL3IntfForType(IntfId intf, ClassMapMatchOption option) const {
  if (!optionSwitchedOn(*this, option)) return false;
  return ((option == Option::ipv4 || option == Option::mpls) && routesIpv4(*this, intf)) ||
         ((option == Option::ipv6 || option == Option::mpls) && routesIpv6(*this, intf));
}

// For an unknown interface no option is set, which doHandleIntf takes as a reason to drop the
// binding. Example: an Ethernet interface outside any LAG, routed for IPv4 alone, with all options
// and allowL3Intf() on and config-driven mode off, gets ipv4 and mpls; with allowL2Intf() on as
// well it gets all four, since the L2 test ignores the option.
MatchTypes ServicePolicySm::allowedMatchTypes(IntfId intf) {
  MatchTypes allowed;
  if (intfExists(intf)) {
    for (const auto option : Option::all) allowed.set(option, allowedIntfForType(intf, option));
  }
  return allowed;
}

bool isDynamicVlanIntf(IntfId intf, const Selto::Ptr<const Vek::Dir>& dir) {
  if (!dir || !Ovnet::VlanIntfId::isVlanIntfId(intf)) return false;
  // One directory that lists the interface is enough. Entries of another type yield null from the
  // cast and are passed over.
  return std::ranges::any_of(dir->entityPtr().entries(), [&](const auto& entry) {
    const auto vlans = entry.second.template as<Interface::VlanIntfConfigDir>();
    return vlans && vlans->intfConfigHas(intf);
  });
}

}  // namespace PolicyMap

// Bindings that follow addresses, VRFs and routing.

#include "platform/schema/Ip.h"
#include "varediz/servicepolicy/ServicePolicySm.h"
#include "varediz/servicepolicy/Trace.h"
#include "varediz/servicepolicy/VrfRoutingInfoSm.h"

// Evaluates policy bindings again when an interface's address or VRF status changes, or when
// routing changes in a VRF. Each VRF with routing information has a watcher per address family,
// which reports to handleRouting. That picks the interfaces whose status places them in the VRF,
// has their primary and then their fallback bindings evaluated, and finally tells the policy
// machines. The configuration hooks only trace.
VEK_TRACE_FACILITY("PolicyMapServicePolicySm");

// Both macros use the caller's parameters by name, so a hook must call them intf, policyChange
// and, for TRACE_IP_HOOK, entryDelete.
#define TRACE_VRF_HOOK() SERVICE_TRACE(8, ": {} policyChange: {}", intf, policyChange)
#define TRACE_IP_HOOK() SERVICE_TRACE(8, ": {} policyChange: {} entry delete: {}", intf, policyChange, entryDelete)

namespace PolicyMap {

using Ovnet::AddressFamily;
using Ovnet::IntfId;

namespace {

/// Has a watcher in `watchers` exactly while `dir` has routing information for the VRF.
template <class Watcher>
void reconcileWatcher(ServicePolicySm& owner, const Vek::Dir& dir, const L3::VrfName& vrf,
                      Selto::Ordered<L3::VrfName, Selto::Ptr<Watcher>, true>& watchers) {
  // The watcher type names the information it follows, which lets one template serve both address
  // families.
  const auto info = dir.entity<typename Watcher::Info>(vrf);
  if (info && watchers.contains(vrf)) {
    VEK_TRACE(2, "{} already exists for vrf {}", Watcher::typeName, vrf);
  } else if (info) {
    watchers.create(owner, Watcher::typeName.data(), vrf, &owner, info);
    VEK_TRACE(2, "Created {} for vrf {}", Watcher::typeName, vrf);
  } else if (watchers.contains(vrf)) {
    VEK_TRACE(2, "Deleting {} for vrf {}", Watcher::typeName, vrf);
    // Retiring makes a last report through handleRouting, so the watcher is taken out of the
    // collection first.
    watchers.detach(owner, vrf)->retire();
  }
}

}  // namespace

// A deleted entry is evaluated like a changed one: entryDelete reaches only the trace.
void ServicePolicySm::handleIpIntfStatus(IntfId intf, bool policyChange, bool entryDelete) {
  TRACE_IP_HOOK();
  handleIntfAndIntfFallback(intf, policyChange);
}

void ServicePolicySm::handleIpv6IntfStatus(IntfId intf, bool policyChange, bool entryDelete) {
  TRACE_IP_HOOK();
  handleIntfAndIntfFallback(intf, policyChange);
}

void ServicePolicySm::handleVrfStatus(IntfId intf, bool policyChange) {
  TRACE_VRF_HOOK();
  handleIntfAndIntfFallback(intf, policyChange);
}

// Bindings follow the status and not the configuration, as handleVrfIntf also reads the VRF from
// the status. A configuration change takes effect here once the status shows it.
void ServicePolicySm::handleIpIntfConfig(IntfId intf, bool policyChange, bool entryDelete) { TRACE_IP_HOOK(); }

void ServicePolicySm::handleIpv6IntfConfig(IntfId intf, bool policyChange, bool entryDelete) { TRACE_IP_HOOK(); }

void ServicePolicySm::handleVrfConfig(IntfId intf, bool policyChange) { TRACE_VRF_HOOK(); }

// Catches up with the VRFs that the directories already list. It may be repeated, as a VRF that
// has a watcher keeps it.
void ServicePolicySm::readRoutingDirs() {
  if (routingVrfInfoDir()) {
    for (const auto& [name, entity] : routingVrfInfoDir()->entityPtr()) handleRoutingDir(name);
  }
  if (routing6VrfInfoDir()) {
    for (const auto& [name, entity] : routing6VrfInfoDir()->entityPtr()) handleRoutingV6Dir(name);
  }
}

// Called for a name that has come or gone; the lookup decides which. The directory must be set,
// since it is dereferenced unchecked.
void ServicePolicySm::handleRoutingDir(const Selto::String& name) {
  const L3::VrfName vrf(name);
  VEK_TRACE(2, "{} vrfName: {}", __func__, vrf);
  reconcileWatcher(*this, *routingVrfInfoDir(), vrf, vrfRoutingInfoSm_);
}

void ServicePolicySm::handleRoutingV6Dir(const Selto::String& name) {
  const L3::VrfName vrf(name);
  VEK_TRACE(2, "{} vrfName: {}", __func__, vrf);
  reconcileWatcher(*this, *routing6VrfInfoDir(), vrf, vrfRouting6InfoSm_);
}

// Only the given address family is looked at. If IPv4 routing comes up in a VRF, the configured
// interfaces whose IPv4 status is in that VRF are evaluated; if it goes down, only the bound ones
// are. Where layer 3 interfaces are not allowed, no binding is touched and just the machines are
// told.
void ServicePolicySm::handleRouting(const L3::VrfName& vrf, AddressFamily af) {
  if (!initialized()) return;
  if (!allowL3Intf()) return followRouting(vrf);
  const bool routing = af == AddressFamily::ipv4
                           ? Routing::routingEnabled<Routing::RoutingInfo>(routingVrfInfoDir(), vrf)
                           : Routing::routingEnabled<Routing6::RoutingInfo>(routing6VrfInfoDir(), vrf);
  POLICY_RECORD(0, "handle routing {} vrf {} af {}", routing, vrf, af);
  VEK_TRACE(2, "{}{} vrfName:{} routing:{} af:{}", fmt::ptr(this), __func__, vrf, routing, af);

  // Routing can make any configured interface eligible, and its loss matters only to those that are bound.
  if (routing) VEK_ASSERT(intfConfig());
  // Taken first, because handling a primary binding withdraws the fallback and counts on it being asked for again.
  const std::vector<IntfId> withFallback = (routing ? intfConfig()->intfFallback() : intfFallbackPolicy()).keys();
  for (const auto& [intf, detail] : routing ? intfConfig()->intfV2() : intfPolicy()) {
    handleVrfIntf(vrf, af, intf, false, AttachType::attachTypePrimary);
  }
  for (const IntfId intf : withFallback) handleVrfIntf(vrf, af, intf, false, AttachType::attachTypeFallback);
  // Comes after the bindings, so the machines are told once the interfaces have been evaluated.
  followRouting(vrf);
}

/// For the policies whose map no interface has brought up to date.
void ServicePolicySm::followRouting(const L3::VrfName& vrf) {
  for (const auto& [key, sm] : policyMapSm()) sm->handleVrfRouting(vrf);
}

// Evaluates one binding if the interface is in the VRF for this address family. IPv4 and IPv6 each
// have their own status, so an interface can match for one and not for the other.
void ServicePolicySm::handleVrfIntf(const L3::VrfName& vrf, AddressFamily af, IntfId intf, bool policyChange,
                                    AttachType attachType) {
  if (!initialized()) return;
  const L3::VrfName intfVrf = af == AddressFamily::ipv4
                                  ? L3::Intf::vrfOf(ipStatus() ? ipStatus()->ipIntfStatus(intf) : nullptr)
                                  : L3::Intf::vrfOf(ip6Status() ? ip6Status()->intf(intf) : nullptr);
  if (intfVrf == vrf) {
    handleIntf(intf, policyChange, attachType);
  } else {
    VEK_TRACE(6, "{}{} is not in VRF {}", fmt::ptr(this), intf, vrf);
  }
}

// Without an owner, which is the state after retire, a late notification is dropped.
void VrfRoutingInfoBaseSm::handleRoutingVrf() {
  if (!servicePolicySm_) return;
  VEK_TRACE(2, "{} vrfName: {} af {}", __func__, vrfName_, af_);
  servicePolicySm_->handleRouting(vrfName_, af_);
}

// The order matters: with the owner cleared first, the last report would return at once, and the
// bindings would not learn that the VRF's routing information has gone.
void VrfRoutingInfoBaseSm::retire() {
  handleRoutingVrf();
  servicePolicySm_ = nullptr;
}

// The owner is passed as a plain pointer by each of these factories. The watcher reports to it
// until retire clears the link.
Selto::Ptr<VrfRoutingInfoBaseSm> vrfRoutingInfoBaseSmFactory(const L3::VrfName& vrfName, ServicePolicySm* owner) {
  return VrfRoutingInfoBaseSm::VrfRoutingInfoBaseSmIs(vrfName, owner);
}

Selto::Ptr<VrfRoutingInfoSm> vrfRoutingInfoSmFactory(const L3::VrfName& vrfName, ServicePolicySm* owner,
                                                     const Selto::Ptr<const Routing::RoutingInfo>& routingInfo) {
  return VrfRoutingInfoSm::VrfRoutingInfoSmIs(vrfName, owner, routingInfo);
}

Selto::Ptr<VrfRouting6InfoSm> vrfRouting6InfoSmFactory(const L3::VrfName& vrfName, ServicePolicySm* owner,
                                                       const Selto::Ptr<const Routing6::RoutingInfo>& routingInfo) {
  return VrfRouting6InfoSm::VrfRouting6InfoSmIs(vrfName, owner, routingInfo);
}

}  // namespace PolicyMap

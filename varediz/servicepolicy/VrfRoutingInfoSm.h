#pragma once

#include "platform/net/Address.h"
#include "platform/net/VrfName.h"
#include "platform/runtime/Reactor.h"
#include "platform/schema/Routing.h"

// The watchers of routing in one VRF. Each has its owner evaluate the VRF's interfaces again: when it is created, when
// routing is switched on or off, and when it goes.

namespace PolicyMap {

class ServicePolicySm;

class VrfRoutingInfoBaseSm : public Vek::Reactor {
 public:
  VrfRoutingInfoBaseSm(L3::VrfName vrfName, ServicePolicySm* servicePolicySm,
                       Ovnet::AddressFamily af = Ovnet::AddressFamily::unknown)
      : vrfName_(std::move(vrfName)), af_(af), servicePolicySm_(servicePolicySm) {}

  static Selto::Ptr<VrfRoutingInfoBaseSm> VrfRoutingInfoBaseSmIs(const L3::VrfName& vrfName, ServicePolicySm* owner) {
    return Vek::makeActive<VrfRoutingInfoBaseSm>(vrfName, owner);
  }

  SELTO_FIXED(vrfName, L3::VrfName);
  SELTO_FIXED(af, Ovnet::AddressFamily);
  /// Null once the watcher has retired.
  ServicePolicySm* servicePolicySm() const { return servicePolicySm_; }

  void handleRoutingVrf();
  /// Calls the owner for the last time, and forgets it.
  void retire();

 private:
  ServicePolicySm* servicePolicySm_;
};

template <class RoutingInfo, Ovnet::AddressFamily family>
class VrfRoutingWatcher : public VrfRoutingInfoBaseSm {
 public:
  using Info = RoutingInfo;

  VrfRoutingWatcher(L3::VrfName vrfName, ServicePolicySm* owner, Selto::Ptr<const Info> routingInfo)
      : VrfRoutingInfoBaseSm(std::move(vrfName), owner, family),
        routingInfo_(std::move(routingInfo)),
        routingWatch_(watch(routingInfo_, Info::routingField, &VrfRoutingWatcher::handleRoutingVrf)) {
    handleRoutingVrf();
  }
  ~VrfRoutingWatcher() override { retire(); }

  SELTO_FIXED(routingInfo, Selto::Ptr<const Info>);

  bool builtFrom(const L3::VrfName&, const ServicePolicySm*, const Selto::Ptr<const Info>& routingInfo) const {
    return routingInfo == routingInfo_;
  }

 private:
  Selto::Watch routingWatch_;
};

class VrfRoutingInfoSm : public VrfRoutingWatcher<Routing::RoutingInfo, Ovnet::AddressFamily::ipv4> {
 public:
  static constexpr std::string_view typeName = "VrfRoutingInfoSm";

  using VrfRoutingWatcher::VrfRoutingWatcher;

  static Selto::Ptr<VrfRoutingInfoSm> VrfRoutingInfoSmIs(const L3::VrfName& vrfName, ServicePolicySm* owner,
                                                         const Selto::Ptr<const Info>& routingInfo) {
    return Vek::makeActive<VrfRoutingInfoSm>(vrfName, owner, routingInfo);
  }
};

class VrfRouting6InfoSm : public VrfRoutingWatcher<Routing6::RoutingInfo, Ovnet::AddressFamily::ipv6> {
 public:
  static constexpr std::string_view typeName = "VrfRouting6InfoSm";

  using VrfRoutingWatcher::VrfRoutingWatcher;

  static Selto::Ptr<VrfRouting6InfoSm> VrfRouting6InfoSmIs(const L3::VrfName& vrfName, ServicePolicySm* owner,
                                                           const Selto::Ptr<const Info>& routingInfo) {
    return Vek::makeActive<VrfRouting6InfoSm>(vrfName, owner, routingInfo);
  }
};

Selto::Ptr<VrfRoutingInfoBaseSm> vrfRoutingInfoBaseSmFactory(const L3::VrfName& vrfName, ServicePolicySm* owner);
Selto::Ptr<VrfRoutingInfoSm> vrfRoutingInfoSmFactory(const L3::VrfName& vrfName, ServicePolicySm* owner,
                                                     const Selto::Ptr<const Routing::RoutingInfo>& routingInfo);
Selto::Ptr<VrfRouting6InfoSm> vrfRouting6InfoSmFactory(const L3::VrfName& vrfName, ServicePolicySm* owner,
                                                       const Selto::Ptr<const Routing6::RoutingInfo>& routingInfo);

}  // namespace PolicyMap

#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "platform/net/Address.h"
#include "platform/net/IntfId.h"
#include "platform/net/VrfName.h"
#include "platform/runtime/Entity.h"

// The tables through which the discovery service is asked for the neighbours on an interface, and answers.

namespace NexthopDiscovery {

/// Where to look, and how.
struct VrfMechanism {
  uint32_t vrfId = 0;
  uint8_t mechanism = 0;

  SELTO_FIELDS(VrfMechanism, vrfId, mechanism);
};

/// The key under which policies ask, whatever their VRF.
inline constexpr VrfMechanism anyVrf{0x00ffffff, 0};

class NexthopDiscoveryRequest : public Selto::Node {
 public:
  explicit NexthopDiscoveryRequest(VrfMechanism key) : key_(key) {}

  SELTO_FIXED(key, VrfMechanism);
  SELTO_SET(intfId, Selto::unnumbered, Ovnet::IntfId);
};

class AllNexthopDiscoveryRequest : public Selto::Node {
 public:
  SELTO_OWNED_MAP(request, Selto::unnumbered, VrfMechanism, NexthopDiscoveryRequest);
};

struct DiscoveredNexthopSet {
  std::set<Ovnet::IpGenAddr> nexthop{};
  /// That of the addresses. It may be absent while there is none.
  std::optional<L3::VrfName> vrfName{};

  SELTO_FIELDS(DiscoveredNexthopSet, nexthop, vrfName);
};

class NexthopDiscoveryResponse : public Selto::Node {
 public:
  explicit NexthopDiscoveryResponse(VrfMechanism key) : key_(key) {}

  SELTO_FIXED(key, VrfMechanism);
  SELTO_MAP(nexthopSetPerIntf, Selto::unnumbered, Ovnet::IntfId, DiscoveredNexthopSet);
};

class AllNexthopDiscoveryResponse : public Selto::Node {
 public:
  SELTO_OWNED_MAP(response, Selto::unnumbered, VrfMechanism, NexthopDiscoveryResponse);

  /// Nothing until the service has answered for the interface.
  std::optional<DiscoveredNexthopSet> discovered(VrfMechanism key, Ovnet::IntfId intf) const {
    const auto answers = response(key);
    return answers ? answers->nexthopSetPerIntf().get(intf) : std::nullopt;
  }
};

}  // namespace NexthopDiscovery

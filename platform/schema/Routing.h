#pragma once

#include "platform/runtime/Dir.h"
#include "platform/runtime/Entity.h"

// The routing state of VRFs. Each address family has a Vek::Dir with one entity for each VRF, under the VRF's name.

namespace Routing {

class RoutingInfo : public Selto::Node {
 public:
  /// Whether IPv4 is routed in the VRF.
  SELTO_VALUE(routing, 260, bool);
};

/// Whether `dir`, which may be null, has an Info for the VRF that says that it is routed.
template <class Info>
bool routingEnabled(const Selto::Ptr<const Vek::Dir>& dir, const Selto::String& vrf) {
  const auto info = dir ? dir->entity<Info>(vrf) : nullptr;
  return info && info->routing();
}

}  // namespace Routing

namespace Routing6 {

class RoutingInfo : public Selto::Node {
 public:
  /// Whether IPv6 is routed in the VRF.
  SELTO_VALUE(routing, 260, bool);
};

}  // namespace Routing6

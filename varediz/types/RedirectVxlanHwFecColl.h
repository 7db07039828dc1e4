#pragma once

#include "platform/runtime/Entity.h"
#include "platform/schema/Nexthop.h"
#include "varediz/types/TunnelInfo.h"

namespace PolicyMap {

/// The VXLAN targets for which actions want a hardware FEC.
class RedirectVxlanHwFecRequestColl : public Selto::Node {
 public:
  explicit RedirectVxlanHwFecRequestColl(Selto::String nameString = {}) : nameString_(std::move(nameString)) {}

  SELTO_FIXED(nameString, Selto::String);
  SELTO_SET(request, 258, RedirectVxlanTunnelInfo);
};

/// The hardware FEC of each target that has one. The VXLAN converter writes it, or else the agent.
class RedirectVxlanHwFecResponseColl : public Selto::Node {
 public:
  explicit RedirectVxlanHwFecResponseColl(Selto::String nameString = {}) : nameString_(std::move(nameString)) {}

  SELTO_FIXED(nameString, Selto::String);
  SELTO_MAP(response, 258, RedirectVxlanTunnelInfo, Umo::NexthopIndex);
};

inline Selto::Ptr<RedirectVxlanHwFecRequestColl> redirectVxlanHwFecRequestCollFactory(const Selto::String& nameString) {
  return Selto::make<RedirectVxlanHwFecRequestColl>(nameString);
}

inline Selto::Ptr<RedirectVxlanHwFecResponseColl> redirectVxlanHwFecResponseCollFactory(
    const Selto::String& nameString) {
  return Selto::make<RedirectVxlanHwFecResponseColl>(nameString);
}

}  // namespace PolicyMap

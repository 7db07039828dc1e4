#pragma once

#include <cstdint>

#include "platform/runtime/Entity.h"
#include "platform/schema/Nexthop.h"

// The tables through which the forwarding agent is asked to resolve nexthop groups, and answers. All are by group name.

namespace Umo {

/// The request of a group by identifier.
struct NexthopGroupSet {
  NexthopRequestType requestType = NexthopRequestType::plain;
  RequestId requestId{};

  SELTO_FIELDS(NexthopGroupSet, requestType, requestId);
};

/// A group is resolved for as long as it is requested. All its users share the one request.
class NexthopGroupConfig : public Selto::Node {
 public:
  SELTO_MAP(nexthopGroupRequest, Selto::unnumbered, Selto::String, bool);
  SELTO_MAP(nexthopGroupSet, Selto::unnumbered, Selto::String, NexthopGroupSet);

  /// Writes both entries of a group, in the order that the forwarding agent expects.
  void requestGroup(const Selto::String& name, RequestId requestId) {
    nexthopGroupSetIs(name, {NexthopRequestType::byRequestId, requestId});
    nexthopGroupRequestIs(name, true);
  }
  /// Removes them, in the opposite order.
  void withdrawGroup(const Selto::String& name) {
    nexthopGroupRequestDel(name);
    nexthopGroupSetDel(name);
  }
};

/// An absent entry reads as the invalid index, and both mean that the group is unresolved.
class NexthopGroupStatus : public Selto::Node {
 public:
  SELTO_MAP(nexthopIndex, 258, Selto::String, NexthopIndex);
  /// The group's hardware FECs.
  SELTO_MAP(v4HFecNexthopIndex, 259, Selto::String, NexthopIndex);
  SELTO_MAP(v6HFecNexthopIndex, 260, Selto::String, NexthopIndex);
};

}  // namespace Umo

#pragma once

#include <cstdint>
#include <set>

#include "platform/net/Address.h"
#include "platform/net/IntfId.h"
#include "platform/net/VrfName.h"
#include "platform/runtime/Entity.h"
#include "platform/runtime/UniqueId.h"

// The values in which policies talk to the forwarding agent about nexthops.

namespace Umo {

/// 0 means none.
using Ttl = uint8_t;

/// The index of a resolved nexthop, nexthop group or hardware FEC. The default is the invalid index, and is false.
struct NexthopIndex {
  uint64_t value = ~uint64_t{0};

  explicit operator bool() const { return *this != NexthopIndex(); }
  Selto::String stringValue() const { return Selto::format("{}", value); }

  SELTO_FIELDS(NexthopIndex, value);
};

/// Lets a platform follow a request's resolution by itself. The default is the invalid identifier, and is false.
struct RequestId {
  uint64_t value = 0;

  static RequestId invalid() { return {}; }
  static RequestId fromUniqueId(Kesh::UniqueId id) {
    return {uint64_t{id.firstWord} << 32 | std::rotl(id.secondWord, 16)};
  }
  static RequestId generate() { return fromUniqueId(Kesh::generateUniqueId()); }

  explicit operator bool() const { return value != 0; }
  Selto::String stringValue() const { return Selto::format("{}", value); }

  SELTO_FIELDS(RequestId, value);
};

SELTO_ENUM(NexthopRequestType, plain = 0, byRequestId = 1);

/// The key of a request to resolve some nexthops. The default is the empty set.
struct NexthopSet {
  using Flags = uint8_t;

  std::set<Ovnet::IpGenAddr> nexthop{};
  Flags flags = 4;
  L3::VrfName vrfName = L3::defaultVrf();
  NexthopRequestType requestType = NexthopRequestType::plain;
  RequestId requestId{};

  SELTO_FIELDS(NexthopSet, nexthop, flags, vrfName, requestType, requestId);
};

/// Tells apart the requests of one agent.
using NexthopRequestId = uint32_t;
inline constexpr NexthopRequestId noNexthopRequestId = 0xffffffff;

/// How many actions share the request for one set.
struct PbrNexthopSetRefCount {
  NexthopSet nexthopSet{};
  NexthopRequestId requestId = noNexthopRequestId;
  uint32_t refCount = 0;

  SELTO_FIELDS(PbrNexthopSetRefCount, nexthopSet, requestId, refCount);
};

/// One more than the largest label.
inline constexpr uint32_t noMplsLabel = 1 << 20;

/// One way to reach a resolved nexthop.
struct NexthopVia {
  Ovnet::IpGenAddr hop{};
  Ovnet::IntfId intfId{};
  uint32_t mplsLabel = noMplsLabel;

  SELTO_FIELDS(NexthopVia, hop, intfId, mplsLabel);
};

struct ResolvedNexthopInfo {
  NexthopSet nexthopSet{};
  std::set<NexthopVia> viasActive{};

  SELTO_FIELDS(ResolvedNexthopInfo, nexthopSet, viasActive);
};

/// The last three are the routing types, which carry a nexthop index.
SELTO_ENUM(PbrActionType, noAction = 0, drop = 1, setNexthop = 2, otherRouting = 3, setNexthopGroup = 4);

struct PbrActionValue {
  NexthopIndex nexthopIndex{};
  Ttl ttl = 0;
  RequestId requestId{};
  bool valid = true;

  SELTO_FIELDS(PbrActionValue, nexthopIndex, ttl, requestId, valid);
};

/// What the hardware is to do with the packets of a policy-based routing class.
class PbrAction : public Selto::Node {
 public:
  PbrAction(PbrActionType actionType, PbrActionValue value) : actionType_(actionType), value_(value) {}

  SELTO_FIXED(actionType, PbrActionType);
  SELTO_FIXED(value, PbrActionValue);
};

inline Selto::Ptr<PbrAction> pbrActionFactory(PbrActionType actionType, const PbrActionValue& value) {
  return Selto::make<PbrAction>(actionType, value);
}

}  // namespace Umo

#pragma once

#include "platform/runtime/Entity.h"

namespace PolicyMap {

/// Who uses one internal nexthop group.
class PmapGroupConfigRefInfo : public Selto::Node {
 public:
  explicit PmapGroupConfigRefInfo(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_COUNTER(version, Selto::silent, uint32_t);
  /// The number of references that each user holds.
  SELTO_MAP(user, Selto::silent, Selto::String, uint32_t);

  /// Returns the new count.
  uint32_t userInc(const Selto::String& userKey, uint32_t amount = 1) { return user_.add(*this, userKey, amount); }

  /// Returns the new count, and forgets a user that reaches 0. The user must hold at least `amount`.
  uint32_t userDec(const Selto::String& userKey, uint32_t amount = 1) {
    const uint32_t remaining = user_.add(*this, userKey, -amount);
    if (remaining == 0) userDel(userKey);
    return remaining;
  }
};

/// Lets tap-aggregation actions share internal nexthop groups. The agent supplies it.
class PmapGroupConfigSharingInfo : public Selto::Node {
 public:
  /// By the group's name.
  SELTO_OWNED_MAP(tapAggInternalNexthopGroupRef, Selto::silent, Selto::String, PmapGroupConfigRefInfo);
  /// From a user's key to the group that it shares.
  SELTO_MAP(tapAggInternalNexthopGroupDedup, Selto::silent, Selto::String, Selto::Ptr<PmapGroupConfigRefInfo>);
};

inline Selto::Ptr<PmapGroupConfigSharingInfo> pmapGroupConfigSharingInfoFactory() {
  return Selto::make<PmapGroupConfigSharingInfo>();
}

}  // namespace PolicyMap

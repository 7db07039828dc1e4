#pragma once

#include "platform/net/IntfId.h"
#include "platform/runtime/Entity.h"
#include "platform/runtime/NumAllocator.h"
#include "platform/schema/Fib.h"
#include "platform/schema/Forward.h"
#include "platform/schema/Nexthop.h"

// Who uses which nexthop set, nexthop group or egress interface, so that a change of its resolution reaches them all
// and the last one gives it back. A record exists while it has users. It holds them alive, so each must leave it in
// its `cleanup`.

namespace PolicyMap {

class PbrAclSm;
class PbrFwdActionSmBase;

class PbrNexthopActionSmColl : public Selto::Node {
 public:
  explicit PbrNexthopActionSmColl(Umo::NexthopSet nexthopSet) : nexthopSet_(std::move(nexthopSet)) {}

  SELTO_FIXED(nexthopSet, Umo::NexthopSet);
  SELTO_SET(actionSm, Selto::silent, Selto::Ptr<PbrFwdActionSmBase>);
};

class PbrNexthopGroupActionSmColl : public Selto::Node {
 public:
  explicit PbrNexthopGroupActionSmColl(Selto::String nexthopGroup) : nexthopGroup_(std::move(nexthopGroup)) {}

  SELTO_FIXED(nexthopGroup, Selto::String);
  SELTO_SET(actionSm, Selto::silent, Selto::Ptr<PbrFwdActionSmBase>);
};

/// The access lists with a rule that matches on the group.
class PbrNexthopGroupAclSmColl : public Selto::Node {
 public:
  explicit PbrNexthopGroupAclSmColl(Selto::String nexthopGroup) : nexthopGroup_(std::move(nexthopGroup)) {}

  SELTO_FIXED(nexthopGroup, Selto::String);
  SELTO_SET(aclSm, Selto::silent, Selto::Ptr<PbrAclSm>);
};

class NexthopIntfActionSmColl : public Selto::Node {
 public:
  explicit NexthopIntfActionSmColl(Ovnet::IntfId intfId) : intfId_(intfId) {}

  SELTO_FIXED(intfId, Ovnet::IntfId);
  SELTO_SET(actionSm, Selto::silent, Selto::Ptr<PbrFwdActionSmBase>);
  /// Allocated by the first user, and shared by all.
  SELTO_VALUE(fecId, Selto::silent, Krelt::Fib::FecId);
};

/// The actions whose nexthop is an interface.
class NexthopIntfActionData : public Selto::Node {
 public:
  static constexpr uint32_t fecIdMax = 1024;

  ~NexthopIntfActionData() override {
    actionSmCollDelAll();
    fecIdAllocatorDel();
  }

  SELTO_OWNED_MAP(actionSmColl, Selto::silent, Ovnet::IntfId, NexthopIntfActionSmColl);
  /// The agent installs it, with `fecIdAllocatorIs(config, status, clock)`, before any such action is configured.
  SELTO_READABLE(fecIdAllocator, Selto::silent, Selto::Ptr<Kesh::NumAllocator>);

  /// Installs an allocator made of the three, unless the present one was made of these very three, and returns it. One
  /// that it replaces is only let go, still switched on: whoever else holds it may go on using it.
  Selto::Ptr<Kesh::NumAllocator> fecIdAllocatorIs(const Selto::Ptr<const Kesh::NumAllocatorConfig>& config,
                                                  const Selto::Ptr<Kesh::NumAllocatorStatus>& status,
                                                  const Selto::Ptr<const Vek::Clock>& clock) {
    if (const auto present = fecIdAllocator(); present && present->builtFrom(config, status, clock)) return present;
    const auto created = Selto::make<Kesh::NumAllocator>(config, status, clock);
    fecIdAllocator_.set(*this, created);
    created->hasNotificationActiveIs(true);
    return created;
  }
  /// Switches the allocator off, and returns it.
  Selto::Ptr<Kesh::NumAllocator> fecIdAllocatorDel() { return fecIdAllocator_.detach(*this); }
};

inline Selto::Ptr<NexthopIntfActionData> nexthopIntfActionDataFactory() { return Selto::make<NexthopIntfActionData>(); }

}  // namespace PolicyMap

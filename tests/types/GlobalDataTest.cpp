/*
 * Tests the data shared by all policies: identifiers for nexthop sets, the allocator of FEC
 * identifiers, the mailbox for update requests, and the order of notifications when the data is
 * destroyed. Most tests build a fresh instance with the factory, so identifiers start from 0 in
 * each. Watchers stand in for the agents that would react to a change.
 */
#include <gtest/gtest.h>

#include "platform/runtime/EventLoop.h"
#include "platform/runtime/NumAllocator.h"
#include "platform/schema/Acl.h"
#include "varediz/notify/AclChangeNotificationRegistry.h"
#include "varediz/notify/UdfChangeNotificationRegistry.h"
#include "varediz/types/GroupPolicerData.h"
#include "varediz/types/NexthopUsers.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace PolicyMap {
namespace {

// Order within a set does not matter, so the first two calls are two users of identifier 0, and
// the empty set is a set of its own with 1. The record lasts until the second release. After that
// the same addresses get 2, because 0 is not handed out again.
TEST(GlobalData, UsersOfOneNexthopSetShareAnIdentifierThatIsNeverReused) {
  const auto global = policyMapGlobalDataFactory();
  const Umo::NexthopSet first{{"10.0.0.1", "10.0.0.2"}};
  const Umo::NexthopSet reordered{{"10.0.0.2", "10.0.0.1"}};
  const Umo::NexthopSet empty;

  EXPECT_EQ(global->allocateRequestIdForNexthopSet(first), 0);
  EXPECT_EQ(global->allocateRequestIdForNexthopSet(reordered), 0);
  EXPECT_EQ(global->allocateRequestIdForNexthopSet(empty), 1);
  EXPECT_EQ(global->deAllocateRequestIdForNexthopSet(first), 0);
  EXPECT_TRUE(global->pbrNexthopSetRefCountHas(first));
  EXPECT_EQ(global->deAllocateRequestIdForNexthopSet(first), 0);
  EXPECT_FALSE(global->pbrNexthopSetRefCountHas(first));
  EXPECT_EQ(global->allocateRequestIdForNexthopSet(first), 2);
}

TEST(GlobalData, ARecordOtherThanTheDefaultNamesTheIdentifierOfItsSetThoughItCountsNoUsers) {
  const auto global = policyMapGlobalDataFactory();
  const Umo::NexthopSet set{{"10.0.0.1"}};
  // The record holds identifier 7 and no users. Allocation keeps the 7 and raises the count to 1,
  // and the numbering of new sets is unaffected: the next one still gets 0.
  global->pbrNexthopSetRefCountIs(set, {set, 7, 0});
  EXPECT_EQ(global->allocateRequestIdForNexthopSet(set), 7);
  EXPECT_EQ(global->pbrNexthopSetRefCount(set).refCount, 1);
  EXPECT_EQ(global->allocateRequestIdForNexthopSet({}), 0);
}

TEST(GlobalData, InsistsThatAReleasedSetWasAllocated) {
  EXPECT_DEATH(policyMapGlobalDataFactory()->deAllocateRequestIdForNexthopSet({}), "!!pbrNexthopSetRefCount");
}

/// Whoever installed the allocator may still use it after it was replaced, so it goes on ending hold-downs; one that is
/// removed is switched off.
TEST(GlobalData, AReplacedFecAllocatorGoesOnAndARemovedOneStops) {
  const Vek::SteppedClock stepped;
  const auto intfs = nexthopIntfActionDataFactory();
  const auto config = Selto::make<Kesh::NumAllocatorConfig>(1, 1, 10);
  const auto status = Selto::make<Kesh::NumAllocatorStatus>();
  const auto clock = Selto::make<Vek::Clock>();
  // Releases a number and lets time pass. An empty pool afterwards means that the allocator is
  // still working, since it ended the hold-down.
  const auto holdsDownForGood = [](Kesh::NumAllocator& allocator) {
    allocator.releaseNumber(*allocator.getNumber());
    Vek::EventLoop::runFor(11);
    return !allocator.holdDownPool().isEmpty();
  };

  const auto first = intfs->fecIdAllocatorIs(config, status, clock);
  // The same config object gives back the same allocator. A new config object with equal numbers
  // makes another one, so identity decides, not content.
  EXPECT_EQ(intfs->fecIdAllocatorIs(config, status, clock), first);
  const auto second = intfs->fecIdAllocatorIs(Selto::make<Kesh::NumAllocatorConfig>(1, 1, 10), status, clock);
  EXPECT_NE(second, first);
  EXPECT_FALSE(holdsDownForGood(*first));
  EXPECT_FALSE(holdsDownForGood(*second));

  EXPECT_EQ(intfs->fecIdAllocatorDel(), second);
  // The local reference keeps the removed allocator alive, so that the test can see that it has
  // stopped.
  EXPECT_TRUE(holdsDownForGood(*second));
  EXPECT_EQ(intfs->fecIdAllocatorDel(), nullptr);
}

TEST(GlobalData, DeliversARepeatedRequestOnlyOnceTheMailboxWasEmptied) {
  const auto global = policyMapGlobalDataFactory();
  const PolicyUpdateRequest request(PolicyUpdateReason::acl, "servers", policyMapSmCommonDataFactory({"web"}), true);
  int delivered = 0;
  const auto watch = Selto::subscribe(global, PolicyMapGlobalData::updateRequestField, [&] {
    // Only requests with policy data are counted, so emptying the mailbox adds nothing to the
    // total.
    if (global->updateRequest().policyData) ++delivered;
  });

  global->updateRequestIs(request);
  global->updateRequestIs(request);
  EXPECT_EQ(delivered, 1);
  global->updateRequestIs({});
  global->updateRequestIs(request);
  EXPECT_EQ(delivered, 2);
}

TEST(GlobalData, TellsOfWhatItOwnsAsItGoesAndOfTheListRegistriesFirst) {
  using Global = PolicyMapGlobalData;
  auto global = policyMapGlobalDataFactory();
  global->aclChangeNotificationRegistryIs(Option::mac, Selto::make<Acl::AclTypeConfig>(Acl::AclType::mac));
  global->udfChangeNotificationRegistryIs(nullptr);
  global->policyClassWithAclIs(Acl::AclType::ipv6, "servers");
  global->groupPolicerDataIs();

  std::vector<Selto::FieldId> removed;
  std::vector<Selto::Watch> watches;
  // Subscribes to the fields and returns their identifiers in the order given, so one list both
  // sets up the watchers and states the expected order of removal.
  const auto note = [&](auto... fields) {
    (watches.push_back(Selto::subscribe(global, fields, [&, id = fields.id] { removed.push_back(id); })), ...);
    return std::vector{fields.id...};
  };
  const auto expected = note(Global::aclChangeNotificationRegistryField, Global::externalTypeField,
                             Global::udfChangeNotificationRegistryField, Global::policyClassWithAcl6Field,
                             Global::nexthopIntfActionDataField, Global::groupPolicerDataField);
  // This drops the last reference, so the watchers run while the data is being destroyed.
  global = nullptr;
  EXPECT_EQ(removed, expected);
}

}  // namespace
}  // namespace PolicyMap

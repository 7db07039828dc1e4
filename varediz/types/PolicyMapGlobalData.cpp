/*
 * Holds the records that a policy's state machines share, with lookups and reference counts over
 * them. The constructor creates three owned parts, and the destructor empties what is owned in a
 * fixed order, beginning with the access-list registries. Lookups by access list choose one of
 * three maps by list type. Allocation and deallocation of nexthop request identifiers work on one
 * shared record per nexthop set, so each allocation must be matched by one deallocation.
 */
#include "varediz/types/PolicyMapGlobalData.h"

#include "platform/runtime/Trace.h"
#include "varediz/types/ExternalData.h"
#include "varediz/types/FallbackReviewEvents.h"
#include "varediz/types/InternalData.h"
#include "varediz/types/NexthopUsers.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

// Stands in when no reviewer is set, so that callers can report events without a null test.
class NoFallbackReviews final : public FallbackReviewEvents {
 public:
  void configurationChanges(const PolicyMapSmKey&) override {}
  void policyGoes(const PolicyMapSmKey&) override {}
  void changeProgrammedNothing(const PolicyMapSmKey&) override {}
  void tableDeleted(const PolicyMapSmKey&, ClassMapMatchOption, bool) override {}
};

template <class Index>
Index& indexOf(Acl::AclType type, Index& ipv4, Index& ipv6, Index& mac) {
  // Whatever is neither ipv4 nor ipv6 lands in the MAC index, without a check.
  return type == Acl::AclType::ipv4 ? ipv4 : type == Acl::AclType::ipv6 ? ipv6 : mac;
}

}  // namespace

FallbackReviewEvents& PolicyMapGlobalData::fallbackReviews() const {
  // One instance serves every object of this class, which works because it keeps no state.
  static NoFallbackReviews none;
  return fallbackReviews_ ? *fallbackReviews_ : none;
}

PolicyMapGlobalData::PolicyMapGlobalData() {
  externalTypeIs();
  internalTypeIs();
  nexthopIntfActionDataIs();
}

// What is owned goes first, while the inputs are still held, and watchers hear of each removal. This works on the
// members, because the `Del` accessors would need the definition of every registry.
PolicyMapGlobalData::~PolicyMapGlobalData() {
  // The comma folds run left to right, so members go in the order in which they are listed below.
  const auto release = [this](auto&... members) { (members.set(*this, nullptr), ...); };
  const auto clear = [this](auto&... collections) { (collections.clear(*this), ...); };

  cleanup();
  release(externalType_, internalType_, fieldSetChangeNotificationRegistry_, udfChangeNotificationRegistry_,
          mirrorChangeNotificationRegistry_, appProfileChangeNotificationRegistry_, policerChangeNotificationRegistry_,
          redirectVxlanChangeNotificationRegistry_, tunnelStatusChangeNotificationRegistry_);
  clear(policiesWithClass_, policyClassWithAcl4_, policyClassWithAcl6_, policyClassWithAclMac_, lagIntf_, activeIntf_,
        prevReqResult_, nexthopActionSmColl_, nexthopGroupActionSmColl_, nexthopGroupAclSmColl_);
  // Goes after the collections of nexthop actions and groups above, so it is still there while
  // they are cleared.
  release(nexthopIntfActionData_);
  clear(redirectTunnelRulesRefCount_, redirectVxlanRulesRefCount_);
  release(groupPolicerData_);
}

void PolicyMapGlobalData::cleanup() {
  VEK_TRACE(8, "PolicyMapGlobalData::cleanup");
  aclChangeNotificationRegistry_.clear(*this);
}

Selto::Ptr<ClassPolicySet> PolicyMapGlobalData::policyClassWithAcl(Acl::AclType type,
                                                                   const Selto::String& aclName) const {
  return indexOf(type, policyClassWithAcl4_, policyClassWithAcl6_, policyClassWithAclMac_).valueOrDefault(aclName);
}

Selto::Ptr<ClassPolicySet> PolicyMapGlobalData::policyClassWithAclIs(Acl::AclType type, const Selto::String& aclName) {
  return indexOf(type, policyClassWithAcl4_, policyClassWithAcl6_, policyClassWithAclMac_)
      .create(*this, __func__, aclName);
}

void PolicyMapGlobalData::policyClassWithAclDel(Acl::AclType type, const Selto::String& aclName) {
  indexOf(type, policyClassWithAcl4_, policyClassWithAcl6_, policyClassWithAclMac_).remove(*this, aclName);
}

size_t PolicyMapGlobalData::nexthopGroupUsers(const Selto::String& group) const {
  const auto actions = nexthopGroupActionSmColl(group);
  const auto lists = nexthopGroupAclSmColl(group);
  // A missing collection counts as no users: two actions and no access list give 2.
  return (actions ? actions->actionSm().size() : 0) + (lists ? lists->aclSm().size() : 0);
}

Umo::NexthopRequestId PolicyMapGlobalData::allocateRequestIdForNexthopSet(const Umo::NexthopSet& nexthopSet) {
  VEK_TRACE(8, "{}::{} nexthopSet {}", fmt::ptr(this), __func__, nexthopSet);
  Umo::PbrNexthopSetRefCount users = pbrNexthopSetRefCount(nexthopSet);
  // A default record means that the set has no entry. A stored one differs from it, since its
  // refCount is at least 1.
  if (users != Umo::PbrNexthopSetRefCount()) {
    VEK_TRACE(7, "{}::incrementing refCount for existing requestId pbrNexthopSetRefCount: {}", fmt::ptr(this), users);
  } else {
    users.nexthopSet = nexthopSet;
    VEK_TRACE(7, "{}::allocating new requestId {}", fmt::ptr(this), users);
    users.requestId = requestIdInc();
  }
  ++users.refCount;
  // `users` is a copy, so the new count must be stored. Two allocations of one set leave a
  // refCount of 2 and return the same identifier twice.
  pbrNexthopSetRefCountIs(nexthopSet, users);
  VEK_TRACE(7, "{}::pbrNexthopSetRefCount after update: {}", fmt::ptr(this), users);
  return users.requestId;
}

Umo::NexthopRequestId PolicyMapGlobalData::deAllocateRequestIdForNexthopSet(const Umo::NexthopSet& nexthopSet) {
  // Spelled out: each compiler writes its own form of the signature.
  VEK_TRACE(8,
            "{}::Umo::NexthopRequestId PolicyMap::PolicyMapGlobalData::deAllocateRequestIdForNexthopSet(const "
            "Umo::NexthopSet&)",
            fmt::ptr(this));
  Umo::PbrNexthopSetRefCount users = pbrNexthopSetRefCount(nexthopSet);
  // The set must still hold an allocation, or there is no count to take one from.
  VEK_ASSERT_AS(users != Umo::PbrNexthopSetRefCount(), "!!pbrNexthopSetRefCount( nexthopSet )");
  // With a refCount of 2, the first call stores 1 and the second deletes the entry. The next
  // allocation of that set then draws a new identifier.
  if (--users.refCount == 0) {
    VEK_TRACE(7, " deleting the pbrNexthopRefCount ");
    pbrNexthopSetRefCountDel(nexthopSet);
  } else {
    VEK_TRACE(7, " decrementing the refCount in pbrNexthopRefCount ");
    pbrNexthopSetRefCountIs(nexthopSet, users);
  }
  // The local copy still has the identifier after the entry is gone.
  return users.requestId;
}

}  // namespace PolicyMap

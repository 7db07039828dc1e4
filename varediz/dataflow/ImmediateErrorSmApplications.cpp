/*
 * Turns three configuration inputs into records in policyIntfMap_: the policy on each interface,
 * the overrides and the VRF memberships. Every handler works out where an interface belongs from
 * current configuration and moves its record there through the record and erase helpers.
 * intfToVrfCache_ remembers the VRF under which an interface was recorded, since configuration may
 * have moved on by the time that record must be found again. A cache entry must therefore change
 * together with the VRF record it describes.
 */
#include "varediz/dataflow/ImmediateErrorSm.h"
#include "varediz/dataflow/engine/CollectionInput.h"

// Keeps the map of applications. Each interface with a policy is recorded once, under that policy's name: under its VRF
// if the VRF's own policy is the same or overrides it, and explicitly otherwise.

namespace PolicyMap {

using namespace Dataflow;

// The handler is bound whole because it needs the old value too: the old policy's name is the key
// under which the record has to be erased.
auto ImmediateErrorSm::applicationsInput() -> InputPtr {
  return memberInput(*this, "IntfConfigSm1", intfConfig(), IntfConfig::intfV2Field, "intfV2",
                     std::bind_front(&ImmediateErrorSm::handleApplication, this));
}

auto ImmediateErrorSm::overridesInput() -> InputPtr {
  return memberInput(*this, "VrfApplicationInfoSm0", vrfApplicationInfo(), VrfApplicationInfo::overriddenPoliciesField,
                     "overriddenPolicies", std::bind_front(&ImmediateErrorSm::handleOverride, this));
}

auto ImmediateErrorSm::membershipsInput() -> InputPtr {
  return memberInput(*this, "VrfApplicationInfoSm0", vrfApplicationInfo(), VrfApplicationInfo::intfToVrfField,
                     "intfToVrf",
                     [this](Ovnet::IntfId intfId, const auto&, const auto& now) { handleMembership(intfId, now); });
}

void ImmediateErrorSm::handleApplication(Ovnet::IntfId intfId, const std::optional<IntfApplicationDetail>& old,
                                         const std::optional<IntfApplicationDetail>& now) {
  DATAFLOW_TRACE(7, "Line 90: from( intfConfig.intfV2[] ): intfId={} oldPolicy={} maybePolicy={}", intfId, shown(old),
                 shown(now));
  // Removal must come first, as both steps use the same cache entry. Suppose "p1" is explicit and
  // "p2" belongs under a VRF. Adding "p2" first would cache that VRF, and removing "p1" would then
  // look there, leave the explicit record behind and drop the new cache entry.
  if (old) removeApplication(intfId, old->policyName);
  if (now) addApplication(intfId, now->policyName);
  DATAFLOW_TRACE(6, "filter( false ) failed, terminating pipeline");
}

// Goes by the cache and not by vrfOf, which may already name a different VRF.
void ImmediateErrorSm::removeApplication(Ovnet::IntfId intfId, const Selto::String& policyName) {
  if (const auto vrfName = intfToVrfCache_.get(intfId)) {
    eraseFromVrf(policyName, *vrfName, intfId, "( *oldPolicyName )", "( *vrfName )");
    cacheVrf(intfId, std::nullopt);
  } else {
    eraseExplicit(policyName, intfId, "( *oldPolicyName )");
  }
}

void ImmediateErrorSm::addApplication(Ovnet::IntfId intfId, const Selto::String& policyName) {
  // A scan that has yielded can be overtaken by a change, or by the scan of the overrides.
  if (isRecorded(policyName, intfId)) return;
  // Without a VRF, policyOfVrf gives nullopt, which equals no name, so vrfName is set whenever the
  // test passes. In VRF "red" with policy "p1", an interface with "p1" goes under "red", while one
  // with "p2" is recorded explicitly.
  if (const auto vrfName = vrfOf(intfId); policyOfVrf(vrfName) == policyName) {
    cacheVrf(intfId, vrfName);
    recordInVrf(policyName, *vrfName, intfId, "policyName");
  } else {
    recordExplicit(policyName, intfId, "policyName");
  }
}

void ImmediateErrorSm::handleOverride(Ovnet::IntfId intfId, const OptionalName& old, const OptionalName& now) {
  DATAFLOW_TRACE(7,
                 "Line 65: from( vrfApplicationInfo.overriddenPolicies[] ): intfId={} overriddingPolicyNameOld={} "
                 "overridingPolicy={}",
                 intfId, shown(old), shown(now));
  now ? setOverride(intfId, *now) : removeOverride(intfId, old);
}

// Moves the record under the VRF but keeps the interface's own policy as its key. With "p2" on the
// interface and "p1" on VRF "red", an override by "p1" takes the interface out of the explicit set
// of "p2" and puts it under "red" of "p2".
void ImmediateErrorSm::setOverride(Ovnet::IntfId intfId, const Selto::String& overridingPolicy) {
  const auto vrfName = vrfOf(intfId);
  DATAFLOW_FILTER(policyOfVrf(vrfName) == overridingPolicy,
                  "( overridingPolicy && ( overridingPolicy == vrfPolicyName ) )");
  const OptionalName applied = policyAppliedOn(intfId);
  if (!applied) return;

  eraseExplicit(*applied, intfId, "( *policyNameApplied )");
  // The record under an earlier VRF is erased only if that VRF differs; if it is the same, the
  // record is already in place.
  if (const auto oldVrfName = intfToVrfCache_.get(intfId); oldVrfName && *oldVrfName != *vrfName) {
    eraseFromVrf(*applied, *oldVrfName, intfId, "( *policyNameApplied )", "( *vrfNameOld )");
  }
  recordInVrf(*applied, *vrfName, intfId, "( *policyNameApplied )");
  cacheVrf(intfId, vrfName);
}

// Nothing moves while the VRF still has a policy. Two absent names also pass the second filter,
// which is why applied is tested once more before it is dereferenced.
void ImmediateErrorSm::removeOverride(Ovnet::IntfId intfId, const OptionalName& old) {
  const OptionalName vrfPolicy = policyOfVrf(vrfOf(intfId));
  DATAFLOW_FILTER(!vrfPolicy || vrfPolicy->empty(), "( ( vrfPolicyName == None ) || ( ( *vrfPolicyName ) == \"\" ) )");
  const OptionalName applied = policyAppliedOn(intfId);
  DATAFLOW_FILTER(old == applied, "( overriddingPolicyNameOld == policyNameApplied )");
  if (!applied) return;

  const auto oldVrfName = intfToVrfCache_.get(intfId);
  recordExplicit(*applied, intfId, "( *policyNameApplied )");
  if (!oldVrfName) return;
  eraseFromVrf(*applied, *oldVrfName, intfId, "( *policyNameApplied )", "( *vrfNameOld )");
  cacheVrf(intfId, std::nullopt);
}

// Moves only interfaces already recorded under a VRF, and only to a VRF with the same policy.
// Explicit records and departures from a VRF are left alone.
void ImmediateErrorSm::handleMembership(Ovnet::IntfId intfId, const std::optional<L3::VrfName>& vrfName) {
  DATAFLOW_TRACE(7, "Line 128: from( vrfApplicationInfo.intfToVrf[] ): intfId={} vrfName={}", intfId, shown(vrfName));
  DATAFLOW_FILTER(vrfName, "vrfName");
  const auto oldVrfName = intfToVrfCache_.get(intfId);
  DATAFLOW_FILTER(oldVrfName, "oldVrfName");
  const OptionalName applied = policyAppliedOn(intfId);
  DATAFLOW_FILTER(applied, "maybePolicy");
  DATAFLOW_FILTER(applied == policyOfVrf(vrfName), "( policyName == newPolicyName )");

  // Erasing has to precede recording because the old and new VRF may be the same. In the opposite
  // order the erase would remove the record just made.
  eraseFromVrf(*applied, *oldVrfName, intfId, "policyName", "( *oldVrfName )");
  recordInVrf(*applied, *vrfName, intfId, "policyName");
  cacheVrf(intfId, vrfName);
}

void ImmediateErrorSm::recordExplicit(const Selto::String& policyName, Ovnet::IntfId intfId,
                                      std::string_view policyAs) {
  const auto intfs = policyIntfMap_->intfCollIs(policyName);
  DATAFLOW_TRACE(7, "into( policyIntfMap.intfColl[ {} ].intf[ intfId ] ): inserting k1={}, k2={}", policyAs, policyName,
                 intfId);
  intfs->intfIs(intfId);
}

// Does nothing if the policy has no explicit interfaces, so setOverride can call it without asking
// first.
void ImmediateErrorSm::eraseExplicit(const Selto::String& policyName, Ovnet::IntfId intfId, std::string_view policyAs) {
  const auto intfs = policyIntfMap_->intfColl(policyName);
  if (!intfs) return;
  DATAFLOW_TRACE(7, "into( policyIntfMap.intfColl[ {} ].intf[ intfId ] ): deleting k1={}, k2={}", policyAs, policyName,
                 intfId);
  intfs->intfDel(intfId);
  if (intfs->intf().empty()) policyIntfMap_->intfCollDel(policyName);
}

void ImmediateErrorSm::recordInVrf(const Selto::String& policyName, const L3::VrfName& vrfName, Ovnet::IntfId intfId,
                                   std::string_view policyAs) {
  const auto members = policyIntfMap_->vrfCollIs(policyName)->vrfIs(vrfName);
  DATAFLOW_TRACE(
      7, "into( policyIntfMap.vrfColl[ {} ].vrf[ ( *vrfName ) ].intf[ intfId ] ): inserting k1={}, k2={}, k3={}",
      policyAs, policyName, vrfName, intfId);
  members->intfIs(intfId);
}

void ImmediateErrorSm::eraseFromVrf(const Selto::String& policyName, const L3::VrfName& vrfName, Ovnet::IntfId intfId,
                                    std::string_view policyAs, std::string_view vrfAs) {
  const auto members = policyIntfMap_->members(policyName, vrfName);
  if (!members) return;
  const auto vrfs = policyIntfMap_->vrfColl(policyName);
  DATAFLOW_TRACE(7, "into( policyIntfMap.vrfColl[ {} ].vrf[ {} ].intf[ intfId ] ): deleting k1={}, k2={}, k3={}",
                 policyAs, vrfAs, policyName, vrfName, intfId);
  members->intfDel(intfId);
  // Empty levels are removed from the inside out. If "p1" has A under "red" and B under "blue",
  // erasing A drops "red" but keeps "p1"; erasing B then drops "blue" and "p1" as well.
  if (members->intf().empty()) vrfs->vrfDel(vrfName);
  if (vrfs->vrf().empty()) policyIntfMap_->vrfCollDel(policyName);
}

// Changes the cache alone, so the caller has to record or erase the matching map entry itself.
void ImmediateErrorSm::cacheVrf(Ovnet::IntfId intfId, const std::optional<L3::VrfName>& vrfName) {
  if (vrfName) {
    DATAFLOW_TRACE(7, "into( intfToVrfCache[ intfId ] ): inserting k1={}, value={}", intfId, *vrfName);
    intfToVrfCache_.set(*this, intfId, *vrfName);
  } else {
    DATAFLOW_TRACE(7, "into( intfToVrfCache[ intfId ] ): deleting k1={}", intfId);
    intfToVrfCache_.remove(*this, intfId);
  }
}

bool ImmediateErrorSm::isRecorded(const Selto::String& policyName, Ovnet::IntfId intfId) const {
  const auto vrfName = intfToVrfCache_.get(intfId);
  const auto members = vrfName ? policyIntfMap_->members(policyName, *vrfName) : nullptr;
  return (members && members->intfHas(intfId)) || policyIntfMap_->isExplicit(policyName, intfId);
}

// Reads the configuration, not the map, so it also names the policy of an interface that has not
// been recorded yet.
auto ImmediateErrorSm::policyAppliedOn(Ovnet::IntfId intfId) const -> OptionalName {
  const IntfApplicationDetail* application = intfConfig()->intfV2().find(intfId);
  return application ? OptionalName(application->policyName) : std::nullopt;
}

std::optional<L3::VrfName> ImmediateErrorSm::vrfOf(Ovnet::IntfId intfId) const {
  return vrfApplicationInfo() ? vrfApplicationInfo()->intfToVrfGet(intfId) : std::nullopt;
}

// A missing vrfConfig looks like a VRF without a policy, so interfaces with a named policy are
// then recorded explicitly.
auto ImmediateErrorSm::policyOfVrf(const std::optional<L3::VrfName>& vrfName) const -> OptionalName {
  if (!vrfName) return std::nullopt;
  return vrfConfig() ? vrfConfig()->trafficPolicies(*vrfName).policyName : Selto::String();
}

}  // namespace PolicyMap

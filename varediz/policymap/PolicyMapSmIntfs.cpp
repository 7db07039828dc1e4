// The interfaces on which the policy is active, and the VRFs that they bring with them.

#include "platform/schema/Ip.h"
#include "platform/schema/Routing.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/status/PolicyMapCounterStatusWriterBase.h"
#include "varediz/types/CollectorInputs.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/Trace.h"
#include "varediz/types/VrfApplicationInfo.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

using Ovnet::IntfId;

namespace {

struct OptionWords {
  std::string_view inTrace;
  std::string_view inAssertion;
};

OptionWords wordsFor(ClassMapMatchOption option) {
  static constexpr OptionWords words[] = {{"IP", "v4"}, {"IPv6", "v6"}, {"Mac", "MAC"}, {"Mpls", "mpls"}};
  return words[static_cast<size_t>(option)];
}

}  // namespace

void PolicyMapSm::handleActiveIntf(IntfId intf, bool requestUpdate) {
  VEK_TRACE(8, "{} intf {} requestUpdate {}", __func__, intf, requestUpdate);
  doHandleActiveIntf(intf, requestUpdate);
}

void PolicyMapSm::doHandleActiveIntf(IntfId intf, bool requestUpdate) {
  VEK_TRACE(2, "{}::{}: {} requestUpdate: {}", *this, __func__, intf, requestUpdate);
  if (!initialized()) return void(vrfCountsCurrent_ = false);
  POLICY_RECORD_BLOCK(0, "void PolicyMap::PolicyMapSm::doHandleActiveIntf(Ovnet::IntfId, bool)");

  updatePolicyMapActive();
  const MatchTypes matchTypes = policyActive_->activeIntf(intf);
  VEK_TRACE(8, "{} handling intf {}: {} policyMapActive: {}", *this, intf, matchTypes, policy().policyMapActive());

  if (matchTypes.any()) {
    status_->intfIs(intf, true);
  } else {
    status_->intfDel(intf);
  }
  if (aclHelper().countersPerInterface()) counterWriter().handleActiveIntf(key_, intf, matchTypes.any());

  // Read once, since the first member records the VRF of the requests to come.
  const L3::VrfName requestedIn = policy().intfVrfNameRequested(intf);
  const IntfId parent = Ovnet::SubIntfId::parentIntfId(intf);
  if (!Ovnet::PortChannelIntfId::isPortChannelIntfId(intf) || !aclHelper().expandPortChannels()) {
    processSingleActiveIntf(parent, intf, matchTypes, requestUpdate, requestedIn);
  } else if (const auto lag = global().lagIntf(parent)) {
    for (const auto& [member, flag] : lag->intf()) {
      processSingleActiveIntf(member, intf, matchTypes, requestUpdate, requestedIn);
    }
  }
  updateVrfMap(intf);
}

void PolicyMapSm::requestAgainWhereNotCarriedOut(IntfId intf, MatchTypes matchTypes) {
  // Before it is initialized, the machine has asked for nothing. An interface that has moved since it was last
  // requested is asked for again by its move, which takes it out of the VRF that it was requested in: what was asked
  // there and not carried out may still be queued, and would bind it in the VRF that it left.
  if (initialized() && !movedToAnotherVrf(intf)) {
    for (const auto option : Option::all) {
      // An option that the interface no longer allows is asked for no more. Its record stays, so that the removal is
      // asked for: a request for it that is still queued would bind the interface after the agent has let it go.
      if (!matchTypes.has(option)) continue;
      // An interface that has moved is present in the VRF that it left while its addition in the new one waits, and
      // that addition, made for the fallback, is skipped once the primary has been programmed after it.
      const L3::VrfName requestedIn = policy().intfVrfNameRequested(intf);
      std::vector<IntfId> notCarriedOut;
      for (const auto& [physical, requested] : policy().activeIntfRequested(option).entries()) {
        if (!requested->activeIntfHas(intf)) continue;
        if (!policy().intfPresent(physical, intf, option) ||
            (!requestedIn.empty() && policy().intfVrfName(physical, intf, option) != requestedIn)) {
          notCarriedOut.push_back(physical);
        }
      }
      for (const IntfId physical : notCarriedOut) {
        VEK_TRACE(7, "{}::{}: {} {} {}", *this, __func__, physical, intf, option);
        policy().activeIntfRequestedForget(option, physical, intf);
      }
    }
  }
  if (policyActive_->activeIntfGet(intf) == matchTypes) {
    doHandleActiveIntf(intf, true);
  } else {
    policyActive_->activeIntfIs(intf, matchTypes);
  }
}

bool PolicyMapSm::movedToAnotherVrf(IntfId intf) const {
  const L3::VrfName requestedIn = policy().intfVrfNameRequested(intf);
  return policyActive_->activeIntfHas(intf) && !requestedIn.empty() && requestedIn != requestVrfOf(intf);
}

void PolicyMapSm::updatePolicyMapActive() {
  policy().policyMapActiveIs(!policyActive_->activeIntf().empty() || fallbackVrfCount() != 0);
}

void PolicyMapSm::processSingleActiveIntf(IntfId intf, IntfId logicalIntf, MatchTypes matchTypes, bool requestUpdate) {
  const L3::VrfName previousVrf = policy().intfVrfNameRequested(logicalIntf);
  const bool moved = requestUpdate && movedToAnotherVrf(logicalIntf);
  processSingleActiveIntf(intf, logicalIntf, matchTypes, requestUpdate, previousVrf);
  if (!moved) return;

  // The member's requests now name the new VRF, so the other members, still bound in the one that the port-channel
  // left, follow it at once.
  if (const auto lag = global().lagIntf(Ovnet::SubIntfId::parentIntfId(logicalIntf))) {
    for (const auto& [member, flag] : lag->intf()) {
      if (member != intf) {
        processSingleActiveIntf(member, logicalIntf, policyActive_->activeIntf(logicalIntf), true, previousVrf);
      }
    }
  }
  updateVrfMap(logicalIntf);
}

void PolicyMapSm::processSingleActiveIntf(IntfId intf, IntfId logicalIntf, MatchTypes matchTypes, bool requestUpdate,
                                          const L3::VrfName& previousVrf) {
  VEK_TRACE(8, "{}::{}: {}, {} matchTypes: {} << requestUpdate: {}", *this, __func__, intf, logicalIntf, matchTypes,
            requestUpdate);
  const L3::VrfName currentVrf = requestVrfOf(logicalIntf);

  if (policyActive_->activeIntfHas(logicalIntf)) {
    policy().intfVrfNameRequestedIs(logicalIntf, currentVrf);
  } else if (previousVrf.empty()) {
    // A change of a port-channel's members is passed on for interfaces on which the policy has never been.
    VEK_TRACE(8, "No VRF to remove the policy from.");
    return;
  }

  PolicyUpdateRequest request(PolicyUpdateReason::intf, (logicalIntf ? logicalIntf : intf).stringValue(),
                              policyCommonData(), !global().lagChanging());
  request.intfId = intf;
  request.logicalIntf = logicalIntf;
  const bool forceUpdate = global().forceUpdate();
  const bool moved = requestUpdate && !previousVrf.empty() && previousVrf != currentVrf;

  for (const auto option : Option::all) {
    if (!hasOwnRequests(option)) continue;
    const bool had = policy().activeIntfRequested(option).contains(intf);
    request.option = option;
    if (moved && matchTypes.has(option) && requestedOn(option, intf, logicalIntf)) {
      // The hardware has the interface in the VRF that it left: it leaves the policy there, and comes back in the new.
      request.remove = true;
      request.vrfName = previousVrf;
      postIntfRequest(request);
      recordRequested(request);
    } else if (!needUpdateRequest(matchTypes, option, had, intf, logicalIntf, policyCommonData(), forceUpdate)) {
      continue;
    }

    request.remove = !matchTypes.has(option);
    request.vrfName = request.remove ? previousVrf : currentVrf;
    if (requestUpdate) postIntfRequest(request);
    recordRequested(request);
    if (!requestUpdate) recordPresent(request);
  }
}

bool PolicyMapSm::requestedOn(ClassMapMatchOption option, IntfId intf, IntfId logicalIntf) const {
  const auto* requested = policy().activeIntfRequested(option).find(intf);
  return requested && (*requested)->activeIntfHas(logicalIntf);
}

void PolicyMapSm::postIntfRequest(const PolicyUpdateRequest& request) {
  const OptionWords words = wordsFor(request.option);
  VEK_ASSERT_AS(request.remove || policyActive_->activeIntfHas(request.logicalIntf),
                fmt::format("{} needs update request but is not a removal, nor is active anywhere", words.inAssertion));
  VEK_TRACE(7, "{}::processSingleActiveIntf : Enqueueing {} request for {} {} remove: {} on VRF: {}", *this,
            words.inTrace, request.intfId, request.logicalIntf, request.remove, request.vrfName);
  global().updateRequestIs(request);
}

void PolicyMapSm::recordRequested(const PolicyUpdateRequest& request) {
  // Whoever records the presence fills this entry, or removes it.
  policy().logicalIntfIs(request.intfId)->matchIntfIs(request.option);

  if (request.remove) return policy().activeIntfRequestedForget(request.option, request.intfId, request.logicalIntf);
  policy().activeIntfRequestedIs(request.option, request.intfId)->activeIntfIs(request.logicalIntf, true);
}

/// What the service policy does for a posted request, once it has carried it out.
void PolicyMapSm::recordPresent(const PolicyUpdateRequest& request) {
  const auto carried = policy().logicalIntfIs(request.intfId);
  const auto matchIntf = carried->matchIntfIs(request.option);
  if (!request.remove) {
    matchIntf->intfIs(request.logicalIntf, true);
    policy().intfIs(request.option, request.intfId, true);
    matchIntf->intfVrfNameIs(request.logicalIntf, request.vrfName);
    policy().intfVrfNameIs(request.logicalIntf, request.vrfName);
    return;
  }

  matchIntf->intfDel(request.logicalIntf);
  matchIntf->intfVrfNameDel(request.logicalIntf);
  if (!matchIntf->intf().empty()) return;
  carried->matchIntfDel(request.option);
  if (carried->matchIntf().empty()) policy().logicalIntfDel(request.intfId);
  policy().intfDel(request.option, request.intfId);
}

Selto::String PolicyMapSm::policyConfigIntf(IntfId intf, AttachType attachType) const {
  VEK_ASSERT(intfConfig());
  return attachType == AttachType::attachTypeFallback ? intfConfig_->intfFallback(intf)
                                                      : intfConfig_->intfV2(intf).policyName;
}

std::optional<FallbackBehavior> PolicyMapSm::policyConfigFallbackBehavior(IntfId intf, AttachType attachType) const {
  if (attachType == AttachType::attachTypeFallback) return std::nullopt;
  VEK_ASSERT(intfConfig());
  return intfConfig_->intfV2(intf).fallbackBehavior;
}

bool PolicyMapSm::isVrfAware() const {
  return (global().nexthopConfig() && global().nexthopStatus()) || policyConfig_->type() == MapType::pbr;
}

bool PolicyMapSm::allowedInVrfMap(const L3::VrfName& vrfName) {
  return !vrfName.empty() && (Routing::routingEnabled<Routing::RoutingInfo>(routingVrfInfoDir(), vrfName) ||
                              Routing::routingEnabled<Routing6::RoutingInfo>(routing6VrfInfoDir(), vrfName));
}

/// Absent when the interface has no IP status, and empty when that status has no layer-3 part.
std::optional<L3::VrfName> PolicyMapSm::routedVrfOf(IntfId intf) const {
  if (const auto ipv4 = ipStatus() ? ipStatus()->ipIntfStatus(intf) : nullptr) return L3::Intf::vrfOf(ipv4);
  if (const auto ipv6 = ip6Status() ? ip6Status()->intf(intf) : nullptr) return L3::Intf::vrfOf(ipv6);
  return std::nullopt;
}

/// The VRF that the interface's requests carry.
L3::VrfName PolicyMapSm::vrfConfiguredForIntf(IntfId intf) const {
  return isVrfAware() ? routedVrfOf(intf).value_or(L3::defaultVrf()) : L3::defaultVrf();
}

/// An IP status without a layer-3 part names no VRF, and the interface is then requested in the default one.
L3::VrfName PolicyMapSm::requestVrfOf(IntfId intf) const {
  L3::VrfName vrfName = vrfConfiguredForIntf(intf);
  return vrfName.empty() ? L3::defaultVrf() : vrfName;
}

/// The VRF that the interface brings into the policy, if it is admitted.
L3::VrfName PolicyMapSm::vrfForMap(IntfId intf, AttachType attachType) const {
  if (auto vrfName = routedVrfOf(intf)) return *std::move(vrfName);
  if (attachType == AttachType::attachTypePrimary && Ovnet::PmapVrfIntfId::isPmapVrfIntfId(intf)) {
    const auto names = aclHelper().vrfMapInfo();
    return names ? names->vrfIdToVrfName(Ovnet::PmapVrfIntfId::vrfId(intf)) : L3::VrfName();
  }
  return global().allowL2Intf() ? L3::defaultVrf() : L3::VrfName();
}

void PolicyMapSm::updateVrfMap() {
  POLICY_RECORD(0, "updateVrfMap all");
  VEK_ASSERT(policyConfig());
  VEK_ASSERT(intfConfig());

  // Everything is counted anew, whichever interface the update is asked for.
  vrfCountsCurrent_ = false;
  if (!policyActive_->activeIntf().empty()) return updateVrfMap(policyActive_->activeIntf().begin()->first);
  for (const auto& [intf, fallbackPolicy] : intfConfig_->intfFallback().entries()) {
    if (fallbackPolicy == name()) return updateVrfMap(intf);
  }
}

void PolicyMapSm::updateVrfMap(IntfId intf) {
  if (!isVrfAware() || !policyCommonData()) return void(vrfCountsCurrent_ = false);
  VEK_ASSERT(routingVrfInfoDir());
  VEK_ASSERT(routing6VrfInfoDir());
  VEK_ASSERT(globalCommonData()->aclHelper());
  VEK_ASSERT(intfConfig());
  const MatchTypes matchTypes = policyActive_->activeIntf(intf);
  VEK_TRACE(8, "{}::{} sm: {} intf:{} matchType: {}", *this, __func__, name(), intf, matchTypes);
  POLICY_RECORD(0, "updateVrfMap: sm: {} intf: {} matchTypes: v4:{} v6:{} mac: {} mpls: {}", name(), intf,
                matchTypes.ipv4, matchTypes.ipv6, matchTypes.mac, matchTypes.mpls);

  if (vrfCountsCurrent_) {
    countVrfOf(intf);
    for (const IntfId named : std::vector(namedByHardware_.begin(), namedByHardware_.end())) countVrfOf(named);
  } else {
    vrfCounts_ = vrfCountsFromScratch();
    namedByHardware_.clear();
    for (const auto& [activeIntf, activeTypes] : policyActive_->activeIntf().entries()) {
      if (Ovnet::PmapVrfIntfId::isPmapVrfIntfId(activeIntf)) namedByHardware_.insert(activeIntf);
    }
    vrfCountsCurrent_ = true;
  }

  followVrfCounts();
}

void PolicyMapSm::handleVrfRouting(const L3::VrfName& vrfName) {
  if (!vrfCountsCurrent_ || !isVrfAware() || !policyCommonData()) return;
  const bool admitted = vrfCounts_.vrfs().contains(vrfName) && (allowedInVrfMap(vrfName) || global().allowL2Intf());
  if (admitted != policy().vrfMap()->vrfHas(vrfName)) followVrfCounts();
}

void PolicyMapSm::followVrfCounts() {
  auto [wanted, fallbackVrfs] = admittedVrfs();
  fallbackVrfCount_.set(*this, fallbackVrfs);
  updatePolicyMapActive();
  VEK_TRACE(8, "{}::updateVrfMap: policyMapActiveIs {}", *this, policy().policyMapActive());
  syncVrfMap(wanted);
}

VrfCounts PolicyMapSm::vrfCountsFromScratch() const {
  VrfCounts counts;
  for (const auto& [fallbackIntf, fallbackPolicy] : intfConfig_->intfFallback().entries()) {
    if (fallbackPolicy == name()) {
      counts.countIs(VrfCounts::Kind::fallback, fallbackIntf, vrfForMap(fallbackIntf, AttachType::attachTypeFallback));
    }
  }
  for (const auto& [activeIntf, activeTypes] : policyActive_->activeIntf().entries()) {
    counts.countIs(VrfCounts::Kind::active, activeIntf, vrfForMap(activeIntf, AttachType::attachTypePrimary));
  }
  return counts;
}

void PolicyMapSm::countVrfOf(IntfId intf) {
  const bool active = policyActive_->activeIntfHas(intf);
  std::optional<L3::VrfName> activeVrf;
  if (active) activeVrf = vrfForMap(intf, AttachType::attachTypePrimary);
  vrfCounts_.countIs(VrfCounts::Kind::active, intf, activeVrf);
  std::optional<L3::VrfName> fallbackVrf;
  if (policyConfigIntf(intf, AttachType::attachTypeFallback) == name()) {
    fallbackVrf = vrfForMap(intf, AttachType::attachTypeFallback);
  }
  vrfCounts_.countIs(VrfCounts::Kind::fallback, intf, fallbackVrf);

  if (active && Ovnet::PmapVrfIntfId::isPmapVrfIntfId(intf)) {
    namedByHardware_.insert(intf);
  } else {
    namedByHardware_.erase(intf);
  }
}

bool PolicyMapSm::countsAsFallback(IntfId intf) const {
  if (!vrfCountsCurrent_) return fallbackVrfCount() != 0;
  return vrfCounts_.countedUnder(VrfCounts::Kind::fallback, intf).has_value();
}

std::pair<std::set<L3::VrfName>, uint32_t> PolicyMapSm::admittedVrfs() {
  std::set<L3::VrfName> admitted;
  uint32_t fallbackVrfs = 0;
  for (const auto& [vrfName, count] : vrfCounts_.vrfs()) {
    if (!allowedInVrfMap(vrfName) && !global().allowL2Intf()) continue;
    admitted.insert(admitted.end(), vrfName);
    if (count.fallback != 0) ++fallbackVrfs;
  }
  return {std::move(admitted), fallbackVrfs};
}

/// Removals come first, so that what they free is there for the additions.
void PolicyMapSm::syncVrfMap(const std::set<L3::VrfName>& wanted) {
  const auto vrfMap = policy().vrfMap();
  for (const auto& [vrfName, flag] : vrfMap->vrf()) {
    if (wanted.contains(vrfName)) continue;
    VEK_TRACE(8, "{}::updateVrfMap: vrfMapCollDel vrf:{}", *this, vrfName);
    POLICY_RECORD(0, "vrfMapCollDel vrf: {}", vrfName);
    vrfMap->vrfDel(vrfName);
  }
  for (const L3::VrfName& vrfName : wanted) {
    if (vrfMap->vrfHas(vrfName)) continue;
    VEK_TRACE(8, "{}::updateVrfMap: vrfMapCollIs vrf:{}", *this, vrfName);
    POLICY_RECORD(0, "vrfMapCollIs vrf: {}", vrfName);
    vrfMap->vrfIs(vrfName, true);
  }
}

}  // namespace PolicyMap

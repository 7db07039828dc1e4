// The interfaces on which the policy is active, and the VRFs that they bring with them.

#include <unordered_set>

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
  if (!initialized()) return;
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

  const IntfId parent = Ovnet::SubIntfId::parentIntfId(intf);
  if (!Ovnet::PortChannelIntfId::isPortChannelIntfId(intf) || !aclHelper().expandPortChannels()) {
    processSingleActiveIntf(parent, intf, matchTypes, requestUpdate);
  } else if (const auto lag = global().lagIntf(parent)) {
    for (const auto& [member, flag] : lag->intf()) processSingleActiveIntf(member, intf, matchTypes, requestUpdate);
  }
  updateVrfMap(intf);
}

void PolicyMapSm::requestAgainWhereNotCarriedOut(IntfId intf, MatchTypes matchTypes) {
  // Before it is initialized, the machine has asked for nothing.
  for (const auto option : Option::all) {
    std::vector<IntfId> notCarriedOut;
    if (initialized()) {
      for (const auto& [physical, requested] : policy().activeIntfRequested(option).entries()) {
        if (requested->activeIntfHas(intf) && !policy().intfPresent(physical, intf, option))
          notCarriedOut.push_back(physical);
      }
    }
    for (const IntfId physical : notCarriedOut) {
      VEK_TRACE(7, "{}::{}: {} {} {}", *this, __func__, physical, intf, option);
      policy().activeIntfRequestedForget(option, physical, intf);
    }
  }
  if (policyActive_->activeIntfGet(intf) == matchTypes) {
    doHandleActiveIntf(intf, true);
  } else {
    policyActive_->activeIntfIs(intf, matchTypes);
  }
}

void PolicyMapSm::updatePolicyMapActive() {
  policy().policyMapActiveIs(!policyActive_->activeIntf().empty() || fallbackVrfCount() != 0);
}

void PolicyMapSm::processSingleActiveIntf(IntfId intf, IntfId logicalIntf, MatchTypes matchTypes, bool requestUpdate) {
  VEK_TRACE(8, "{}::{}: {}, {} matchTypes: {} << requestUpdate: {}", *this, __func__, intf, logicalIntf, matchTypes,
            requestUpdate);
  const L3::VrfName previousVrf = policy().intfVrfNameRequested(logicalIntf);
  L3::VrfName currentVrf = vrfConfiguredForIntf(logicalIntf);
  if (currentVrf.empty()) currentVrf = L3::defaultVrf();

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

  for (const auto option : Option::all) {
    if (!hasOwnRequests(option)) continue;
    const bool had = policy().activeIntfRequested(option).contains(intf);
    if (!needUpdateRequest(matchTypes, option, had, intf, logicalIntf, policyCommonData(), forceUpdate)) continue;

    request.option = option;
    request.remove = !matchTypes.has(option);
    request.vrfName = request.remove ? previousVrf : currentVrf;
    if (requestUpdate) postIntfRequest(request);
    recordRequested(request);
    if (!requestUpdate) recordPresent(request);
  }
}

void PolicyMapSm::postIntfRequest(const PolicyUpdateRequest& request) {
  const OptionWords words = wordsFor(request.option);
  VEK_ASSERT_MSG(request.remove || policyActive_->activeIntfHas(request.logicalIntf),
                 "{} needs update request but is not a removal, nor is active anywhere", words.inAssertion);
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
    policy().intfVrfNameIs(request.logicalIntf, request.vrfName);
    return;
  }

  matchIntf->intfDel(request.logicalIntf);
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

  // An update looks at all the interfaces, whichever it is asked for.
  if (!policyActive_->activeIntf().empty()) return updateVrfMap(policyActive_->activeIntf().begin()->first);
  for (const auto& [intf, fallbackPolicy] : intfConfig_->intfFallback().entries()) {
    if (fallbackPolicy == name()) return updateVrfMap(intf);
  }
}

void PolicyMapSm::updateVrfMap(IntfId intf) {
  if (!isVrfAware() || !policyCommonData()) return;
  VEK_ASSERT(routingVrfInfoDir());
  VEK_ASSERT(routing6VrfInfoDir());
  VEK_ASSERT(globalCommonData()->aclHelper());
  VEK_ASSERT(intfConfig());
  const MatchTypes matchTypes = policyActive_->activeIntf(intf);
  VEK_TRACE(8, "{}::{} sm: {} intf:{} matchType: {}", *this, __func__, name(), intf, matchTypes);
  POLICY_RECORD(0, "updateVrfMap: sm: {} intf: {} matchTypes: v4:{} v6:{} mac: {} mpls: {}", name(), intf,
                matchTypes.ipv4, matchTypes.ipv6, matchTypes.mac, matchTypes.mpls);

  std::unordered_set<L3::VrfName, Selto::Hash> seen;
  std::set<L3::VrfName> wanted;
  const auto consider = [&](const L3::VrfName& vrfName) {
    if (seen.contains(vrfName)) return;
    seen.insert(vrfName);
    if (allowedInVrfMap(vrfName) || global().allowL2Intf()) wanted.insert(vrfName);
  };

  for (const auto& [fallbackIntf, fallbackPolicy] : intfConfig_->intfFallback().entries()) {
    if (fallbackPolicy == name()) consider(vrfForMap(fallbackIntf, AttachType::attachTypeFallback));
  }
  fallbackVrfCount_.set(*this, static_cast<uint32_t>(wanted.size()));
  updatePolicyMapActive();
  VEK_TRACE(8, "{}::{}: policyMapActiveIs {}", *this, __func__, policy().policyMapActive());

  for (const auto& [activeIntf, activeTypes] : policyActive_->activeIntf().entries()) {
    consider(vrfForMap(activeIntf, AttachType::attachTypePrimary));
  }
  syncVrfMap(wanted);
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

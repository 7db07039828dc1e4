/*
 * Keeps the state of one policy: where it is requested and applied, which options need a rewrite,
 * and how an update ends. Tables that exist once per match option are reached through member
 * pointers chosen by the option's number. Changes run between beginUpdate and endUpdate, which
 * count nested brackets of the same reason and publish a result when the outermost closes without
 * a posted rewrite. The remaining functions answer queries on bindings, VRFs and the order of
 * programmings, and decide whether a request is needed.
 */
#include "varediz/types/PolicyMapSmCommonData.h"

#include <algorithm>
#include <array>

#include "platform/runtime/Trace.h"
#include "varediz/types/CollectorInputs.h"
#include "varediz/types/ExternalClassMapCommonData.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/RulePriorityData.h"
#include "varediz/types/RuleToCounterReqId.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

// Relies on the options being numbered from 0 without gaps, in the order of the twins below.
bool isKnown(ClassMapMatchOption option) { return Selto::numberOf(option) < Option::all.size(); }

/// Picks one of four twins, given in the order of the options.
template <class Twin>
Twin twinOf(ClassMapMatchOption option, Twin ipv4, Twin ipv6, Twin mac, Twin mpls) {
  // The number indexes a four-element array next, so an unknown option must be stopped here.
  VEK_ASSERT_AS(isKnown(option), "false && \"Invalid option type\"");
  return std::array{ipv4, ipv6, mac, mpls}[Selto::numberOf(option)];
}

}  // namespace

PolicyMapSmCommonData::PolicyMapSmCommonData(PolicyMapSmKey key) : key_(std::move(key)) {
  externalDataIs();
  classWithSflowIs();
  classWithFlowTrackingIs();
}

PolicyMapSmCommonData::~PolicyMapSmCommonData() {
  externalDataDel();
  prioClassDelAll();
  // Clears all four maps of requested interfaces through the same selector that the accessors use.
  for (const auto option : Option::all) (this->*requestedOf(option)).clear(*this);
  logicalIntfDelAll();
  vrfMapDel();
  ruleToCounterReqIdDelAll();
  rulePriorityDelAll();
  classWithSflowDel();
  classWithFlowTrackingDel();
  stepDelAll();
}

Selto::String PolicyMapSmCommonData::strDesc() const { return Selto::format("PolicyMapSmCommonData({})", key()); }

Selto::Ptr<PolicyMapSmCommonData> policyMapSmCommonDataFactory(const PolicyMapSmKey& key) {
  return Selto::make<PolicyMapSmCommonData>(key);
}

// Attributes by match option.

auto PolicyMapSmCommonData::requestedOf(ClassMapMatchOption option) -> RequestedIntfs PolicyMapSmCommonData::* {
  using Self = PolicyMapSmCommonData;
  // A pointer to member, not a reference, lets const and non-const callers share one selection.
  return twinOf(option, &Self::activeIntf4Requested_, &Self::activeIntf6Requested_, &Self::activeIntfMacRequested_,
                &Self::activeIntfMplsRequested_);
}

auto PolicyMapSmCommonData::appliedOf(ClassMapMatchOption option) -> IntfFlags PolicyMapSmCommonData::* {
  using Self = PolicyMapSmCommonData;
  return twinOf(option, &Self::intf4_, &Self::intf6_, &Self::intfMac_, &Self::intfMpls_);
}

Selto::Ptr<LogicalToActiveIntf> PolicyMapSmCommonData::activeIntfRequestedIs(ClassMapMatchOption option,
                                                                             Ovnet::IntfId intfId) {
  return (this->*requestedOf(option)).create(*this, "activeIntfRequested", intfId);
}

Selto::Ptr<LogicalToActiveIntf> PolicyMapSmCommonData::activeIntfRequestedDel(ClassMapMatchOption option,
                                                                              Ovnet::IntfId intfId) {
  return (this->*requestedOf(option)).detach(*this, intfId);
}

void PolicyMapSmCommonData::activeIntfRequestedForget(ClassMapMatchOption option, Ovnet::IntfId intfId,
                                                      Ovnet::IntfId logicalIntf) {
  // Looks the entry up without creating it, so forgetting an unknown interface changes nothing.
  const auto requested = (this->*requestedOf(option)).valueOrDefault(intfId);
  if (!requested) return;
  requested->activeIntfDel(logicalIntf);
  // If the entry held two logical interfaces, the first call leaves it with one, and the second
  // removes it.
  if (requested->activeIntf().empty()) activeIntfRequestedDel(option, intfId);
}

bool PolicyMapSmCommonData::intf(ClassMapMatchOption option, Ovnet::IntfId intfId) const {
  return intf(option).valueOrDefault(intfId);
}

void PolicyMapSmCommonData::intfIs(ClassMapMatchOption option, Ovnet::IntfId intfId, bool applied) {
  (this->*appliedOf(option)).set(*this, intfId, applied);
}

bool PolicyMapSmCommonData::intfDel(ClassMapMatchOption option, Ovnet::IntfId intfId) {
  return (this->*appliedOf(option)).take(*this, intfId);
}

void PolicyMapSmCommonData::requestRewrite(ClassMapMatchOption option) {
  VEK_ASSERT_AS(isKnown(option), "false && \"Unknown type\"");
  // The step itself is the signal to whoever watches the counter, so the amount does not matter.
  twinOf(option, &rewritePolicy_, &rewritePolicy6_, &rewritePolicyMac_, &rewritePolicyMpls_)->add(*this, 1);
}

// The update bracket.

void PolicyMapSmCommonData::beginUpdate(const PolicyUpdateRequest& request) {
  VEK_TRACE(8, "{}::{}: {}, {}", *this, __func__, request.reasonType, request.reasonKey);
  // A nested begin counts only if its reason equals the open one, and endUpdate applies the same
  // test. Begin A, A, B and end B, A, A take the count through 1, 2, 2, 2, 1, 0. Counting B on one
  // side only would close the bracket too early or never.
  if (openReason() != PolicyUpdateReason::none) {
    if (request.reasonType == openReason()) updateRequestCountInc();
    return;
  }

  VEK_TRACE(7, "Begin update for type {}, {}", request.reasonType, request.reasonKey);
  VEK_ASSERT(updateRequestCount() == 0);
  updateRequestCountIs(1);
  updatedActionIs(false);
  updatedAclIs(false);
  resultIs(OperationProgress::none);
  // Stored last, since this opens the bracket: whoever reacts to it finds the flags and the result
  // already reset.
  updateRequestIs(request);
}

void PolicyMapSmCommonData::endUpdate(const PolicyUpdateRequest& request) {
  VEK_TRACE(8, "{}::{}: {}, {}", *this, __func__, request.reasonType, request.reasonKey);
  // The order of the tests matters: an end with another reason must return before it can lower the
  // count.
  if (request.reasonType != openReason() || updateRequestCountDec() != 0) return;

  // The stored request may hold the last reference.
  const Selto::Ptr<PolicyMapSmCommonData> keepAlive(this);
  // Must come before the test of updatedAcl and while the request is still stored, because the
  // raised counters make the owner post rewrites under that request and set the flag.
  if (fallbackEnabled()) {
    for (const auto& [option, inHardware] : created()) requestRewrite(option);
    fallbackEnabledIs(false);
  }
  // After a posted rewrite the result stays `none`, as beginUpdate left it. Otherwise it is
  // `succeeded` if an action was pushed and `created` has entries, and `ignored` if either is
  // lacking.
  if (!updatedAcl()) {
    const bool reachedHardware = updatedAction() && !created().empty();
    resultIs(reachedHardware ? OperationProgress::succeeded : OperationProgress::ignored);
  }
  VEK_TRACE(7, "End update for type {}, {}", request.reasonType, request.reasonKey);
  // Clearing the request closes the bracket, and the next beginUpdate then counts as an outermost
  // one.
  updateRequestIs({});
}

// Queries.

bool PolicyMapSmCommonData::matchOptionCreated(ClassMapMatchOption option, bool matchMacInIpDb) const {
  // MAC has no entry of its own to consult in this mode, so the IP options answer for it.
  if (option == Option::mac && matchMacInIpDb) return created(Option::ipv4) || created(Option::ipv6);
  return created(option);
}

std::optional<Selto::Time> PolicyMapSmCommonData::bindingRefused(ClassMapMatchOption option,
                                                                 const IntfPair& intf) const {
  const auto refused = bindingRefused_.find({option, intf});
  return refused == bindingRefused_.end() ? std::nullopt : std::optional(refused->second);
}

void PolicyMapSmCommonData::tableCommittedIs(ClassMapMatchOption option, Selto::Time programmed) {
  // Outcomes may be read out of order: the latest programming counts.
  Selto::Time& latest = tableCommitted_[option];
  // If a programming at time 20 is reported before one at time 10, the value stays 20.
  latest = std::max(latest, programmed);
}

bool PolicyMapSmCommonData::tableCommittedSince(ClassMapMatchOption option, Selto::Time carriedOut) const {
  const auto committed = tableCommitted_.find(option);
  // Strictly later: a commit with the very same time does not count, nor does an option that has
  // no commit recorded.
  return committed != tableCommitted_.end() && committed->second > carriedOut;
}

bool PolicyMapSmCommonData::intfPresent(Ovnet::IntfId intfId, Ovnet::IntfId logicalIntfId,
                                        ClassMapMatchOption option) const {
  VEK_TRACE(8, "PolicyMapSmCommonData::{}: {}, {}, intfId: {}, logicalIntf: {}", __func__, name(), option, intfId,
            logicalIntfId);
  // The flag covers the physical interface as a whole. The binding below must also name this
  // logical interface, as another one may be what carries the policy there.
  if (!intf(option, intfId)) return false;
  const auto bindings = logicalIntf(intfId);
  const auto binding = bindings ? bindings->matchIntf(option) : nullptr;
  return binding && binding->intfHas(logicalIntfId);
}

L3::VrfName PolicyMapSmCommonData::intfVrfName(Ovnet::IntfId intfId, Ovnet::IntfId logicalIntfId,
                                               ClassMapMatchOption option) const {
  const auto bindings = logicalIntf(intfId);
  const auto binding = bindings ? bindings->matchIntf(option) : nullptr;
  if (binding) {
    // The binding may exist without a VRF for this logical interface, in which case the search
    // goes on to the general map.
    if (const auto given = binding->intfVrfNameGet(logicalIntfId)) return *given;
  }
  return intfVrfName(logicalIntfId);
}

bool needUpdateRequest(MatchTypes matchTypes, ClassMapMatchOption option, bool active, Ovnet::IntfId intf,
                       Ovnet::IntfId activeIntf, const Selto::Ptr<PolicyMapSmCommonData>& policyData,
                       bool forceUpdate) {
  VEK_TRACE(8, "needUpdateRequest{} active: {} intf: {} activeIntf: {} forceUpdate {}", option, active, intf,
            activeIntf, forceUpdate);
  // Must precede the lookup at the end, whose selector asserts that the option is known.
  if (!isKnown(option)) return false;
  // The option is not wanted, so a request is needed only to take it away where it is active.
  if (!matchTypes.has(option)) return active;
  if (!active || forceUpdate) return true;
  // Wanted and already active: a request is due only if this logical interface is not yet
  // recorded. This is the one path that reads `policyData`, so it must not be null here, and the
  // lookup is what can leave the empty record.
  return !policyData->activeIntfRequestedIs(option, intf)->activeIntfHas(activeIntf);
}

}  // namespace PolicyMap

/*
 * Forwards installed-status changes from the helper to the policy's state machine, through watches
 * nested in three levels: policies, the match options of each, and the interfaces or lag
 * interfaces of each option. A change at one level rebuilds the watches below it, so `pmapStatus_`
 * follows the helper's tree. While a batch runs, the handlers that would forward a change store
 * just its key in `heldBack_`. When the batch ends, those same handlers run again for the stored
 * keys and read the helper's state at that moment.
 */
#include "varediz/servicepolicy/InstalledStatusMirror.h"

#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/IntfRecords.h"

VEK_TRACE_FACILITY("PolicyMapServicePolicySm");

namespace PolicyMap {

InstalledStatusMirror::InstalledStatusMirror(ServicePolicySm& sm) : ServicePolicyComponent(sm) {
  // Without a helper no watch is set up, so nothing calls the handlers, which use `helper()`
  // unchecked.
  if (!helper()) return;
  policyStatusWatch_ =
      watch(helper(), PolicyMapAclHelper::policyStatusField, &InstalledStatusMirror::handlePolicyStatus);
  // Policies already present need their nested watches too. This passes nothing on, since
  // handlePolicyStatus just sets up watches.
  for (const auto& [policyName, status] : helper()->policyStatus()) handlePolicyStatus(policyName);
  batchInProgressWatch_ =
      watch(helper(), PolicyMapAclHelper::batchInProgressField, &InstalledStatusMirror::handleBatchInProgress);
}

// The handlers below hold the watched entities by plain pointers: a watch ends with its entity.

void InstalledStatusMirror::handlePolicyStatus(const Selto::String& policyName) {
  // Erasing first drops the watches on the former entity, so a deleted policy leaves no entry
  // behind and a replaced one starts afresh.
  pmapStatus_.erase(policyName);
  const PolicyStatus* status = helper()->policyStatus(policyName).get();
  if (!status) return;

  pmapStatus_[policyName].intfByOption =
      watch(status, PolicyStatus::intfByOptionField, [this, status](ClassMapMatchOption option) {
        watchMatchStatus(*status, option);
        handleMatchOptionStatus(*status, option);
      });
  for (const auto& [option, matchStatus] : status->intfByOption()) watchMatchStatus(*status, option);
}

void InstalledStatusMirror::watchMatchStatus(const PolicyStatus& policyStatus, ClassMapMatchOption option) {
  const Selto::String& name = policyStatus.policyName();
  const MatchOptionStatus* status = policyStatus.intfByOption(option).get();
  auto& watches = pmapStatus_[name].matchStatus;
  // The option is gone, so both of its watches go with it. Otherwise the assignment below replaces
  // those set on an earlier entity under the same option.
  if (!status) return void(watches.erase(option));
  watches[option] = {
      watch(status, MatchOptionStatus::intfField,
            [this, name, status](const IntfPair& pair) { handleIntfPair(name, *status, pair); }),
      watch(status, MatchOptionStatus::lagIntfForBalancedPolicingField,
            [this, name, status](Ovnet::IntfId lagIntf) { handleLagIntfInstalledStatus(name, *status, lagIntf); })};
}

void InstalledStatusMirror::handleMatchOptionStatus(const PolicyStatus& status, ClassMapMatchOption option) {
  COMPONENT_TRACE(8, " policyName: {} matchOption: {}", status.policyName(), option);
  if (heldBackByBatch()) return void(heldBack_.options.emplace(status.policyName(), option));
  // Only a removal is passed on from here, as an empty InstalledStatus. An option that exists
  // reports through its interface watches instead.
  if (status.intfByOptionHas(option)) return;
  if (const auto policySm = recipient(status.policyName(), __func__, "status update")) {
    policySm->handlePolicyInstalledStatus(option, InstalledStatus(), {});
  }
}

void InstalledStatusMirror::handleIntfPair(const Selto::String& policyName, const MatchOptionStatus& status,
                                           const IntfPair& pair) {
  COMPONENT_TRACE(8, " policyName: {} matchOption: {} intfPair: {}", policyName, status.matchOption(), pair);
  // An option holds either plain interfaces or lag interfaces for balanced policing. Each handler
  // drops its change if the other kind is present, before anything is held back.
  if (!status.lagIntfForBalancedPolicing().empty()) {
    COMPONENT_TRACE(0, " !matchStatus()->lagIntfForBalancedPolicings() does not hold for policy: {}", policyName);
    return;
  }
  // The key is stored without its status, so three changes to one pair within a batch leave one
  // entry and lead to one call with the last status.
  if (heldBackByBatch()) return void(heldBack_.intf.emplace(policyName, status.matchOption(), pair));
  if (const auto policySm = recipient(policyName, __func__, "status update")) {
    policySm->handleIntfInstalledStatus(pair.intfId, pair.logicalIntf, status.matchOption(), status.intf(pair));
  }
}

void InstalledStatusMirror::handleLagIntfInstalledStatus(const Selto::String& policyName,
                                                         const MatchOptionStatus& status, Ovnet::IntfId lagIntf) {
  COMPONENT_TRACE(8, " policyName: {} matchOption: {} lagIntf: {}", policyName, status.matchOption(), lagIntf);
  if (!status.intf().empty()) {
    COMPONENT_TRACE(0, " !matchStatus()->intfs() does not hold for policy: {}", policyName);
    return;
  }
  if (heldBackByBatch()) return void(heldBack_.lagIntf.emplace(policyName, status.matchOption(), lagIntf));
  const auto policySm = recipient(policyName, __func__, "installed status update");
  const auto installed = status.lagIntfForBalancedPolicingGet(lagIntf);
  // An entry that is present but none is not passed on. An absent entry means a deletion and goes
  // on as an empty InstalledStatus through `value_or` below.
  if (!policySm || (installed && installed->isNone())) return;

  COMPONENT_TRACE(2, " - {} installed status for policy: {} on lag intf: {} for balanced lag policing",
                  installed ? "add" : "delete", policyName, lagIntf);
  policySm->handleLagIntfInstalledStatus(lagIntf, status.matchOption(), installed.value_or(InstalledStatus()));
}

// When this returns true the caller must store its key, which is then the sole record of the
// change.
bool InstalledStatusMirror::heldBackByBatch() const {
  if (!helper()->batchInProgress()) return false;
  VEK_TRACE(4, "Batch in-progress, skip update of status");
  return true;
}

/// Each entry that changed during the batch is passed on as the helper has it now. An option goes before its entries,
/// which it may have taken along.
void InstalledStatusMirror::handleBatchInProgress() {
  if (helper()->batchInProgress()) return;
  // Emptied before the replay: should a handler hold a key back again, it goes into the fresh
  // sets, not into those being iterated.
  const HeldBack held = std::exchange(heldBack_, {});
  // Looked up anew for each key, because the policy or option may have gone during the batch; null
  // makes the loops below skip the entry.
  const auto matchStatus = [this](const Selto::String& policyName, ClassMapMatchOption option) {
    const auto status = helper()->policyStatus(policyName);
    return status ? status->intfByOption(option) : nullptr;
  };
  for (const auto& [policyName, option] : held.options) {
    if (const auto status = helper()->policyStatus(policyName)) handleMatchOptionStatus(*status, option);
  }
  for (const auto& [policyName, option, pair] : held.intf) {
    if (const auto status = matchStatus(policyName, option)) handleIntfPair(policyName, *status, pair);
  }
  for (const auto& [policyName, option, lagIntf] : held.lagIntf) {
    if (const auto status = matchStatus(policyName, option)) handleLagIntfInstalledStatus(policyName, *status, lagIntf);
  }
}

// Returns null, after a trace that names the calling handler, if the policy has no state machine;
// callers must check.
Selto::Ptr<PolicyMapSm> InstalledStatusMirror::recipient(const Selto::String& policyName, std::string_view handler,
                                                         std::string_view update) const {
  const auto policySm = sm_.policyMapSmNamed(policyName);
  if (!policySm) {
    VEK_TRACE(0, "{}::{} could not find PolicyMapSm for policy: {} skip {}", address(), handler, policyName, update);
  }
  return policySm;
}

}  // namespace PolicyMap

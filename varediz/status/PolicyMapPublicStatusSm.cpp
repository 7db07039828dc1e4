/*
 * Turns the install results that interfaces report in status_ into public entries, either one per
 * interface or one for a whole VRF. The watches lead to handlePublicStatus, which writes or
 * withdraws the interface's own entry at once but merely marks a covering VRF in
 * vrfStatusToUpdate_. processPublicVrfStatus later takes those marks and recomputes the VRFs from
 * their members' reports. A change of VRF membership or of fallback runs that step itself through
 * republish; after a plain status change the marks wait for the next call.
 */
#include "varediz/status/PolicyMapPublicStatusSm.h"

#include <algorithm>

#include "platform/runtime/Trace.h"
#include "platform/schema/PolicyConfig.h"
#include "platform/schema/PolicyStatus.h"
#include "varediz/types/VrfApplicationInfo.h"

VEK_TRACE_FACILITY("PolicyMapPublicStatusSm");

namespace PolicyMap {

PolicyMapPublic::ClassMapMatch toPublicMatchOption(ClassMapMatchOption option) {
  // The cast carries the number across unchanged, so both enums must give the same option the same
  // value, up to mpls.
  VEK_ASSERT_MSG(option <= Option::mpls, "Unsupported public matchOption");
  return static_cast<PolicyMapPublic::ClassMapMatch>(option);
}

// The watches have no owner, because this machine keeps publishing while its policy's machine is switched off.
PolicyMapPublicStatusSm::PolicyMapPublicStatusSm(Selto::String policyName, Selto::Ptr<const VrfConfig> vrfConfig,
                                                 Selto::Ptr<const VrfApplicationInfo> vrfApplicationInfo,
                                                 Selto::Ptr<const PolicyMapStatus> status,
                                                 Selto::Ptr<PolicyMapPublic::PolicyMapStatus> publicStatus)
    : policyName_(std::move(policyName)),
      vrfConfig_(std::move(vrfConfig)),
      vrfApplicationInfo_(std::move(vrfApplicationInfo)),
      status_(std::move(status)),
      publicStatus_(std::move(publicStatus)) {
  intfToVrfWatch_ = Selto::subscribeFor(nullptr, vrfApplicationInfo_, VrfApplicationInfo::intfToVrfField,
                                        &PolicyMapPublicStatusSm::handleIntfToVrfChange, this);
  fallbackIntfsWatch_ = Selto::subscribeFor(nullptr, vrfApplicationInfo_, VrfApplicationInfo::fallbackIntfsField,
                                            &PolicyMapPublicStatusSm::handleFallbackIntfsChange, this);
  intfStatusWatch_ = Selto::subscribeFor(nullptr, status_, PolicyMapStatus::intfStatusField,
                                         &PolicyMapPublicStatusSm::handleIntfStatus, this);
  // Interfaces already present need their own watch on the installed field. This only subscribes;
  // their current results are not published here.
  for (const auto& [intf, intfStatus] : status_->intfStatus()) watchIntfStatus(intf);
}

PolicyMapPublicStatusSm::~PolicyMapPublicStatusSm() = default;

Selto::String PolicyMapPublicStatusSm::strDesc() const {
  return Selto::format("PolicyMapPublicStatusSm({})", status_->name());
}

// Must run again whenever the interface's entry is replaced, because the watch is tied to one
// IntfStatus object. Assigning under the same key drops the watch on the former object, and a
// vanished entry takes its watch with it.
void PolicyMapPublicStatusSm::watchIntfStatus(Ovnet::IntfId intf) {
  const auto intfStatus = status_->intfStatus(intf);
  if (!intfStatus) return void(installedWatches_.erase(intf));
  // The callback looks the status up when it fires, so a removed option arrives as nullopt and is
  // withdrawn.
  installedWatches_[intf] = Selto::subscribe(
      intfStatus, IntfStatus::installedField,
      [this, intf](ClassMapMatchOption option) { handlePublicStatus(intf, option, reportedStatus(intf, option)); });
}

void PolicyMapPublicStatusSm::handleIntfStatus(Ovnet::IntfId intf, const Selto::Ptr<IntfStatus>* previous) {
  watchIntfStatus(intf);
  // Options of the former entry are looked up anew, which withdraws those that are gone; the
  // second loop then adds only the options that are new. If the old entry had A and B and the new
  // one has B and C, the first loop withdraws A and refreshes B, and the second publishes C.
  if (previous) {
    for (const auto& [option, installed] : (*previous)->installed())
      handlePublicStatus(intf, option, reportedStatus(intf, option));
  }
  if (const auto current = status_->intfStatus(intf)) {
    for (const auto& [option, installed] : current->installed()) {
      if (!previous || !(*previous)->installedHas(option)) handlePublicStatus(intf, option, installed);
    }
  }
}

// The VRF that was left and the one that was joined both lose or gain a member, so both are marked
// before republish recomputes them.
void PolicyMapPublicStatusSm::handleIntfToVrfChange(Ovnet::IntfId intf, const L3::VrfName* previous) {
  if (previous) vrfStatusToUpdate_.insert(*previous);
  if (const auto current = vrfApplicationInfo_->intfToVrfGet(intf)) vrfStatusToUpdate_.insert(*current);
  republish(intf);
}

void PolicyMapPublicStatusSm::handleFallbackIntfsChange(Ovnet::IntfId intf) {
  VEK_TRACE(8, "{}::{}: {}", *this, __func__, intf);
  // Fallback matters only under a covering VRF. Elsewhere the interface has its own entry either
  // way, and nothing needs to change.
  if (const auto vrf = coveringVrf(intf)) {
    vrfStatusToUpdate_.insert(*vrf);
    republish(intf);
  }
}

void PolicyMapPublicStatusSm::republish(Ovnet::IntfId intf) {
  // The VRF entries are settled before the interface's own entries are touched. The loop below may
  // mark the covering VRF again, and that mark stays for the next processPublicVrfStatus.
  processPublicVrfStatus({Option::all.begin(), Option::all.end()});
  for (const auto option : Option::all) handlePublicStatus(intf, option, getInstalledStatus(intf, option));
}

// Chooses where a result shows up. A withdrawn result removes the interface's entry, a result
// under a covering VRF counts towards that VRF, and any other is published for the interface
// itself.
void PolicyMapPublicStatusSm::handlePublicStatus(Ovnet::IntfId intf, ClassMapMatchOption option,
                                                 const std::optional<InstalledStatus>& installed) {
  VEK_TRACE(8, "{}::{}: {} {} {}", *this, __func__, intf, option, installed ? installed->strDesc() : "None");
  const Match match = toPublicMatchOption(option);
  InstalledStatus ownStatus = installed.value_or(InstalledStatus());
  if (!installed) {
    // The VRF is taken from the record made when the result was covered, since by now the
    // interface may have moved or the policy may no longer apply there.
    if (const auto covered = intfToVrf_.extract({intf, option})) vrfStatusToUpdate_.insert(covered.mapped());
  } else if (const auto vrf = coveringVrf(intf)) {
    vrfStatusToUpdate_.insert(*vrf);
    intfToVrf_[{intf, option}] = *vrf;
    // A fallback interface keeps its own entry although its VRF is covered; aggregate leaves it
    // out in turn.
    if (!vrfApplicationInfo_->fallbackIntfsHas(intf)) ownStatus = {};
  }
  processPublicIntfStatus(intf, match, ownStatus);
}

void PolicyMapPublicStatusSm::processPublicIntfStatus(Ovnet::IntfId intf, Match match,
                                                      const InstalledStatus& installed) {
  VEK_TRACE(8, "{}::{}: {} {} {}", *this, __func__, intf, match, installed);
  if (!installed.isNone()) {
    publicStatus_->intfStatusIs(intf)->statusIs(match, installed);
  } else if (const auto entry = publicStatus_->intfStatus(intf)) {
    entry->statusDel(match);
    if (entry->status().empty()) publicStatus_->intfStatusDel(intf);
  }
}

void PolicyMapPublicStatusSm::processPublicVrfStatus(const ClassMapMatchOptions& options) {
  VEK_TRACE(8, "{}::{} options count: {}", *this, __func__, options.size());
  // The marks don't record an option, and one call clears them all. The caller therefore has to
  // pass every option that may have changed.
  const std::set<L3::VrfName> vrfs = std::exchange(vrfStatusToUpdate_, {});
  for (const auto option : options) {
    const Match match = toPublicMatchOption(option);
    for (const L3::VrfName& vrf : vrfs) {
      if (const auto installed = aggregate(vrf, option)) {
        VEK_TRACE(5, "Creating status for vrf {}", vrf);
        publicStatus_->vrfStatusIs(vrf)->statusIs(match, *installed);
      } else {
        removeVrfStatus(vrf, match);
      }
    }
  }
}

void PolicyMapPublicStatusSm::removeVrfStatus(const L3::VrfName& vrf, Match match) {
  VEK_TRACE(8, "{}::{}: {} {}", *this, __func__, vrf, match);
  const auto entry = publicStatus_->vrfStatus(vrf);
  if (!entry || !entry->statusHas(match)) return;
  entry->statusDel(match);
  if (entry->status().empty()) publicStatus_->vrfStatusDel(vrf);
}

// Returns nullopt, which removes the VRF's public entry, when the VRF is gone or no longer has
// this policy, while a counted member has yet to report, or when no member counts.
// vrfApplicationInfo_ needs no null check, because VRF names are marked only from its data.
std::optional<InstalledStatus> PolicyMapPublicStatusSm::aggregate(const L3::VrfName& vrf, ClassMapMatchOption option) {
  const auto members = vrfApplicationInfo_->vrfToIntfs(vrf);
  if (!members || !isPolicyAppliedOnVrf(vrf)) {
    awaitedMember_.erase({vrf, option});
    return std::nullopt;
  }
  if (awaitsAMember(*members, option)) return std::nullopt;

  bool anyCounted = false;
  std::string failures;
  for (const Ovnet::IntfId member : members->intf()) {
    if (vrfApplicationInfo_->fallbackIntfsHas(member)) continue;
    anyCounted = true;
    // The dereference relies on awaitsAMember having returned false, which means that each member
    // outside fallback has reported this option.
    const InstalledStatus installed = *reportedStatus(member, option);
    // One failed member fails the VRF. If a and c fail with reasons x and y, the text is "a: x", a
    // newline and "c: y"; the last newline is cut off below.
    if (installed.state == InstalledState::failed) failures += fmt::format("{}: {}\n", member, installed.reason);
  }
  if (!anyCounted) return std::nullopt;
  if (failures.empty()) return InstalledStatus{InstalledState::installed};
  failures.pop_back();
  return InstalledStatus{InstalledState::failed, failures};
}

// Members report one by one. Starting each search where the last one ended keeps all the searches together linear.
bool PolicyMapPublicStatusSm::awaitsAMember(const VrfMembers& members, ClassMapMatchOption option) {
  const auto unreported = [&](Ovnet::IntfId member) {
    return !vrfApplicationInfo_->fallbackIntfsHas(member) && !reportedStatus(member, option);
  };
  // A new record starts at interface 0, so the first search covers all members. The position is
  // kept as an id, not an iterator, since membership can change between calls.
  const auto awaited = awaitedMember_.try_emplace({members.vrfName(), option}).first;
  const auto end = members.intf().end();
  auto found = std::find_if(members.intf().from(awaited->second), end, unreported);
  // Members before the starting point may have withdrawn their report meanwhile, so reaching the
  // end proves nothing until a full pass finds none. With members 1 to 4 and 3 awaited, a search
  // that finds 3 and 4 reported goes back to check 1 and 2.
  if (found == end && awaited->second) found = std::find_if(members.intf().begin(), end, unreported);

  if (found == end) {
    awaitedMember_.erase(awaited);
    return false;
  }
  awaited->second = *found;
  return true;
}

std::optional<InstalledStatus> PolicyMapPublicStatusSm::getInstalledStatus(Ovnet::IntfId intf,
                                                                           ClassMapMatchOption option) const {
  VEK_TRACE(8, "{}::{}: {} {}", *this, __func__, intf, option);
  return reportedStatus(intf, option);
}

// An interface without an entry and an entry without this option both read as nullopt, that is,
// not yet reported.
std::optional<InstalledStatus> PolicyMapPublicStatusSm::reportedStatus(Ovnet::IntfId intf,
                                                                       ClassMapMatchOption option) const {
  const auto intfStatus = status_->intfStatus(intf);
  return intfStatus ? intfStatus->installedGet(option) : std::nullopt;
}

std::optional<L3::VrfName> PolicyMapPublicStatusSm::coveringVrf(Ovnet::IntfId intf) const {
  const auto vrf = vrfApplicationInfo_ ? vrfApplicationInfo_->intfToVrfGet(intf) : std::nullopt;
  return vrf && isPolicyAppliedOnVrf(*vrf) ? vrf : std::nullopt;
}

// The names must match: a VRF with another policy, or without any, leaves its interfaces to be
// published one by one.
bool PolicyMapPublicStatusSm::isPolicyAppliedOnVrf(const L3::VrfName& vrf) const {
  const PolicyEnforcementConfig* applied = vrfConfig_ ? vrfConfig_->trafficPolicies().find(vrf) : nullptr;
  return applied && applied->policyName == policyName_;
}

Selto::Ptr<PolicyMapPublicStatusSm> policyMapPublicStatusSmFactory(
    Selto::String policyName, Selto::Ptr<const VrfConfig> vrfConfig,
    Selto::Ptr<const VrfApplicationInfo> vrfApplicationInfo, Selto::Ptr<const PolicyMapStatus> status,
    Selto::Ptr<PolicyMapPublic::PolicyMapStatus> publicStatus) {
  return Vek::makeActive<PolicyMapPublicStatusSm>(std::move(policyName), std::move(vrfConfig),
                                                  std::move(vrfApplicationInfo), std::move(status),
                                                  std::move(publicStatus));
}

}  // namespace PolicyMap

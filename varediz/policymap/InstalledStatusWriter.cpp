/*
 * Turns the outcomes of policy programming, of single interface requests and of balanced policing
 * into installed statuses per logical interface and match option. The first two pass a check on
 * the order of the hardware work and then meet in handleIntfInstalledStatus, which splits
 * port-channel members from plain interfaces. A member's report is recorded first, and the
 * port-channel's entry is then derived from the records of its members. Policing results bypass
 * those records and go straight to the port-channel's entry. Both sources share that entry and
 * tell their failures apart by how the reason text begins.
 */
#include "varediz/policymap/InstalledStatusWriter.h"

#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

using Ovnet::IntfId;
using Ovnet::EthIntfId::isEthIntfId;
using Ovnet::PortChannelIntfId::isPortChannelIntfId;
using Ovnet::SubIntfId::isSubIntfId;
using Ovnet::SubIntfId::parentIntfId;

namespace {

// The start of the reason is the only thing read here that marks a failure as one of policing. A
// policing failure worded differently would pass for a programming failure, and a later
// programming status would overwrite it.
constexpr std::string_view policerFailurePrefix = "Policers rebalancing failed";

// An Ethernet interface filed under a port-channel has its status kept per member. The same
// interface filed under itself gives false, and its status goes straight into intfStatus.
bool isLagMemberPair(IntfId intfId, IntfId logicalIntf) {
  return isEthIntfId(intfId) && isPortChannelIntfId(logicalIntf);
}

bool hasFailurePolicerInstalledStatus(const IntfStatus& intfStatus, ClassMapMatchOption option) {
  const InstalledStatus installed = intfStatus.installed(option);
  return installed.state == InstalledState::failed && installed.reason.startsWith(policerFailurePrefix);
}

// For a failed status exactly one of this and the check above is true, and for any other state
// neither is. A failure with the reason "no space" is true here, one with "Policers rebalancing
// failed: no space" is not.
bool hasFailureNonPolicerInstalledStatus(const IntfStatus& intfStatus, ClassMapMatchOption option) {
  return intfStatus.installed(option).state == InstalledState::failed &&
         !hasFailurePolicerInstalledStatus(intfStatus, option);
}

}  // namespace

// Keeps references and no copies, so the policy and its status must exist for as long as the
// writer does, and the status must not be null.
InstalledStatusWriter::InstalledStatusWriter(const PolicyMapSm& policy) : policy_(policy), status_(*policy.status()) {}

// Works in two passes. The first records the outcome and notes who carries the option, the second
// clears what is on record for Ethernet interfaces and members that were not noted.
void InstalledStatusWriter::handlePolicyInstalledStatus(ClassMapMatchOption option, const InstalledStatus& installed,
                                                        Selto::Time programmed) {
  VEK_TRACE(4, "{}::{} {}-->{}", policy_, __func__, option, installed);
  const auto& policy = *policy_.policyCommonData();

  std::set<IntfPair> currentMembers;
  std::set<IntfId> currentIntfs;
  for (const auto& [intfId, carried] : policy_.policyCommonData()->logicalIntf()) {
    const auto matchIntf = carried->matchIntf(option);
    // An interface without the option enters neither set, which is how the second pass comes to
    // clear what it reported earlier.
    if (!matchIntf) continue;
    // One that the hardware lacks carries nothing, whatever the policy's programming did.
    const bool absent = policy.intfAbsentHas(intfId);
    for (const auto& [logicalIntf, flag] : matchIntf->intf()) {
      if (speaksFor({intfId, logicalIntf}, option, installed, programmed)) {
        handleIntfInstalledStatus(intfId, logicalIntf, option, absent ? InstalledStatus() : installed);
      }
      // Noted even where speaksFor held the outcome back. The interface still carries the policy,
      // and leaving it out would make the cleanup below erase the very failure that was to be
      // kept.
      if (isLagMemberPair(intfId, logicalIntf)) {
        currentMembers.insert({intfId, logicalIntf});
      } else {
        currentIntfs.insert(logicalIntf);
      }
    }
  }

  // Has to wait until the walk above is over, because a member that is merely not reached yet
  // would look stale.
  for (const auto& [lag, members] : status_.lagMemberStatus()) dropStaleMembers(*members, option, currentMembers);
  for (const auto& [subIntf, members] : status_.lagSubIntfMemberStatus()) {
    dropStaleMembers(*members, option, currentMembers);
  }
  for (const auto& [intfId, intfStatus] : status_.intfStatus()) {
    // Entries of port-channels are passed over, since the member cleanup above settles those by
    // way of the aggregate.
    if (!isEthIntfId(intfId) || currentIntfs.contains(intfId)) continue;
    VEK_TRACE(4, "Cleanup stale interface {}", intfId);
    // The interface stands for itself as the logical one, so this takes the plain path and the
    // none status removes its entry.
    handleIntfInstalledStatus(intfId, intfId, option, {});
  }
}

void InstalledStatusWriter::handleIntfOutcome(IntfId intfId, IntfId logicalIntf, ClassMapMatchOption option,
                                              const InstalledStatus& installed, Selto::Time programmed) {
  if (!speaksFor({intfId, logicalIntf}, option, installed, programmed)) return;
  // Nor does the refusal of its own binding speak for the interface where a later programming committed the table,
  // which bound it again with the rest.
  const bool bound =
      installed.state == InstalledState::failed && policy_.policyCommonData()->tableCommittedSince(option, programmed);
  if (!bound) handleIntfInstalledStatus(intfId, logicalIntf, option, installed);
}

bool InstalledStatusWriter::speaksFor(const IntfPair& intf, ClassMapMatchOption option,
                                      const InstalledStatus& installed, Selto::Time programmed) const {
  // A success speaks for the bindings that the hardware holds. An interface's own binding, carried out after the
  // programming, that the hardware refused keeps the status of its refusal: no commit bound it.
  if (installed.state != InstalledState::installed) return true;
  const auto refused = policy_.policyCommonData()->bindingRefused(option, intf);
  // The comparison is strict. A binding refused at 10 gives way to a programming carried out at
  // 12, but with both at 10 the refusal stands.
  return !refused || *refused < programmed;
}

void InstalledStatusWriter::dropStaleMembers(const MemberIntfStatus& members, ClassMapMatchOption option,
                                             const std::set<IntfPair>& current) {
  const IntfId logicalIntf = members.intfId();
  for (const auto& [member, memberStatus] : members.intfStatus()) {
    // The pair decides, not the member alone. A member that still carries the policy for the
    // port-channel but no longer for its subinterface loses just the record under the
    // subinterface.
    if (current.contains({member, logicalIntf})) continue;
    VEK_TRACE(4, "Cleanup stale member: {}{}{}", member,
              isSubIntfId(logicalIntf) ? " for lag-subintf: " : " for lag: ", logicalIntf);
    handleIntfInstalledStatus(member, logicalIntf, option, {});
  }
}

// The common end of all outcomes except those of policing. A none status takes the deleting branch
// and any other the storing one, and in both a port-channel member goes by way of its member
// record.
void InstalledStatusWriter::handleIntfInstalledStatus(IntfId intfId, IntfId logicalIntf, ClassMapMatchOption option,
                                                      const InstalledStatus& installed) {
  const bool ofMember = isLagMemberPair(intfId, logicalIntf);
  if (installed.isNone()) {
    VEK_TRACE(4, "{} Cleanup installed state for intf:{},  logicalIntf: {} matchOption: {}", __func__, intfId,
              logicalIntf, option);
    if (ofMember) return delLagIntfInstalledStatus(intfId, logicalIntf, option);
    return remove(logicalIntf, option);
  }

  VEK_TRACE(4, "{} Updating interface installed status for intfId: {}, logicalIntf: {}, {}: {}", __func__, intfId,
            logicalIntf, option, installed);
  if (ofMember) return addLagIntfInstalledStatus(intfId, logicalIntf, option, installed);
  storeUnlessPolicerFailed(logicalIntf, option, installed, __func__);
}

// Writes the port-channel's entry without touching the member records, so a later member report
// still aggregates what the members themselves said.
void InstalledStatusWriter::handleLagIntfInstalledStatus(IntfId lagIntf, ClassMapMatchOption option,
                                                         const InstalledStatus& installed) {
  VEK_TRACE(8, "{}::{} lagIntf: {} matchOption: {} installedStatus:{}", policy_, __func__, lagIntf, option, installed);
  if (installed.isNone()) {
    // Looks the entry up without making one, because there is nothing to clear where none exists.
    // A status that is not a policing failure stays, as it belongs to the programming side.
    const auto intfStatus = status_.intfStatus(lagIntf);
    if (!intfStatus || !hasFailurePolicerInstalledStatus(*intfStatus, option)) return;
    VEK_TRACE(4, "{}::{} - clean up failure policer installed status from intfStatus for {}", policy_, __func__,
              lagIntf);
    return intfStatus->installedIs(option, installed);
  }

  const auto intfStatus = status_.intfStatusIs(lagIntf);
  // Policing may replace its own earlier failure, even with a success, but has to leave a
  // programming failure in place.
  if (hasFailureNonPolicerInstalledStatus(*intfStatus, option)) {
    VEK_TRACE(4,
              "{}::{} - non-policer failure installed status present, skip populating policer installed status to "
              "intfStatus",
              policy_, __func__);
    return;
  }
  intfStatus->installedIs(option, installed);
}

// Takes a port-channel with members A and B. When A reports installed, B has no status yet, the
// aggregate is none and the entry stays as it was. When B then reports a failure, all have
// reported and B's failure becomes the status of the port-channel.
void InstalledStatusWriter::addLagIntfInstalledStatus(IntfId member, IntfId logicalIntf, ClassMapMatchOption option,
                                                      const InstalledStatus& installed) {
  VEK_TRACE(4, "{} add member: {} to: {} for matchOption: {} with status: {}", __func__, member, logicalIntf, option,
            installed);
  const auto members = getLogicalIntfStatus(logicalIntf);
  // Must precede the aggregate below, which counts this member by its stored record.
  members->intfStatusIs(member)->installedIs(option, installed);

  // Membership is known for the port-channel, not for its subinterfaces, so a subinterface is
  // judged by its parent's members.
  const IntfId lag = parentIntfId(logicalIntf);
  const InstalledStatus aggregate = allMembersInstalled(lag, option, *members);
  if (aggregate.state == InstalledState::none) {
    // Until every member has reported, the port-channel keeps what it read, but not a success that this member's report
    // denies: the hardware no longer holds what it read as installed.
    if (installed.state != InstalledState::installed) dropSuccess(logicalIntf, option);
    return;
  }
  VEK_TRACE(4, "Lag: {} memStatus: {}", lag, aggregate);
  storeUnlessPolicerFailed(logicalIntf, option, aggregate, __func__);
}

// Takes back one member's report and derives the port-channel's entry anew. If A was installed and
// B had failed, and B has left the port-channel too, the aggregate over A alone turns to
// installed.
void InstalledStatusWriter::delLagIntfInstalledStatus(IntfId member, IntfId logicalIntf, ClassMapMatchOption option) {
  VEK_TRACE(4, "{} del member: {} from: {} for matchOption: {}", __func__, member, logicalIntf, option);
  const auto members = getLogicalIntfStatus(logicalIntf);
  const auto memberStatus = members->intfStatus(member);
  if (memberStatus) {
    memberStatus->installedDel(option);
    // A member may have reported for several options, so its record goes only when the last of
    // them has.
    if (memberStatus->isEmpty()) members->intfStatusDel(member);
  }
  // Tested before the return for an unknown member, so a collection without members is removed in
  // that case too.
  if (members->intfStatus().empty()) delLogicalIntfStatus(logicalIntf);
  // Nothing was on record for this member, so the aggregate cannot have changed.
  if (!memberStatus) return;

  const IntfId lag = parentIntfId(logicalIntf);
  const InstalledStatus aggregate = allMembersInstalled(lag, option, *members);
  VEK_TRACE(4, "Lag: {} allMemStatus: {}", lag, aggregate);
  // Removes whatever stands for the option, a policing failure included. This is the case while a
  // current member of the port-channel has no status on record.
  if (aggregate.state == InstalledState::none) return remove(logicalIntf, option);
  storeUnlessPolicerFailed(logicalIntf, option, aggregate, __func__);
}

// The callers act on the state alone when it is none, so the reasons given with it serve at most a
// trace.
InstalledStatus InstalledStatusWriter::allMembersInstalled(IntfId lag, ClassMapMatchOption option,
                                                           const MemberIntfStatus& members) const {
  VEK_TRACE(8, "{} lag: {} matchOption: {}", __func__, lag, option);
  const auto lagIntf = policy_.globalCommonData()->lagIntf(lag);
  if (!lagIntf) return {InstalledState::none, "Not a LAG"};
  // Besides settling the answer, this check lets the loop below use each member's record without
  // testing it for null.
  if (!allMembersInInstalledStatus(lag, option, members)) return {InstalledState::none, "Not all members installed"};

  for (const auto& [member, flag] : lagIntf->intf()) {
    const InstalledStatus installed = members.intfStatus(member)->installed(option);
    if (installed.isNone()) return {InstalledState::none, "member not processed"};
    // The first member that is not installed decides, in the order of the port-channel's member
    // list. With installed, failed "x" and failed "y" the result is failed "x".
    if (installed.state != InstalledState::installed) return installed;
  }
  return {InstalledState::installed, {}};
}

bool InstalledStatusWriter::allMembersInInstalledStatus(IntfId lag, ClassMapMatchOption option,
                                                        const MemberIntfStatus& members) const {
  VEK_TRACE(8, "{} lag: {} matchOption: {}", __func__, lag, option);
  const auto lagIntf = policy_.globalCommonData()->lagIntf(lag);
  // The caller has to rule out an unknown port-channel first, as allMembersInstalled does.
  VEK_ASSERT(lagIntf);
  for (const auto& [member, flag] : lagIntf->intf()) {
    const auto memberStatus = members.intfStatus(member);
    // Asked per option, so a member that has reported for IPv4 still counts as missing for IPv6.
    if (!memberStatus || !memberStatus->installedHas(option)) return false;
  }
  return true;
}

// Port-channels and their subinterfaces are filed in separate maps. Creation and deletion must
// choose by the same test, or an entry would be sought in the wrong map.
Selto::Ptr<MemberIntfStatus> InstalledStatusWriter::getLogicalIntfStatus(IntfId logicalIntf) {
  return isSubIntfId(logicalIntf) ? status_.lagSubIntfMemberStatusIs(logicalIntf)
                                  : status_.lagMemberStatusIs(logicalIntf);
}

void InstalledStatusWriter::delLogicalIntfStatus(IntfId logicalIntf) {
  VEK_TRACE(4, "{} logicalIntf: {}", __func__, logicalIntf);
  if (isSubIntfId(logicalIntf)) {
    status_.lagSubIntfMemberStatusDel(logicalIntf);
    VEK_ASSERT_AS(!status_.lagMemberStatusHas(logicalIntf), "!status()->lagMemberStatusHas( logicalIntf )");
  } else {
    status_.lagMemberStatusDel(logicalIntf);
  }
}

// Takes programming results for the logical interface, whether plain or aggregated. The operation
// is the caller's name and serves the trace.
void InstalledStatusWriter::storeUnlessPolicerFailed(IntfId logicalIntf, ClassMapMatchOption option,
                                                     const InstalledStatus& installed, const char* operation) {
  const auto intfStatus = status_.intfStatusIs(logicalIntf);
  if (hasFailurePolicerInstalledStatus(*intfStatus, option)) {
    VEK_TRACE(4,
              "{}::{} - policer failure installed status present, skip populating non-policer out-of-band installed "
              "status to intfStatus",
              policy_, operation);
    return;
  }
  intfStatus->installedIs(option, installed);
}

void InstalledStatusWriter::dropSuccess(IntfId logicalIntf, ClassMapMatchOption option) {
  const auto intfStatus = status_.intfStatus(logicalIntf);
  if (intfStatus && intfStatus->installed(option).state == InstalledState::installed) remove(logicalIntf, option);
}

// Unlike storeUnlessPolicerFailed, this does not look at where the status came from. The entry
// holds several options and goes once the last one is cleared.
void InstalledStatusWriter::remove(IntfId logicalIntf, ClassMapMatchOption option) {
  const auto intfStatus = status_.intfStatus(logicalIntf);
  if (!intfStatus) return;
  intfStatus->installedDel(option);
  if (intfStatus->isEmpty()) status_.intfStatusDel(logicalIntf);
}

}  // namespace PolicyMap

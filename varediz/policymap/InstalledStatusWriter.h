#pragma once

#include <set>

#include "platform/schema/PolicyStatus.h"
#include "varediz/types/Keys.h"

namespace PolicyMap {

class PolicyMapSm;

/// Records in a policy's status where the policy is installed. Everything that it knows is in that status, so make one
/// whenever there is something to record.
///
/// A status is filed under the logical interface, and the none status removes it. The members of a port-channel report
/// one by one, and once all have, the port-channel takes the first failure among them, or else counts as installed.
/// Until then it keeps what it read, unless that was installed and a member reports otherwise.
///
/// Balanced policing reports on a whole port-channel, into the same entry. Neither source overwrites a failure of the
/// other.
///
/// A policy's status of installed is true of the hardware: the outcome of a programming names every interface that
/// carries the option, and the outcome of an interface's request names that interface, but a success skips an interface
/// whose own binding, carried out after the programming that the outcome comes from, the hardware refused
/// (PolicyMapSmCommonData::bindingRefused). The hardware dropped that binding, so the interface keeps its failure
/// until a programming carried out later binds it with the rest. Nor does that refusal speak for the interface once a
/// programming carried out after it has committed the table, made anew or updated in place, which bound it again with
/// the rest (PolicyMapSmCommonData::tableCommittedSince), however late the refusal's operation ends. The order is that
/// of the work on the hardware, not of the requests: a request that the queue merged into an earlier one takes the
/// later time.
class InstalledStatusWriter {
 public:
  explicit InstalledStatusWriter(const PolicyMapSm& policy);

  /// For every interface that carries the option. Ethernet interfaces and members that no longer do lose their status.
  /// `programmed` is when the programming whose outcome it is was carried out: a success speaks only for interfaces
  /// that the hardware binds, not for one whose own binding, carried out later, it refused.
  void handlePolicyInstalledStatus(ClassMapMatchOption option, const InstalledStatus& installed,
                                   Selto::Time programmed);
  /// The outcome of an interface's own request, which `programmed` dates as above: the programming that served it,
  /// where one did, or else its own binding, where one was carried out, or else the request.
  void handleIntfOutcome(Ovnet::IntfId intfId, Ovnet::IntfId logicalIntf, ClassMapMatchOption option,
                         const InstalledStatus& installed, Selto::Time programmed);
  void handleIntfInstalledStatus(Ovnet::IntfId intfId, Ovnet::IntfId logicalIntf, ClassMapMatchOption option,
                                 const InstalledStatus& installed);
  /// The result of balanced policing.
  void handleLagIntfInstalledStatus(Ovnet::IntfId lagIntf, ClassMapMatchOption option,
                                    const InstalledStatus& installed);

 private:
  /// Whether an outcome of a programming carried out at `programmed` speaks for the interface: not a success, where the
  /// hardware refused the interface's own binding, carried out after it.
  bool speaksFor(const IntfPair& intf, ClassMapMatchOption option, const InstalledStatus& installed,
                 Selto::Time programmed) const;
  void addLagIntfInstalledStatus(Ovnet::IntfId member, Ovnet::IntfId logicalIntf, ClassMapMatchOption option,
                                 const InstalledStatus& installed);
  void delLagIntfInstalledStatus(Ovnet::IntfId member, Ovnet::IntfId logicalIntf, ClassMapMatchOption option);
  void dropStaleMembers(const MemberIntfStatus& members, ClassMapMatchOption option, const std::set<IntfPair>& current);

  /// The state none while a member has not reported.
  InstalledStatus allMembersInstalled(Ovnet::IntfId lag, ClassMapMatchOption option,
                                      const MemberIntfStatus& members) const;
  bool allMembersInInstalledStatus(Ovnet::IntfId lag, ClassMapMatchOption option,
                                   const MemberIntfStatus& members) const;

  /// These two take a port-channel or one of its subinterfaces.
  Selto::Ptr<MemberIntfStatus> getLogicalIntfStatus(Ovnet::IntfId logicalIntf);
  void delLogicalIntfStatus(Ovnet::IntfId logicalIntf);

  void storeUnlessPolicerFailed(Ovnet::IntfId logicalIntf, ClassMapMatchOption option, const InstalledStatus& installed,
                                const char* operation);
  void remove(Ovnet::IntfId logicalIntf, ClassMapMatchOption option);
  /// Removes the option's status of the logical interface where it reads installed.
  void dropSuccess(Ovnet::IntfId logicalIntf, ClassMapMatchOption option);

  const PolicyMapSm& policy_;
  PolicyMapStatus& status_;
};

}  // namespace PolicyMap

#pragma once

#include <optional>

#include "platform/schema/Fib.h"
#include "platform/schema/Forward.h"
#include "varediz/actions/PbrFwdActionSmBase.h"

namespace PolicyMap {

/// Forwards to some addresses, or to the one neighbour that is discovered on an interface.
///
/// Addresses are requested from the forwarding agent as a nexthop set, whose request all actions with an equal set
/// share. NexthopSm brings the answer.
///
/// For an interface, the machine only takes a FEC identifier and asks for discovery; nothing in the library watches the
/// answers. The agent must supply both discovery tables, both hardware-FEC tables and the `fecIdAllocator`. It finds
/// the interfaces and their machines in the global `nexthopIntfActionData`, and then:
/// - when discovery has answered, writes the interface's FEC and its hardware-FEC request, and calls `handleAction`;
/// - when the hardware FEC has changed, calls `handleActionResolution`.
class PbrNexthopActionSm : public PbrFwdActionSmBase {
 public:
  /// The global data must have `nexthopConfig` and `nexthopStatus`.
  using PbrFwdActionSmBase::PbrFwdActionSmBase;
  POLICY_ACTION_CREATOR(PbrNexthopActionSm);

  /// Whether it holds a reference on `myNexthopSet`, which is otherwise the empty set.
  bool hasNexthopRequest() const { return hasNexthopRequest_; }
  const Umo::NexthopSet& myNexthopSet() const { return myNexthopSet_; }

  /// Whether the request has an answer, even one that says that it is unresolved.
  bool isNexthopIndexResolved() const;
  Umo::NexthopIndex handleActionResolution() override;

 protected:
  void doInitActionSm() override;
  bool fwdActionValueEqual(const Selto::Ptr<const Action>& nextAction) const override;
  void cleanupAction() override;
  void updateAction(const Selto::Ptr<const Action>& fwdAction) override;
  void describeTarget(PbrClassMapVrfStatus& status, bool resolved) const override;
  /// Not for an interface: its hardware FEC is asked for without the identifier.
  bool requestIdFollowed() const override;

 private:
  // Nexthop sets.
  std::optional<Umo::NexthopSet> nexthopSetFor(const NexthopAction& action);
  void holdNexthopSet(Umo::NexthopSet set, bool isForAddresses);
  void requestNexthopSet();
  void releaseNexthopSet();

  // Interfaces.
  bool joinIntf(Ovnet::IntfId intf);
  void leaveIntf(Ovnet::IntfId intf);
  bool holdsDiscoveredNexthop(const NexthopAction& action) const;

  // Answers.
  Ovnet::IntfId nexthopIntf() const;
  std::optional<Krelt::Fib::FecId> intfFecId() const;
  std::optional<Umo::FecToHwFecId> answeredFec() const;
  Umo::NexthopIndex resolvedIndex() const;
  Umo::ResolvedNexthopInfo resolvedInfo() const;
  Umo::NexthopIndex handleNexthopIndex();

  Selto::Ptr<Umo::NexthopConfig> nexthopConfig_;
  Selto::Ptr<const Umo::NexthopStatus> nexthopStatus_;
  Umo::NexthopSet myNexthopSet_;
  bool hasNexthopRequest_ = false;
};

}  // namespace PolicyMap

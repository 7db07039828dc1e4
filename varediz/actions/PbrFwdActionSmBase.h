#pragma once

#include <memory>

#include "platform/runtime/Timer.h"
#include "platform/schema/Forward.h"
#include "platform/schema/Nexthop.h"
#include "platform/schema/PolicyEnums.h"
#include "varediz/actions/ActionSm.h"
#include "varediz/types/Enums.h"

namespace PolicyMap {

/// The base of the actions that forward a class's packets to a target which the forwarding agent has to resolve.
///
/// A kind requests its target and publishes the answer. Until the first answer comes, the class goes on forwarding as
/// it did, so that a change of target loses no packet. If none comes within `timeout`, or the answer is withdrawn, the
/// class drops or does nothing, as the global `pbrUnresolvedNexthopAction` says.
///
/// A hardware helper with `nexthopReqIdResolutionSupported` is told only the identifier of the request, and follows its
/// resolution by itself. A request that the forwarding agent does not resolve under an identifier gives it nothing to
/// follow, so each change of its resolution is programmed as on other hardware. Each ingress VRF has its own request,
/// but the class data has one `requestId`, which it stamps on whatever is published. So a machine puts its own
/// identifier there before each publication.
class PbrFwdActionSmBase : public ActionSm {
 public:
  static constexpr Selto::Duration timeout = 50;

  /// Without a `timerWheel`, the wait for the first answer has no end.
  PbrFwdActionSmBase(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                     const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                     const Selto::Ptr<ClassMapSmCommonData>& classCommonData, const Selto::Ptr<const Action>& action,
                     const ActionSmKey& actionSmKey, const Selto::Ptr<const Kesh::TimerWheel>& timerWheel);
  ~PbrFwdActionSmBase() override;

  void cleanup() override;
  /// Does nothing unless the action asks for something else than it did.
  void handleAction() override;
  void handleInitialized() override;

  /// Publishes the target's present resolution, and returns its index, which is invalid if it has none.
  virtual Umo::NexthopIndex handleActionResolution() = 0;

  /// Publishes the drop action or no action, as the global setting says.
  void doSetPbrActionForUnresolvedNexthop(ForwardingActionUpdateReason reason);
  /// Under `dropImmediate`, has a class drop if it is unresolved and has no action at present.
  void doMaybeSetPbrDropAction(PbrUnresolvedNexthopAction setting);
  /// Applies a new setting, if the class is waiting for this target.
  void handleUnresolvedNexthopAction(PbrUnresolvedNexthopAction setting);

  /// 0 until the monitor timer is first started or stopped, and Selto::never while it is stopped or absent.
  Selto::Time monitorTimerTimeMin() const { return monitorDeadline_; }

 protected:
  // What a kind supplies.

  /// Takes the kind's inputs from the global data.
  virtual void doInitActionSm() = 0;
  /// Whether `action` asks for the same as `oldAction`. Neither is null.
  virtual bool fwdActionValueEqual(const Selto::Ptr<const Action>& action) const = 0;
  /// Releases what was requested for `oldAction`, which may be null. It publishes no action.
  virtual void cleanupAction() = 0;
  /// Requests the target of `action`, and publishes it if it is resolved already.
  virtual void updateAction(const Selto::Ptr<const Action>& action) = 0;
  virtual bool skipUpdateAction() const { return false; }
  virtual bool skipCleanupAction() const { return false; }

  // What a kind builds on.

  /// The action that was last applied. Null before the first.
  const Selto::Ptr<const Action>& oldAction() const { return oldAction_; }

  bool helperFollowsRequestIds() const;
  /// Whether `updateAction` is to give its request an identifier, and report it to `requestIdIs`.
  bool requestsById() const;
  void requestIdIs(Umo::RequestId requestId);
  /// Whether the forwarding agent resolves the request under its identifier, so that the helper can follow it.
  virtual bool requestIdFollowed() const { return static_cast<bool>(requestId_); }

  /// Publishes the resolved action and marks the VRF as resolved or, for the invalid index, does the opposite.
  void publishResolution(Umo::NexthopIndex index);
  /// Describes, in the VRF's status, the target that has just been published.
  virtual void describeTarget(PbrClassMapVrfStatus& status, bool resolved) const = 0;

 private:
  bool actionEqual(const Selto::Ptr<const Action>& act) const;
  bool isResolved() const;
  void awaitResolution(bool somethingChanged);
  void handleMonitorTimerExpired();
  void monitorDeadlineIs(Selto::Time deadline);

  void doMaybeSetPbrFwdActionWithRequestId();
  Selto::Ptr<Umo::PbrAction> routingActionTo(Umo::NexthopIndex index) const;
  void publish(const Selto::Ptr<Umo::PbrAction>& pbrAction, bool isDefault, ForwardingActionUpdateReason reason);

  Selto::Ptr<Umo::PbrAction> pbrNoAction_;
  Selto::Ptr<Umo::PbrAction> pbrDropAction_;
  Selto::Ptr<const Action> oldAction_;
  /// That of the last update's request. Invalid if it has none.
  Umo::RequestId requestId_;
  const std::unique_ptr<Vek::Timer> monitorTimer_;
  Selto::Time monitorDeadline_;
};

}  // namespace PolicyMap

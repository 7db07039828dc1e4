#pragma once

#include <memory>
#include <tuple>

#include "platform/runtime/Timer.h"
#include "platform/schema/Forward.h"
#include "platform/schema/Nexthop.h"
#include "platform/schema/PolicyEnums.h"

namespace PolicyMap {

class PolicyMapGlobalData;

/// Carries the forwarding agent's answers to the actions that forward to addresses. A service policy has one.
///
/// Once, some time after start-up, it also deletes the requests that no action holds, which an earlier run of the agent
/// has left behind. Until then they keep their nexthops resolved for the policies that are still to be read.
class NexthopSm : public Vek::Reactor {
 public:
  /// Without a `timerWheel`, stale requests stay until `cleanupStaleNexthopRequest` is called.
  NexthopSm(const Selto::Ptr<PolicyMapTypeStatus>& status, const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
            const Selto::Ptr<Umo::NexthopConfig>& nexthopConfig,
            const Selto::Ptr<const Umo::NexthopStatus>& nexthopStatus,
            const Selto::Ptr<const Kesh::TimerWheel>& timerWheel);
  ~NexthopSm() override;

  /// Takes the constructor's arguments.
  template <class... Args>
  static Selto::Ptr<NexthopSm> NexthopSmIs(Args&&... arguments) {
    return Vek::makeActive<NexthopSm>(std::forward<Args>(arguments)...);
  }
  template <class... Args>
  bool builtFrom(const Args&... arguments) const {
    return std::tie(status_, globalCommonData_, nexthopConfig_, nexthopStatus_, timerWheel_) == std::tie(arguments...);
  }

  SELTO_FIXED(status, Selto::Ptr<PolicyMapTypeStatus>);
  SELTO_FIXED(globalCommonData, Selto::Ptr<PolicyMapGlobalData>);
  SELTO_FIXED(nexthopConfig, Selto::Ptr<Umo::NexthopConfig>);
  SELTO_FIXED(nexthopStatus, Selto::Ptr<const Umo::NexthopStatus>);
  SELTO_FIXED(timerWheel, Selto::Ptr<const Kesh::TimerWheel>);
  /// A change counts from the next `handleInitialized` on.
  SELTO_VALUE(cleanupStaleNexthopRequestInterval, Selto::silent, Selto::Duration, 600);

  /// Changes what classes do while their target is unresolved. Those that forward to an interface follow only when
  /// they next publish.
  void doHandleUnresolvedNexthopAction(PbrUnresolvedNexthopAction setting);

  /// Has the set's actions look at its answer, unless there is one and it has no valid index.
  void handleNexthopIndex(const Umo::NexthopSet& nexthopSet);
  void cleanupStaleNexthopRequest();
  /// Schedules the clean-up. The constructor calls it.
  void handleInitialized();

 private:
  class AnswerWatcher;

  void handleAnswer(const Umo::NexthopSet& nexthopSet);

  Selto::Watch statusWatch_;
  Vek::NestedReactors<Umo::NexthopSet, AnswerWatcher> answerWatchers_;
  const std::unique_ptr<Vek::Timer> nexthopRequestCleanupClock_;
};

/// Takes the constructor's arguments.
template <class... Args>
Selto::Ptr<NexthopSm> nexthopSmFactory(Args&&... arguments) {
  return NexthopSm::NexthopSmIs(std::forward<Args>(arguments)...);
}

}  // namespace PolicyMap

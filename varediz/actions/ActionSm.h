#pragma once

#include <iosfwd>

#include "platform/runtime/Reactor.h"
#include "platform/runtime/Trace.h"
#include "platform/schema/PolicyAction.h"
#include "varediz/types/Keys.h"

/// In the class of a kind of action: its creator `KindIs`, which takes the constructor's arguments.
#define POLICY_ACTION_CREATOR(Kind)                                   \
  template <class... Args>                                            \
  static ::Selto::Ptr<Kind> Kind##Is(Args&&... arguments) {           \
    return ::Vek::makeActive<Kind>(std::forward<Args>(arguments)...); \
  }                                                                   \
  static_assert(true)

/// After the class of a kind that is constructed as ActionSm is: a free function that calls its creator.
#define POLICY_ACTION_FACTORY(factory, Kind)                                                                    \
  inline ::Selto::Ptr<Kind> factory(const ::Selto::Ptr<PolicyMapGlobalData>& globalCommonData,                  \
                                    const ::Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,                \
                                    const ::Selto::Ptr<ClassMapSmCommonData>& classCommonData,                  \
                                    const ::Selto::Ptr<const Action>& action, const ActionSmKey& actionSmKey) { \
    return Kind::Kind##Is(globalCommonData, policyCommonData, classCommonData, action, actionSmKey);            \
  }                                                                                                             \
  static_assert(true)

namespace PolicyMap {

class ClassMapSmCommonData;
class PolicyMapGlobalData;
class PolicyMapSmCommonData;

/// Follows one action of one class, either for one ingress VRF or for the whole class. It is the base of every kind of
/// action, and itself serves the types that have no kind of their own.
///
/// An action machine never calls the hardware helper. It publishes what its action asks for in the shared state, and
/// then kicks, which has the class update the actions of its rules.
///
/// The class owns it. It stores the machine, sets `initialized`, hands over each new `action`, and calls `cleanup` just
/// before it lets go. A kind's override replaces the base's body; it does not extend it.
class ActionSm : public Vek::Reactor {
 public:
  ActionSm(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
           const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
           const Selto::Ptr<ClassMapSmCommonData>& classCommonData, const Selto::Ptr<const Action>& action,
           const ActionSmKey& actionSmKey);
  ~ActionSm() override;
  POLICY_ACTION_CREATOR(ActionSm);

  SELTO_FIXED(globalCommonData, Selto::Ptr<PolicyMapGlobalData>);
  SELTO_FIXED(policyCommonData, Selto::Ptr<PolicyMapSmCommonData>);
  SELTO_FIXED(classCommonData, Selto::Ptr<ClassMapSmCommonData>);
  /// May be null. Another object is a change, even if it has equal settings.
  SELTO_HANDLED_VALUE(action, Selto::silent, Selto::Ptr<const Action>, handleAction);
  SELTO_FIXED(actionSmKey, ActionSmKey);
  /// Runs `handleInitialized` when it is cleared, too.
  SELTO_HANDLED_VALUE(initialized, Selto::silent, bool, handleInitialized);

  /// That of the action, not of the key: `none` without an action.
  ActionType actionType() const;
  /// Both VRF names are empty in a machine of the whole class.
  const L3::VrfName& actionVrfName() const { return actionSmKey().actionVrfName; }
  const L3::VrfName& ingressVrfName() const { return actionSmKey().ingressVrfName; }

  /// Withdraws what the machine has published.
  virtual void cleanup();
  virtual void handleAction();
  /// Runs when the class gets another class map. It renews the machine's registration, and does not kick.
  virtual void handleClassMap();
  virtual void handleInitialized();

  Selto::String strDesc() const;

 protected:
  /// The action, or null unless it is of that kind.
  template <class Kind>
  Selto::Ptr<const Kind> actionAs() const {
    return action().template as<Kind>();
  }

  /// Has the class update its rules' actions for the ingress VRF, before this returns.
  void kick() const;

  /// For `cleanup`: whether this machine goes with its ingress VRF while the policy stays in others. What it shares
  /// with their machines must then stay as well.
  bool leavesAlone() const;

  /// Gives the policy the global external data, where there are both.
  void shareGlobalExternalData() const;

  /// Traces, at level 8, this machine and the name of the calling function.
  void traceEntry(Vek::SourcePlace caller = {__builtin_FILE(), __builtin_LINE(), __builtin_FUNCTION()}) const;

  /// Requires an action of that type.
  void assertActionOfType(ActionType type) const;

  // A registry files a machine under the match options that its class has at that moment, so a registered machine must
  // be filed again for each new class map. A kind that registers supplies the two hooks, and calls them only through
  // `enterRegistry` and `leaveRegistry`.

  /// Under the key that the kind has at the time. Change that key only between leaving and entering.
  virtual void addToRegistry() {}
  virtual void deleteFromRegistry() {}

  void enterRegistry();
  /// Runs its hook even if the machine is not registered.
  void leaveRegistry();
  /// Leaves and enters, if the machine is registered, and says whether it is. For an override of `handleClassMap`.
  bool renewRegistration();

 private:
  Selto::Watch classMapWatch_;
  bool registered_ = false;
};

POLICY_ACTION_FACTORY(actionSmFactory, ActionSm);

std::ostream& operator<<(std::ostream& stream, const ActionSm* actionSm);

}  // namespace PolicyMap

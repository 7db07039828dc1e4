#pragma once

#include <iosfwd>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/runtime/Reactor.h"
#include "platform/runtime/UniqueId.h"
#include "platform/schema/Forward.h"
#include "platform/schema/PolicyCounters.h"
#include "varediz/types/Keys.h"

namespace PolicyMap {

class ActionSm;
class ClassMapMatchSm;
class ClassMapSmCommonData;
class ExternalClassMapCommonData;
class PolicyMapCounterPerInterface;
class PolicyMapGlobalData;
class PolicyMapSmCommonData;

/// One class of one policy. It follows the class map with a ClassMapMatchSm for each option that the agent serves, and
/// the actions with an ActionSm for each type, or for each type and ingress VRF.
///
/// The policy owns it. It sets `actionsActive` and then `initialized`, hands over changes through the setters, and must
/// call `cleanup` before it lets go. A derived class substitutes its own kinds through the `create...` operations.
///
/// The policy's default actions apply only to a class that has exactly one match option.
class ClassMapSm : public Vek::Reactor {
 public:
  /// An action key in the order that keeps the machines of one type and ingress VRF together.
  struct KeyByIngressVrf : ActionSmKey {
    KeyByIngressVrf(const ActionSmKey& key) : ActionSmKey(key) {}

    auto operator<=>(const KeyByIngressVrf& other) const {
      return std::tie(actionType, ingressVrfName, actionVrfName) <=>
             std::tie(other.actionType, other.ingressVrfName, other.actionVrfName);
    }
  };

  ClassMapSm(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
             const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
             const Selto::Ptr<const ClassMapConfig>& classMapConfig,
             const Selto::Ptr<const ClassMapSubConfig>& rawClassMapSubConfig,
             const Selto::Ptr<const ClassAction>& classAction, Kesh::UniqueId statusVersion);
  ~ClassMapSm() override;

  /// Takes the constructor's arguments.
  template <class... Args>
  static Selto::Ptr<ClassMapSm> ClassMapSmIs(Args&&... arguments) {
    return Vek::makeActive<ClassMapSm>(std::forward<Args>(arguments)...);
  }

  SELTO_FIXED(globalCommonData, Selto::Ptr<PolicyMapGlobalData>);
  SELTO_FIXED(policyCommonData, Selto::Ptr<PolicyMapSmCommonData>);
  SELTO_HANDLED_VALUE(classMapConfig, Selto::silent, Selto::Ptr<const ClassMapConfig>, followClassMapConfig);
  /// The class map, if it is written inside the policy. It takes precedence over `classMapConfig`.
  SELTO_HANDLED_VALUE(rawClassMapSubConfig, Selto::silent, Selto::Ptr<const ClassMapSubConfig>, handleCurrCfg);
  SELTO_HANDLED_VALUE(classAction, Selto::silent, Selto::Ptr<const ClassAction>, handleAction);
  /// Identifies the class's status entry, so it must be fresh.
  SELTO_FIXED(statusVersion, Kesh::UniqueId);
  /// The class map in force: null until there has been one, and the last one while there is none.
  SELTO_HANDLED_VALUE(classMap, Selto::silent, Selto::Ptr<const ClassMapSubConfig>, handleMatch);
  SELTO_HANDLED_VALUE(classCommonData, Selto::silent, Selto::Ptr<ClassMapSmCommonData>, followClassCommonData);
  SELTO_READABLE(classMapStatus, Selto::silent, Selto::Ptr<ClassMapStatus>);
  SELTO_SHARED_MAP(classMapMatchSm, Selto::silent, ClassMapMatchOption, ClassMapMatchSm, option);
  SELTO_SHARED_MAP(actionSm, Selto::silent, KeyByIngressVrf, ActionSm, actionSmKey);
  /// Whether the policy is active. While it is not, the class has no action machines.
  SELTO_HANDLED_VALUE(actionsActive, Selto::silent, bool, handleAction);
  /// Set during start-up and clean-up, when no action updates go to the hardware helper.
  SELTO_VALUE(initializing, Selto::silent, bool);
  SELTO_HANDLED_VALUE(initialized, Selto::silent, bool, handleInitialized);

  Selto::String name() const;

  virtual void handleInitialized();
  virtual void cleanup();

  // Actions.

  /// Records the configured and the default actions, and has the action machines follow.
  virtual void handleAction();
  /// Whether the type has a machine for each ingress VRF, rather than one for the class.
  bool actionSmPerVrf(ActionType type) const;
  /// To be called when a VRF has entered the policy.
  void maybeCreateActionSm(const L3::VrfName& ingressVrfName);
  /// The same for each of the policy's VRFs.
  void maybeCreateActionSm();
  /// To be called when a VRF has left the policy.
  void maybeDeleteActionSm(const L3::VrfName& ingressVrfName);

  /// Has the hardware helper update the actions of the programmed rules. If it fails, the rules are rewritten.
  void handleUpdateAclActions(const L3::VrfName& vrf);
  /// The same for each VRF under which an action has ever kicked.
  void handleUpdateAclActions();

  // Counters.

  /// What the class's rules have counted since the last call.
  virtual QosLib::ColoredCounters getCountForClass();
  /// Null, unless a derived class counts by interface.
  virtual Selto::Ptr<PolicyMapCounterPerInterface> getCountForClassPerInterface();
  /// Empty when the class counts by itself.
  NamedCounterExt getNamedCounter() const;

  Selto::String strDesc() const;

 protected:
  virtual bool hasRedirectNexthopGroupStatusPerVrf() const { return true; }
  /// The VRF in which an action takes effect. Empty stands for the ingress VRF.
  virtual L3::VrfName vrfNameFromCfg(ActionType type);
  virtual void handleAction(ActionType type, bool isDefault);
  virtual void handleMatch(ClassMapMatchOption option);
  virtual void handleMatch();

  // What these return is neither stored nor initialized yet.
  virtual Selto::Ptr<ClassMapMatchSm> createMatchSm(ClassMapMatchOption option);
  /// Null when the agent lacks an input that this kind of action needs.
  virtual Selto::Ptr<ActionSm> createActionSm(const ActionSmKey& key);
  virtual Selto::Ptr<ClassMapSmCommonData> createCommonData();
  virtual Selto::Ptr<ExternalClassMapCommonData> createExternalCommonData();
  virtual Selto::Ptr<ClassMapStatus> createClassMapStatus();

 private:
  void followClassMapConfig();
  void followClassCommonData();
  void handleCurrCfg();
  void removeMatchSm(const Selto::Ptr<ClassMapMatchSm>& removed);
  bool isRawMpls() const;
  AclRuleKey rawMplsKey(const Selto::String& className) const;

  Selto::Ptr<const DefaultActions> defaultActions() const;
  bool hasSeveralOptions() const;
  bool hasAction(ActionType type) const;
  Selto::Ptr<const Action> configuredOrCurrentAction(ActionType type) const;
  Selto::Ptr<const Action> findDefaultAction(ActionType type) const;
  void doUpdateRulePriorityClassAction(const Selto::Ptr<const Action>& action);

  void handleActionInternal(ActionType type);
  void removeActionSmsOfDepartedVrfs(ActionType type);
  void handleClassWideActionSm(ActionType type, const Selto::Ptr<const Action>& action);
  void handlePerVrfActionSms(ActionType type, const Selto::Ptr<const Action>& action);
  void maybeCreateActionSm(ActionType type, const L3::VrfName& ingressVrfName);
  void deleteAllActionSm(ActionType type);
  void kickUnfollowedChange();
  ActionSmKey perVrfKey(ActionType type, const L3::VrfName& ingressVrfName);
  std::vector<Selto::Ptr<ActionSm>> actionSmsOf(ActionType type,
                                                const std::optional<L3::VrfName>& ingressVrfName) const;
  void installActionSm(const ActionSmKey& key);
  void removeActionSm(const Selto::Ptr<ActionSm>& removed);
  bool prepareForActionSm(const ActionSmKey& key);

  void updateRawMplsAction(const L3::VrfName& vrf);
  void updateAclSmActions(const L3::VrfName& vrf);

  Selto::Watch currCfgWatch_;
  Selto::Watch kickWatch_;
  /// During one `handleAction()`, whether the rule-priority data already has the class's actions. Otherwise empty.
  std::optional<bool> classActionFiled_;
  /// During one `handleAction()`, whether an action changed that no machine follows, which the class updates once at
  /// its end. Otherwise empty, and such a change is updated at once.
  std::optional<bool> unfollowedChange_;
  /// Whether the class map had an MPLS match when it was last handled.
  bool matchesMpls_ = false;
};

std::ostream& operator<<(std::ostream& stream, const ClassMapSm* classMapSm);

}  // namespace PolicyMap

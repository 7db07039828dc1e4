/*
 * Works out which actions the class has and keeps its action machines in step with them.
 * handleAction compares the recorded actions with the configured and default ones, drops those
 * that have gone and passes on the rest, type by type. Each type is recorded in the class data and
 * the status before its machines are made, updated or removed, because new machines read the class
 * data. Types kept per VRF get a machine for each VRF in the policy's VRF map, and the
 * maybeCreateActionSm and maybeDeleteActionSm calls adjust these as VRFs come and go. The class
 * itself asks for a rule update when an action changes that no machine follows.
 */
#include "platform/schema/ClassMapStatus.h"
#include "platform/schema/PolicyActionKinds.h"
#include "platform/schema/PolicyConfig.h"
#include "varediz/actions/ActionSm.h"
#include "varediz/classmap/ClassMapSm.h"
#include "varediz/classmap/Trace.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/RulePriorityData.h"

// Which actions the class has, and the action state machines that follow them.

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

/// Under the two kinds of key by which the in-place programmers ask.
void fileClassAction(RulePriorityData& rules, const Selto::String& className,
                     const Selto::Ptr<const ClassAction>& classAction) {
  // The class name alone is one kind of key. The other, below, puts the rule string before it:
  // rule string "r1" in class "web" gives "r1web".
  rules.classActionIs({className}, classAction);
  // A class without a priority range has no rules to file under, so the first key is all it gets.
  const auto range = rules.classPriorityRangeGet(className);
  if (!range) return;
  // Both ends of the range count. With a range of 10 to 12 and rules at 10, 12 and 15, the rules
  // at 10 and 12 are filed and the loop stops at 15.
  for (const auto& [priority, ruleSet] : rules.rule().from(range->start)) {
    if (priority > range->end) break;
    rules.classActionIs({ruleSet->ruleString() + className}, classAction);
  }
}

}  // namespace

// Configured and default actions.

/// Those that apply to this class, or null.
Selto::Ptr<const DefaultActions> ClassMapSm::defaultActions() const {
  // With exactly one match option the first entry is the only one, so the lookup below is
  // unambiguous and begin() is valid.
  if (!classMap() || classMap()->matchs() != 1) return nullptr;
  return policyCommonData()->defaultAction(classMap()->match().begin()->first);
}

bool ClassMapSm::hasSeveralOptions() const { return classMap() && classMap()->matchs() > 1; }

// Looks at what the class should have, not at what is recorded. The first loop of handleAction
// relies on that difference to find the actions that have gone.
bool ClassMapSm::hasAction(ActionType type) const {
  const auto defaults = defaultActions();
  return classAction()->policyActionHas(type) || (defaults && defaults->actionHas(type));
}

// The fallback matters for a default action, which the configuration of the class does not
// contain.
Selto::Ptr<const Action> ClassMapSm::configuredOrCurrentAction(ActionType type) const {
  const auto configured = classAction()->policyAction(type);
  return configured ? configured : classCommonData()->action(type);
}

Selto::Ptr<const Action> ClassMapSm::findDefaultAction(ActionType type) const {
  // Null if the defaults lack this type. Below this line no defaults apply at all, and the
  // branches just tell apart why. The caller treats null as a removal either way.
  if (const auto defaults = defaultActions()) return defaults->action(type);

  if (hasSeveralOptions()) {
    VEK_TRACE(1, "Features supporting default actions may only support one match option per class-map");
  } else if (classMap() && classMap()->matchs() == 1) {
    POLICY_RECORD(0, "All default actions for option={} were removed - removing {} action from class {}",
                  classMap()->match().begin()->first, type, name());
  }
  return nullptr;
}

void ClassMapSm::handleAction() {
  // Setters that share this handler can run it before start-up is complete. The actions are then
  // left for a later call.
  if (!initialized()) return;
  CLASS_TRACE_ENTRY();
  VEK_ASSERT(classAction());
  VEK_ASSERT(policyCommonData());
  if (!policyCommonData()->defaultAction().empty() && !(classMap() && classMap()->matchs() == 1)) {
    VEK_TRACE(1, "Default actions are only supported if ClassMaps support a single ClassMapMatchOption");
  }

  const auto classData = classCommonData();
  const auto configured = classAction();
  // False arms both flags for this pass. While they are empty, a call for a single type files the
  // class's actions and asks for its update by itself.
  classActionFiled_ = false;
  unfollowedChange_ = false;
  for (const auto& [type, action] : classData->action()) {
    // Neither the configuration nor the defaults have such a type, so the lookup in the overload
    // gives null and it takes the removal branch.
    if (!hasAction(type)) handleAction(type, classData->isDefaultAction(type));
  }
  for (const auto& [type, action] : configured->policyAction()) handleAction(type, /*isDefault=*/false);
  if (const auto defaults = defaultActions()) {
    for (const auto& [type, action] : defaults->action()) {
      // A configured action hides the default one of its type. If both have a count action, count
      // is handled once, as configured.
      if (!configured->policyActionHas(type)) handleAction(type, /*isDefault=*/true);
    }
  }
  classActionFiled_.reset();
  // The flag is emptied before the kick, and several unfollowed changes in one pass lead to one
  // kick.
  if (std::exchange(unfollowedChange_, std::nullopt).value_or(false)) kickUnfollowedChange();
}

void ClassMapSm::handleAction(ActionType type, bool isDefault) {
  CLASS_TRACE_ENTRY_WITH(type);
  const auto action = isDefault ? findDefaultAction(type) : classAction()->policyAction(type);
  VEK_TRACE(2, "{} handling action {}", *this, type);
  doUpdateRulePriorityClassAction(action);
  // Both values must be taken before the branches below, which overwrite the recorded action and
  // may make or remove machines.
  const auto former = classCommonData()->action(type);
  const bool followedBefore = !actionSmsOf(type, std::nullopt).empty();

  if (action) {
    // Has to precede handleActionInternal, which reads the action back from the class data, as
    // createActionSm does for most types.
    classCommonData()->actionIs(action);
    classMapStatus()->actionIs(action);
    classCommonData()->isDefaultActionIs(type, isDefault);
    handleActionInternal(type);
  } else {
    classCommonData()->actionDel(type);
    classMapStatus()->actionDel(type);
    classCommonData()->isDefaultActionDel(type);
    deleteAllActionSm(type);
  }
  // Two actions are compared by content, so a new object with equal content is no change. If one
  // is null, they are the same only if both are.
  const bool same = former && action ? former->equalTo(*action) : former == action;
  // A machine that was there before or is there now takes care of the update. None is there, for
  // example, when the policy has no VRFs or createActionSm refused the key.
  if (same || followedBefore || !actionSmsOf(type, std::nullopt).empty()) return;
  if (unfollowedChange_) {
    unfollowedChange_ = true;
  } else {
    kickUnfollowedChange();
  }
}

/// A machine that follows an action, made, kept or removed, has the rules updated itself. Where none does, as for an
/// action kept for each VRF while the policy is in none, the class asks for the update, under the VRF of its own
/// machines: the rules must carry the actions that the configuration has, as the next programming would write them.
void ClassMapSm::kickUnfollowedChange() {
  CLASS_TRACE_ENTRY();
  classCommonData()->updateAclActionsInc(L3::VrfName());
}

/// Where actions are updated in place, the rules have the new ones at once, and a later run may still move them.
void ClassMapSm::doUpdateRulePriorityClassAction(const Selto::Ptr<const Action>& action) {
  CLASS_TRACE_ENTRY_WITH(action);
  // What gets filed is the whole classAction(), not the one action passed in, so once per pass is
  // enough. The first call finds false and goes on, later ones find true and return. Outside a
  // pass the flag is empty and the filing is done on each call.
  if (classActionFiled_ && std::exchange(*classActionFiled_, true)) return;
  const auto helper = globalCommonData()->aclHelper();
  if (!classMap() || !helper->updateActionSupported() || !helper->inPlaceUpdate()) return;

  for (const auto option : Option::withAcls) {
    const auto rules = policyCommonData()->rulePriority(aclTypeOf(option));
    // Options that the class does not match, or for which the policy has no rule data, are passed
    // over.
    if (rules && classMap()->matchHas(option)) fileClassAction(*rules, name(), classAction());
  }
}

// The keys of action state machines.

bool ClassMapSm::actionSmPerVrf(ActionType type) const {
  // The answer decides the form of the key. Types with false get a single machine with both VRF
  // names empty, the others one for each ingress VRF.
  switch (type) {
    case ActionType::classWidePlain:
    case ActionType::police:
    case ActionType::count:
    case ActionType::redirectTunnel:
      return false;
    case ActionType::setNexthopGroup:
      return hasRedirectNexthopGroupStatusPerVrf();
    default:
      return true;
  }
}

L3::VrfName ClassMapSm::vrfNameFromCfg(ActionType type) {
  CLASS_TRACE_ENTRY_WITH(type);
  // Only a nexthop action can name a VRF here. Its name may be empty, which perVrfKey replaces
  // with the ingress VRF, whereas other types and a missing nexthop action give the default VRF.
  const auto nexthop = type == ActionType::setNexthop ? configuredOrCurrentAction(type).as<NexthopAction>() : nullptr;
  return nexthop ? nexthop->vrfName() : L3::defaultVrf();
}

ActionSmKey ClassMapSm::perVrfKey(ActionType type, const L3::VrfName& ingressVrfName) {
  const L3::VrfName actionVrfName = vrfNameFromCfg(type);
  // For ingress VRF "red", a nexthop action that names "blue" gives action VRF "blue" and ingress
  // VRF "red". One that names no VRF gives "red" for both.
  return {type, actionVrfName.empty() ? ingressVrfName : actionVrfName, ingressVrfName};
}

/// Of one ingress VRF, or of all.
std::vector<Selto::Ptr<ActionSm>> ClassMapSm::actionSmsOf(ActionType type,
                                                          const std::optional<L3::VrfName>& ingressVrfName) const {
  std::vector<Selto::Ptr<ActionSm>> found;
  // The map sorts by type, ingress VRF and then action VRF, so the empty names start the scan at
  // the front of the group and the first key outside it ends the scan. The result is a separate
  // vector, which lets callers remove machines from the map while they loop over it.
  for (const auto& [key, machine] : actionSm().from(ActionSmKey{type, {}, ingressVrfName.value_or(L3::VrfName())})) {
    if (key.actionType != type || (ingressVrfName && key.ingressVrfName != *ingressVrfName)) break;
    found.push_back(machine);
  }
  return found;
}

// The life of action state machines.

void ClassMapSm::installActionSm(const ActionSmKey& key) {
  const auto created = createActionSm(key);
  if (!created) return;
  // Stored before it is initialized, so that work set off by initializedIs can already find the
  // machine in the map.
  actionSmIs(created);
  created->initializedIs(true);
}

void ClassMapSm::removeActionSm(const Selto::Ptr<ActionSm>& removed) {
  // The machine cleans up while it is still in the map, and its key is read from it before the
  // entry goes.
  removed->cleanup();
  actionSmDel(removed->actionSmKey());
}

void ClassMapSm::handleActionInternal(ActionType type) {
  CLASS_TRACE_ENTRY_WITH(type);
  const bool perVrf = actionSmPerVrf(type);
  // Done first, so that the new action is not handed to machines of VRFs that are no longer in the
  // policy.
  if (perVrf) removeActionSmsOfDepartedVrfs(type);

  const auto action = classCommonData()->action(type);
  if (!actionsActive()) {
    VEK_TRACE(1, "{} Deleting inactive actionSms {}", *this, type);
    VEK_TRACE(1, "{} action {} actionsActive {}", *this, action, actionsActive());
    POLICY_RECORD(0, "Deleting inactive actionSms {} {}", type, actionsActive());
    // An inactive policy concerns the whole class, so machines of other types go too. The recorded
    // actions stay.
    for (const auto& [key, machine] : actionSm()) removeActionSm(machine);
  } else if (perVrf) {
    handlePerVrfActionSms(type, action);
  } else {
    handleClassWideActionSm(type, action);
  }
}

void ClassMapSm::removeActionSmsOfDepartedVrfs(ActionType type) {
  for (const auto& machine : actionSmsOf(type, std::nullopt)) {
    const L3::VrfName& vrf = machine->ingressVrfName();
    if (policyCommonData()->vrfMap()->vrfHas(vrf)) continue;
    VEK_TRACE(1, "{} Deleting actionSm for {} ing vrf{}", *this, type, vrf);
    POLICY_RECORD(0, "Deleting actionSm {} ing vrf:{}", type, vrf);
    removeActionSm(machine);
  }
}

void ClassMapSm::handleClassWideActionSm(ActionType type, const Selto::Ptr<const Action>& action) {
  const ActionSmKey key{type, {}, {}};
  // An existing machine is kept and given the new action, so its key and any state it holds
  // survive a change of configuration.
  if (const auto machine = actionSm(key)) {
    machine->actionIs(action);
  } else if (action) {
    VEK_TRACE(1, "{} creating actionSm for {}", *this, type);
    POLICY_RECORD(0, "Creating actionSm for type: {}", type);
    installActionSm(key);
  }
}

void ClassMapSm::handlePerVrfActionSms(ActionType type, const Selto::Ptr<const Action>& action) {
  VEK_TRACE(1, "{}update actionSm for {} number of actionSms :{}", *this, type, actionSm().size());
  // Existing machines get the new action first. The loop below then replaces those whose action
  // VRF no longer fits and fills the gaps.
  for (const auto& machine : actionSmsOf(type, std::nullopt)) {
    VEK_TRACE(1, "{}actionSmKey {}", *this, machine->actionSmKey().toText());
    POLICY_RECORD(0, "Update actionSm for {}", type);
    machine->actionIs(action);
  }

  for (const auto& [vrf, applied] : policyCommonData()->vrfMap()->vrf()) {
    VEK_TRACE(1, "{}checking vrfName {} for actionSm creation", *this, vrf);
    const ActionSmKey key = perVrfKey(type, vrf);
    for (const auto& machine : actionSmsOf(type, vrf)) {
      const L3::VrfName& formerVrf = machine->actionVrfName();
      // The action VRF is part of the key and cannot change in place. If the nexthop for ingress
      // VRF "red" moves from "blue" to "green", the machine for "blue" is removed here and one for
      // "green" is installed below.
      if (formerVrf == key.actionVrfName) continue;
      VEK_TRACE(1, "{}actionVrf changed. Deleting actionSm for {} action vrf{}", *this, type, formerVrf);
      POLICY_RECORD(0, "actionVrf changed. Deleting actionSm {} ing vrf:{} action vrf: {}", type, vrf, formerVrf);
      removeActionSm(machine);
    }
    if (actionSmHas(key) || !action || !actionsActive()) continue;
    VEK_TRACE(1, "{} creating actionSm for {} vrf:{} ingress vrf: {}", *this, type, key.actionVrfName, vrf);
    POLICY_RECORD(0, "Creating actionSm for type: {} ing vrf: {} action vrf: {}", type, vrf, key.actionVrfName);
    installActionSm(key);
  }
}

// The type must already be gone from both the configuration and the defaults. The asserts hold
// callers to that, since otherwise the class would keep an action without its machines.
void ClassMapSm::deleteAllActionSm(ActionType type) {
  const auto defaults = defaultActions();
  VEK_ASSERT_AS(!classAction()->policyActionHas(type), "!action");
  VEK_ASSERT_AS(!defaults || !defaults->actionHas(type), "!defaultActions || !defaultActions->actionHas( actionType )");
  CLASS_TRACE_ENTRY_WITH(type);

  for (const auto& machine : actionSmsOf(type, std::nullopt)) {
    VEK_TRACE(1, "{} Deleting actionSm for type:{} vrf{}", *this, type, machine->ingressVrfName());
    POLICY_RECORD(0, "Deleting actionSm for type: {} ing vrf:{} action vrf: {}", type, machine->ingressVrfName(),
                  machine->actionVrfName());
    removeActionSm(machine);
  }
}

// VRFs that enter and leave the policy.

void ClassMapSm::maybeCreateActionSm() {
  CLASS_TRACE_ENTRY();
  for (const auto& [vrf, applied] : policyCommonData()->vrfMap()->vrf()) maybeCreateActionSm(vrf);
}

void ClassMapSm::maybeCreateActionSm(const L3::VrfName& ingressVrfName) {
  const auto configured = classAction();
  VEK_TRACE(8, "{}::{}: {} numpolicyActions:{}", *this, __func__, ingressVrfName, configured->policyAction().size());
  // Goes by the configured actions rather than the recorded ones, and the overload skips the types
  // that have one machine for the class.
  for (const auto& [type, action] : configured->policyAction()) maybeCreateActionSm(type, ingressVrfName);

  if (const auto defaults = defaultActions()) {
    for (const auto& [type, action] : defaults->action()) {
      // The policy may have default actions that the class has not been handed yet.
      if (!configured->policyActionHas(type) && classCommonData()->actionHas(type)) {
        maybeCreateActionSm(type, ingressVrfName);
      }
    }
  } else if (hasSeveralOptions() && !policyCommonData()->defaultAction().empty()) {
    VEK_TRACE(1, "Features supporting default actions may only support one match option per class-map ");
  }
}

void ClassMapSm::maybeCreateActionSm(ActionType type, const L3::VrfName& ingressVrfName) {
  if (!actionSmPerVrf(type)) return;
  const ActionSmKey key = perVrfKey(type, ingressVrfName);
  const auto machine = actionSm(key);
  // A machine that exists while the actions are active is left as it is: unlike
  // handlePerVrfActionSms, this does not hand it the action again.
  if (machine && !actionsActive()) {
    VEK_TRACE(8, "{} Deleting actionSm for {} vrf:{} ingress vrf: {}", *this, type, key.actionVrfName, ingressVrfName);
    removeActionSm(machine);
  } else if (!machine && actionsActive()) {
    VEK_TRACE(8, "{} creating actionSm for {} vrf:{} ingress vrf: {}", *this, type, key.actionVrfName, ingressVrfName);
    installActionSm(key);
  }
}

void ClassMapSm::maybeDeleteActionSm(const L3::VrfName& ingressVrfName) {
  CLASS_TRACE_ENTRY_WITH(ingressVrfName);
  // The VRF has to be out of the policy's VRF map before this call, or a later handleAction would
  // make the machines anew.
  VEK_ASSERT_AS(!policyCommonData()->vrfMap()->vrfHas(ingressVrfName),
                "!policyCommonData()->vrfMap()->vrfHas( ingressVrfName )");

  for (const auto& [type, action] : classCommonData()->action()) {
    // A layer-2 interface is in the VRF with the empty name, which the machines of the whole class carry too.
    if (!actionSmPerVrf(type)) continue;
    // Matches the ingress VRF alone, so a machine goes whatever its action VRF is. One that merely
    // acts in the departed VRF, for another ingress VRF, stays.
    for (const auto& machine : actionSmsOf(type, ingressVrfName)) {
      VEK_TRACE(1, "{} deleting actionSm for vrf {}", *this, ingressVrfName);
      removeActionSm(machine);
    }
  }
}

}  // namespace PolicyMap

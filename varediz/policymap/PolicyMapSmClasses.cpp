// The policy's classes: where each is listed, and its state machine.

#include <algorithm>

#include "varediz/classmap/ClassMapMatchSm.h"
#include "varediz/classmap/ClassMapSm.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/status/PolicyMapCounterStatusWriterBase.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/RulePriorityData.h"
#include "varediz/types/Trace.h"
#include "varediz/types/UpdateBracket.h"

// Keeps three records in step: which class stands at each position, the reverse index in the
// common data from a class to its positions, and one state machine per configured class. Control
// runs through handleClass, which takes one position, compares the recorded class with the
// configured one, and then adds, updates, deletes or reinstalls; a class map change arrives there
// by way of handleClassMap. A class listed at several positions takes effect only at its lowest.
// Rule status outlives a deleted machine in `cMapInfoCache_`, where deleteClass leaves it for a
// later addClass. The last functions pass VRF changes on to the class machines.
VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

/// What is configured under the name of one class.
struct PolicyMapSm::ClassConfig {
  Selto::Ptr<const ClassMapConfig> classMap;
  Selto::Ptr<const ClassMapSubConfig> rawClassMap;
  Selto::Ptr<const ClassAction> actions;

  // Either kind of class map will do, but the actions are indispensable. When this turns false for
  // a recorded class, handleClass deletes its state machine.
  bool complete() const { return (classMap || rawClassMap) && actions; }
};

PolicyMapSm::ClassConfig PolicyMapSm::configOf(const Selto::String& className) const {
  return {classTypeConfig_ ? classTypeConfig_->cmap(className) : nullptr, policyMap()->rawClassMap(className),
          policyMap()->classAction(className)};
}

ClassPriority PolicyMapSm::programmedAt(const Selto::String& className) const {
  const auto listings = policy().prioClass(className);
  // The positions are kept in ascending order, so the first entry is the lowest: a class listed at
  // 10 and 30 yields 10. An unlisted class yields 0, and so does the empty name, which listClass
  // never puts in the index.
  return listings && !listings->prio().empty() ? listings->prio().begin()->first : 0;
}

std::vector<Selto::Ptr<ClassMapSm>> PolicyMapSm::programmedClasses() const {
  std::vector<Selto::Ptr<ClassMapSm>> classes;
  for (const auto& [priority, className] : classPrio().entries()) {
    // Skips shadowed listings, so that a class listed at 10 and 30 appears once, at the place of
    // 10.
    if (programmedAt(className) != priority) continue;
    if (const auto classSm = classMapSm(className)) classes.push_back(classSm);
  }
  return classes;
}

bool PolicyMapSm::matchesMpls(const ClassMapSm& classSm) {
  return classSm.classMap() && classSm.classMap()->matchHas(Option::mpls);
}

bool PolicyMapSm::mplsRuleInPolicy() const {
  return std::ranges::any_of(programmedClasses(), [](const auto& classSm) { return matchesMpls(*classSm); });
}

Selto::Ptr<const ClassAction> PolicyMapSm::classActionOf(const Selto::String& className) const {
  // Answers from the state machine and not from the configuration, so the result is null for a
  // class that is listed but has no machine.
  const auto classSm = classMapSm(className);
  return classSm ? classSm->classAction() : nullptr;
}

void PolicyMapSm::handleClassMap(const Selto::String& className) {
  VEK_TRACE(8, "{}::{}: {}", *this, __func__, className);
  const auto listings = policy().prioClass(className);
  if (!listings) return;
  VEK_ASSERT_AS(!listings->prio().empty(), "prioCollection->prios() != 0");
  // The effective position is enough, because the class has at most one state machine and shadowed
  // listings do nothing with it.
  handleClass(programmedAt(className));

  // An inline class of the same name outlives the class map, and goes on counting.
  if (classTypeConfig_->cmapHas(className) || classMapSmHas(className)) return;
  // This has to follow handleClass, since the deletion in there is what fills the cache. With the
  // entry gone, a later class of this name gets a new status version and is announced to the
  // counter writer again.
  counterWriter().handleClassMap(key_, className, {}, false);
  cMapInfoCache_.erase(className);
}

/// Brings one position into line with the configuration. A class that leaves it keeps its state machine for as long as
/// it is configured, since it may be on its way to another position.
void PolicyMapSm::handleClass(ClassPriority priority) {
  VEK_TRACE(8, "{}::{}: {}", *this, __func__, priority);
  // programmedAt returns 0 for a class without a listing, so 0 is never a real position.
  if (priority == 0) return;
  POLICY_RECORD_BLOCK(0, "handle class {} of {}", priority, name());

  const Selto::String oldClass = classPrio(priority);
  const Selto::String newClass = policyMap()->classPrio(priority);
  const bool changed = oldClass != newClass;
  // Must be read before the listings change below. If a class moves from 30 to 10 and 10 is
  // handled first, then at 30 this is false, as the class is already effective at 10, and it is
  // not reinstalled a second time.
  const bool oldWasEffective = programmedAt(oldClass) == priority;
  VEK_TRACE(2, "{} handling {}: {}", *this, priority, newClass);

  const bool newIsEffective = listClass(priority, newClass);
  // Only for a changed position: otherwise this would take away the listing that listClass has
  // just confirmed.
  if (changed) unlistClass(priority, oldClass);

  std::optional<UpdateBracket> bracket;
  // Stays open to the end of the function, so that the deletion, the addition and the reinstalls
  // all fall within it.
  if (changed) bracket.emplace(policyCommonData(), PolicyUpdateReason::policy, name());

  std::vector<Selto::String> moved;
  // This applies even where the position is unchanged, as when the class has lost its actions. Its
  // machine then goes, but the policy remains recorded as a user of the class, because it still
  // lists it.
  if (!oldClass.empty() && !configOf(oldClass).complete()) {
    if (changed) cleanupClassMetadata(oldClass, "deleting metadata collection for class");
    deleteClass(priority, oldClass);
  } else if (changed && oldWasEffective) {
    VEK_TRACE(5, "Trigger re-install for deletion of: {}", oldClass);
    // The old class may still be listed further down. If it stood at 10 and 30 and leaves 10, then
    // 30 becomes its effective position and its rules change places.
    moved.push_back(oldClass);
  }

  if (const ClassConfig config = configOf(newClass); newIsEffective && config.complete()) {
    if (const auto classSm = classMapSm(newClass)) {
      updateClass(priority, *classSm, config);
      if (changed) moved.push_back(newClass);
    } else {
      addClass(priority, newClass, config);
    }
    if (classMapSm(newClass)->classMapMatchSmHas(Option::mac)) policy().hasMacMatchRuleIs(true);
  }

  // Left until the listings and the machines are final. The old and new names differ whenever
  // something is added here, so no class is reinstalled twice.
  for (const Selto::String& className : moved) reinstallClass(className);
}

/// Records which class, if any, stands at the position, and says whether that is its effective listing.
bool PolicyMapSm::listClass(ClassPriority priority, const Selto::String& className) {
  if (className.empty()) {
    classPrioDel(priority);
    return false;
  }

  // Indexed before programmedAt is asked, so that the answer takes this position into account.
  // Adding 10 to a class at 30 makes 10 effective and returns true; adding 30 to a class at 10
  // returns false.
  policy().prioClassIs(className)->prioIs(priority, true);
  classPrioIs(priority, className);
  if (const ClassPriority effective = programmedAt(className); effective != priority) {
    VEK_TRACE(2, "Class map exists at lower priority {}", effective);
    return false;
  }

  VEK_TRACE(6, "{} adding metadata for {} / {}", *this, name(), className);
  global().policiesWithClassIs(className)->policyIs(name(), true);
  return true;
}

void PolicyMapSm::unlistClass(ClassPriority priority, const Selto::String& className) {
  const auto listings = policy().prioClass(className);
  if (!listings) return;
  listings->prioDel(priority);
  // An emptied collection must not stay behind, because handleClassMap asserts that a class with a
  // collection has at least one position.
  if (listings->prio().empty()) policy().prioClassDel(className);
}

void PolicyMapSm::cleanupClassMetadata(const Selto::String& className, std::string_view emptiedTrace) {
  // The record is shared by all policies that use the class, so it is deleted only when the last
  // of them has left.
  const auto users = global().policiesWithClass(className);
  if (!users) return;
  VEK_TRACE(6, "{} deleting metadata for {} / {}", *this, name(), className);
  users->policyDel(name());
  if (!users->policy().empty()) return;
  VEK_TRACE(6, "{} {} {}", *this, emptiedTrace, className);
  global().policiesWithClassDel(className);
}

// At least one of the two class maps must be non-null, since the name is read from the inline one
// when the other is missing. ClassConfig::complete ensures this for addClass.
Selto::Ptr<ClassMapSm> PolicyMapSm::createClassMapSm(const Selto::Ptr<const ClassMapConfig>& classMapConfig,
                                                     const Selto::Ptr<const ClassMapSubConfig>& rawClassMap,
                                                     const Selto::Ptr<const ClassAction>& classAction,
                                                     Kesh::UniqueId statusVersion) {
  VEK_TRACE(8, "{}::{}: {} statusVersion {}", *this, __func__,
            classMapConfig ? classMapConfig->name() : rawClassMap->name(), statusVersion);
  return ClassMapSm::ClassMapSmIs(globalCommonData_, policyCommonData(), classMapConfig, rawClassMap, classAction,
                                  statusVersion);
}

void PolicyMapSm::addClass(ClassPriority priority, const Selto::String& className, const ClassConfig& config) {
  POLICY_RECORD_BLOCK(0, "create class {}", className);
  // Taking the entry out of the cache means that it is used for one successor only. A reused
  // status version is not announced to the counter writer, because deleteClass did not report the
  // class as gone.
  const auto cached = cMapInfoCache_.extract(className);
  const Kesh::UniqueId statusVersion = cached ? cached.mapped().statusVersion : Kesh::generateUniqueId();
  if (cached) {
    VEK_TRACE(1, "{} found old class map status for {}, copy statusVersion {}", *this, className, statusVersion);
  } else {
    counterWriter().handleClassMap(key_, className, statusVersion, true);
  }

  const auto classSm = createClassMapSm(config.classMap, config.rawClassMap, config.actions, statusVersion);
  VEK_TRACE(1, "{} creating {}: {}", *this, priority, *classSm);
  classSm->actionsActiveIs(policy().policyMapActive());
  classSm->initializedIs(true);

  const auto classStatus = classSm->classMapStatus();
  if (cached) {
    VEK_TRACE(1, "{} found old class map status for {}, copy rule status data", *this, className);
    // Restored before the status is entered in the policy's status below, so that the class
    // appears there with its earlier rule data.
    classStatus->ruleStatusIs(cached.mapped().ruleStatus);
    classStatus->ruleCounterStatusIs(cached.mapped().ruleCounterStatus);
  }
  status_->cmapIs(classStatus);
  classMapSmIs(classSm);
  rewriteMplsOf(*classSm);
}

void PolicyMapSm::updateClass(ClassPriority priority, ClassMapSm& classSm, const ClassConfig& config) {
  POLICY_RECORD_BLOCK(0, "update class {}", classSm.name());
  VEK_TRACE(1, "{} updating {}: {}", *this, priority, classSm);
  classSm.classActionIs(config.actions);
  // Both kinds of class map are written, even if one is null, so that a class that has changed
  // from one kind to the other does not keep the old one.
  classSm.rawClassMapSubConfigIs(config.rawClassMap);
  classSm.classMapConfigIs(config.classMap);
}

void PolicyMapSm::deleteClass(ClassPriority priority, const Selto::String& className) {
  const auto classSm = classMapSm(className);
  // A class that was listed but never completely configured has no machine, and so nothing to
  // delete.
  if (!classSm) return;
  POLICY_RECORD_BLOCK(0, "delete class {}", className);
  rewriteMplsOf(*classSm);
  VEK_TRACE(1, "{} deleting {}: {}", *this, priority, *classSm);

  const auto classStatus = classSm->classMapStatus();
  VEK_TRACE(1, "{} storing ruleStatus for {} statusVersion {}", *this, *classSm, classStatus->statusVersion());
  // Saved before the cleanup and the removal of the status. The entry stays until addClass takes
  // it or handleClassMap erases it.
  cMapInfoCache_[className] = {classStatus->statusVersion(), classStatus->ruleStatus(),
                               classStatus->ruleCounterStatus()};

  classSm->cleanup();
  status_->cmapDel(className);
  classMapSmDel(className);
}

/// A class's rules are as before, but their place among the others has changed.
void PolicyMapSm::reinstallClass(const Selto::String& className) {
  const auto classSm = classMapSm(className);
  if (!classSm) return;
  VEK_TRACE(5, "Trigger re-install due to class: {}", className);
  // MAC rules that live in the IP tables are there as soon as one of those is.
  for (const auto option : Option::withAcls) {
    if (!classSm->classMapMatchSmHas(option)) continue;
    // An option that has not been created has no rules in place whose order could be wrong.
    if (!policy().matchOptionCreated(option, global().matchMacInIpDb())) continue;
    if (hasOwnRequests(option)) {
      policy().requestRewrite(option);
    } else {
      // An option without requests of its own is rewritten through the IP options, and each of
      // these is asked.
      for (const auto ipOption : Option::ip) policy().requestRewrite(ipOption);
    }
  }

  // The place of an MPLS class matters only among others of its kind.
  if (!policy().createdHas(Option::mpls) || !matchesMpls(*classSm)) return;
  for (const auto& [otherName, other] : classMapSm().entries()) {
    // One other MPLS class is enough to make the order matter, and one rewrite covers the whole
    // option. A lone MPLS class asks for none.
    if (other != classSm && matchesMpls(*other)) return handleRewritePolicy(Option::mpls);
  }
}

/// An MPLS match has no state machine to ask for the rewrite when its class comes or goes. The bracket matters only
/// when a class map has changed: any other change has one open already.
void PolicyMapSm::rewriteMplsOf(const ClassMapSm& classSm) {
  if (!matchesMpls(classSm)) return;
  const UpdateBracket bracket(policyCommonData(), PolicyUpdateReason::classMap, classSm.name());
  handleRewritePolicy(Option::mpls);
}

void PolicyMapSm::handleVrf(const L3::VrfName& vrfName) { maybeCreateClassActionSm(vrfName); }

void PolicyMapSm::handleVrf() { maybeCreateClassActionSm(); }

void PolicyMapSm::maybeCreateClassActionSm(const L3::VrfName& vrfName) {
  const auto vrfMap = policy().vrfMap();
  VEK_TRACE(8, "{}::{} Number of Vrfs: {} vrfName: {}", *this, __func__, vrfMap->vrf().size(), vrfName);
  // The map decides whether the VRF has entered or left, so it must be up to date before this is
  // called.
  if (!vrfMap->vrf(vrfName)) return maybeDeleteClassActionSm(vrfName);
  for (const auto& [className, classSm] : classMapSm()) classSm->maybeCreateActionSm(vrfName);
}

void PolicyMapSm::maybeCreateClassActionSm() {
  VEK_TRACE(8, "{}::{} number of Vrfs: {}", *this, __func__, policy().vrfMap()->vrf().size());
  for (const auto& [className, classSm] : classMapSm()) classSm->maybeCreateActionSm();
}

void PolicyMapSm::maybeDeleteClassActionSm(const L3::VrfName& vrfName) {
  VEK_TRACE(8, "{}::{} vrfName: {}", *this, __func__, vrfName);
  for (const auto& [className, classSm] : classMapSm()) classSm->maybeDeleteActionSm(vrfName);
}

}  // namespace PolicyMap

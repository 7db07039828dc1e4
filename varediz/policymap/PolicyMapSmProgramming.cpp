// From a request to the hardware: recording the rules, preparing the hardware policy, and driving the programmer.

#include "varediz/classmap/ClassMapMatchSm.h"
#include "varediz/classmap/ClassMapSm.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/policymap/SimplePolicyChange.h"
#include "varediz/programming/DefaultProgrammer.h"
#include "varediz/programming/InPlaceRuleProgrammer.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/ExternalClassMapCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/RulePriorityData.h"
#include "varediz/types/RuleToCounterReqId.h"
#include "varediz/types/Trace.h"

// Carries an update request for one match option through to the hardware. programPolicy drops
// requests that an earlier programming covers; otherwise the rules of the classes are recorded,
// the helper creates, updates or recreates the table, and a programmer adds the rules in slices,
// with a timer between them. MPLS takes a shorter path without rules or programmer. The steps
// share global().error(): once it is set, recording stops and neither a run nor an MPLS commit is
// started.
VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

namespace {

// Everything is emptied before it is filled, so that an action which the class has lost does not
// linger in the summary. The matches go too, and setMatchTypes sets them again from the
// configuration of the class.
void refreshSummary(ExternalClassMapCommonData& summary, const ClassMapSm& classSm) {
  const auto classData = classSm.classCommonData();
  summary.actionDelAll();
  summary.pbrActionDelAll();
  summary.matchDelAll();

  for (const auto& [type, action] : classData->action()) summary.actionIs(action);
  for (const auto& [vrfName, action] : classData->pbrAction()) summary.pbrActionIs(vrfName, action);
  summary.classResolutionVersionIs(classData->classResolutionVersion());
  summary.actionResolutionVersionIs(classData->actionResolutionVersion());
  summary.redirectTunnelNexthopIndexIs(classData->redirectTunnelNexthopIndex());
  summary.redirectTunnelEncapIdIs(classData->redirectTunnelEncapId());
  summary.redirectVxlanNexthopIndexIs(classData->redirectVxlanNexthopIndex());
  summary.setMatchTypes(classSm.classMapConfig(), classSm.rawClassMapSubConfig());
}

/// MAC rules that live in the IP tables are recorded with each IP option, but under their own type.
bool carriesMacRules(const PolicyMapGlobalData& global, ClassMapMatchOption option) {
  return global.matchMacInIpDb() && (option == Option::ipv4 || option == Option::ipv6);
}

// pruneClassSummaries empties only the lists of the option's own type, so the MAC lists have to be
// emptied here before the MAC rules are recorded again with an IP option.
void forgetMacLists(const ClassMapSm& classSm) {
  const auto summary = classSm.classCommonData()->externalClassData();
  if (const auto lists = summary->aclConfigByType(Acl::AclType::mac)) lists->aclConfigDelAll();
}

}  // namespace

// A request is covered if it was made no later than the last programming of its option: with a
// programming at 105, a request from 100 is skipped and one from 106 is carried out. A programming
// that ended in an error covers requests as well.
bool PolicyMapSm::skipPolicyUpdateRequest(const PolicyUpdateRequest& request) const {
  const auto results = global().prevReqResult(key_);
  const PolicyMapCachedResult last = results ? results->cachedResult(request.option) : PolicyMapCachedResult();
  const bool covered = request.time <= last.timeProgrammed;
  if (!covered) return false;
  // Where the helper reprograms on interface changes, such a request is carried out even if its
  // time is covered.
  if (request.reasonType == PolicyUpdateReason::intf && aclHelper().reprogramPolicyOnIntfChange()) return false;

  POLICY_RECORD(0, "Policy already programmed at {}", last.timeProgrammed);
  VEK_TRACE(4, "{} for {} at {} already handled by earlier programming at {} with error : {}", request, key_,
            request.time, last.timeProgrammed, last.error);
  return true;
}

// Returns false only for a skipped request. True means that the programming was attempted, and its
// error, if any, is in global().error().
bool PolicyMapSm::programPolicy(const PolicyUpdateRequest& request) {
  const ClassMapMatchOption option = request.option;
  VEK_TRACE(8, "{}::{}: {}", *this, __func__, option);
  if (skipPolicyUpdateRequest(request)) {
    VEK_TRACE(4, "{} is optimized", request);
    return false;
  }
  POLICY_RECORD(0, "Program policy {}", name());

  const bool applied = !policy().intf(option).empty();
  pruneClassSummaries(option);
  // Both marks describe the latest programming only; createPolicy sets them again if this one
  // updates the table in place.
  keptRulesInPlace_.erase(option);
  updatedInPlace_.erase(option);
  const Selto::String error = option == Option::mpls ? programMpls(applied) : programRules(option, applied);
  // The first error wins: what createPolicy or the recording of the rules has already stored is
  // not overwritten by a later one, such as that of a deletion.
  if (global().error().empty()) global().errorIs(error);

  if (applied) {
    VEK_TRACE(4, "Policy marked as programmed now with error : {}", global().error());
    // The time is taken after the work, so requests for this option that were already queued count
    // as covered by it.
    global().prevReqResultIs(key_)->cachedResultIs(option, {Vek::System::currentTime(), global().error()});
  } else if (const auto results = global().prevReqResult(key_)) {
    // A programming where the policy is applied nowhere leaves no table behind, whatever its rules have become since
    // the last one that was applied. That one no longer covers an interface whose addition was asked for before it.
    results->cachedResultDel(option);
  }
  return true;
}

/// Recording the rules fills the summaries again, for the classes that remain.
void PolicyMapSm::pruneClassSummaries(ClassMapMatchOption option) {
  const auto summaries = policy().externalData();
  for (const auto& [className, summary] : summaries->externalClassData()) {
    // The summary of a class that has gone lives on while another option still has a match in it.
    // If it matched IPv4 and IPv6, programming IPv4 removes the first match, and programming IPv6
    // then removes the summary.
    if (!classMapSmHas(className)) {
      VEK_TRACE(5, "Deleting match: {} from externalClassData {} remaining matches: {}", option, className,
                summary->match().size());
      summary->matchDel(option);
      if (carriesMacRules(global(), option)) summary->matchDel(Option::mac);
      if (summary->match().empty()) {
        summaries->externalClassDataDel(className);
        continue;
      }
    }
    // The lists of the type that MPLS borrows belong to MAC.
    if (option != Option::mpls) summary->aclConfigByTypeIs(aclTypeOf(option))->aclConfigDelAll();
  }
}

Selto::String PolicyMapSm::programRules(ClassMapMatchOption option, bool applied) {
  const Acl::AclType aclType = aclTypeOf(option);
  // The old record has to be taken out before a new one is made under the same type. Without an
  // old record an empty one stands in, so that the comparisons in createPolicy get no null.
  Rules oldRules = policy().rulePriorityDel(aclType);
  if (!oldRules) oldRules = rulePriorityDataFactory(aclType);
  const Rules newRules = policy().rulePriorityIs(aclType);
  // Held before recordRules replaces the MAC record, since keepMacRulesOfTheOtherTable may have to
  // put it back.
  const Rules macRulesBefore = carriesMacRules(global(), option) ? policy().rulePriority(Acl::AclType::mac) : nullptr;

  // Where the policy is applied nowhere, the new record stays empty, and a table left from before
  // is deleted below.
  if (applied) {
    recordRules(option, *newRules);
    oldRules = createPolicy(option, oldRules, newRules);
  }
  // MAC rules that live in the IP tables need the table even where the policy has no IP rules, but only where it is
  // applied: elsewhere the table is not created.
  const auto macRules =
      applied && carriesMacRules(global(), option) ? policy().rulePriority(Acl::AclType::mac) : nullptr;
  const bool hasRules = !newRules->rule().empty() || (macRules && !macRules->rule().empty());
  // An error recorded so far also leads to the deletion of a table that is marked as created, even
  // if there are rules for it.
  const Selto::String error = hasRules && global().error().empty() ? startRun(option, oldRules, newRules)
                              : policy().created(option)           ? deleteUnusedPolicy(option)
                                                                   : Selto::String();
  keepMacRulesOfTheOtherTable(option, macRulesBefore);
  return error;
}

/// The MAC rules that live in the IP tables are recorded once for both. A programming that leaves its table without
/// them, because it stopped at a rule or its table went, keeps the record of those that the other table still holds,
/// so that the updates of their actions find them there.
void PolicyMapSm::keepMacRulesOfTheOtherTable(ClassMapMatchOption option, const Rules& macRulesBefore) {
  // If IPv4 stops at a rule and loses its table while the IPv6 table stands, the record from
  // before is put back. If the IPv4 table stands, the new record is the right one and remains.
  if (!macRulesBefore || policy().created(option)) return;
  const ClassMapMatchOption other = option == Option::ipv4 ? Option::ipv6 : Option::ipv4;
  if (!policy().created(other) || policy().rulePriority(Acl::AclType::mac) == macRulesBefore) return;
  VEK_TRACE(5, "{} keeps the MAC rules recorded with {}", *this, other);
  policy().rulePriorityPut(Acl::AclType::mac, macRulesBefore);
}

/// An MPLS policy has no rules to record or to add: the helper reads its classes.
Selto::String PolicyMapSm::programMpls(bool applied) {
  if (!applied) return {};
  createPolicy(Option::mpls, rulePriorityDataFactory(aclTypeOf(Option::mpls)), nullptr);

  // Checked before the error, so that a policy whose classes have no MPLS rule is deleted even
  // when createPolicy has failed.
  if (!mplsRuleInPolicy()) return deleteHardwarePolicy(Option::mpls);
  if (!global().error().empty()) return {};
  // Set ahead of the commit, so that the state already reads as in call while the helper works.
  if (aclHelper().asyncOperations()) global().asyncStateIs(AsyncOperationState::asyncInCall);
  return aclHelper().commitPolicy(policyCommonData(), Option::mpls);
}

void PolicyMapSm::recordRules(ClassMapMatchOption option, RulePriorityData& newRules) {
  const bool withMac = carriesMacRules(global(), option);
  // An existing MAC record is exchanged for an empty one, or the rules of classes that have gone
  // would stay in it. If there was none, none is made here.
  if (withMac && policy().rulePriorityDel(Acl::AclType::mac)) policy().rulePriorityIs(Acl::AclType::mac);

  for (const auto& classSm : programmedClasses()) {
    if (withMac) {
      forgetMacLists(*classSm);
      recordClassRules(classSm, Option::mac, newRules);
    }
    recordClassRules(classSm, option, newRules);
    // The classes recorded before the error stay in the record; the later ones are not looked at.
    if (!global().error().empty()) return;
  }
}

// A class without a match of this option adds nothing. In the MAC pass newRules is still the
// record of the IP option, so the class action is entered there although the rules are processed
// as MAC.
void PolicyMapSm::recordClassRules(const Selto::Ptr<ClassMapSm>& classSm, ClassMapMatchOption option,
                                   RulePriorityData& newRules) {
  const auto matchSm = classSm->classMapMatchSm(option);
  if (!matchSm) return;

  const auto summary = classSm->classCommonData()->externalClassData();
  policy().externalData()->externalClassDataIs(summary);
  refreshSummary(*summary, *classSm);
  newRules.classActionIs({classSm->name()}, classSm->classAction());
  matchSm->processRules(classSm, option);
}

// Returns the rules that the programmer is to compare the new ones with, or null if the table
// could not be created. The null does not reach a programmer, because the error stored with it
// keeps startRun from being called.
PolicyMapSm::Rules PolicyMapSm::createPolicy(ClassMapMatchOption option, const Rules& oldRules, const Rules& newRules) {
  PolicyMapAclHelper& helper = aclHelper();
  helper.validateDefaultActions(globalCommonData_, policyCommonData());
  VEK_TRACE(8, "PolicyMapSm::{}: {}", __func__, option);
  if (!helper.expandFieldSets()) helper.cacheFieldSets();
  helper.cacheUdfs();
  helper.maybeAddOldRules(oldRules, newRules, policyCommonData(), option);

  // Deleting the table also clears its created mark, which sends the choice below to a fresh
  // creation instead of an update on top of a half programmed table.
  if (policy().created(option) && !policy().programmingError(option).empty()) deleteStalePolicy(option);

  Rules heldRules = oldRules;
  Selto::String error;
  if (!policy().created(option)) {
    VEK_TRACE(4, "Creating policy {} {}", name(), option);
    POLICY_RECORD_BLOCK(0, "Creating policy {} {}", name(), option);
    error = helper.createPolicy(policyCommonData(), option);
  } else if (helper.inPlaceUpdate() &&
             (!helper.conditionalInPlaceUpdate() || isSimplePolicyChange(oldRules, newRules))) {
    error = helper.initInPlaceUpdate(policyCommonData(), option);
    if (error.empty()) updatedInPlace_.insert(option);
    // Set only along with updatedInPlace_, so an option marked here has had its table updated in
    // place with the same rules.
    if (error.empty() && isSamePolicy(oldRules, newRules)) keptRulesInPlace_.insert(option);
  } else {
    VEK_TRACE(4, "Recreating policy {} {}", name(), option);
    POLICY_RECORD_BLOCK(0, "Recreating policy {} {}", name(), option);
    error = helper.recreatePolicy(policyCommonData(), option);
    // The recreated table holds none of the old rules. Comparing with an empty record makes every
    // new rule count as an addition.
    heldRules = rulePriorityDataFactory(oldRules->aclType());
  }

  if (error.empty()) {
    policy().createdIs(option, true);
    return heldRules;
  }
  global().errorIs(error);
  policy().programmingErrorIs(option, error);
  // A failed update or recreation leaves the created mark set. programRules then deletes the table
  // at once, while programMpls, if it still has rules, leaves the stored error for
  // deleteStalePolicy to find the next time.
  if (policy().created(option)) return heldRules;
  clearUpFailedCreation(option, error);
  return nullptr;
}

void PolicyMapSm::deleteStalePolicy(ClassMapMatchOption option) {
  VEK_TRACE(4,
            "PolicyMapSm::createPolicy - previous version of the policy was not programmed fully on hardware. Calling "
            "deletePolicy to clear stale state");
  POLICY_RECORD(0,
                "PolicyMapSm::createPolicy - Previous policy programming attempt failed with error: {}. Calling "
                "deletePolicy to clear stale state",
                policy().programmingError(option));
  const Selto::String error = aclHelper().deletePolicy(policyCommonData(), option);
  // A failed deletion is passed on as a flag only, and the creation goes ahead.
  global().fallbackReviews().tableDeleted(key_, option, !error.empty());
  policy().createdIs(option, false);
}

// The error of the deletion is only traced, so global().error() goes on naming the failed creation
// that caused it.
void PolicyMapSm::clearUpFailedCreation(ClassMapMatchOption option, const Selto::String& error) {
  VEK_TRACE(4,
            "PolicyMapSm::createPolicy - createPolicy failed with error: {}. Calling deletePolicy to clear stale state",
            error);
  const Selto::String deleteError = aclHelper().deletePolicy(policyCommonData(), option);
  global().fallbackReviews().tableDeleted(key_, option, !deleteError.empty());
  if (deleteError.empty()) return;
  VEK_TRACE(4, "PolicyMapSm::createPolicy - AclHelper call to deletePolicy returned the following error: \"{}\"",
            deleteError);
  POLICY_RECORD(0,
                "PolicyMapSm::createPolicy - Following an AclHelper::createPolicy failure, AclHelper::deletePolicy was "
                "called and failed with error: {}",
                deleteError);
}

Selto::String PolicyMapSm::deleteUnusedPolicy(ClassMapMatchOption option) {
  VEK_TRACE(4, "No rules to program in {} {}. Deleting it.", key_, option);
  POLICY_RECORD_BLOCK(0, "Deleting policy {}", name());
  const Selto::String error = deleteHardwarePolicy(option);
  // With the record gone too, the next programming starts from an empty one.
  policy().rulePriorityDel(aclTypeOf(option));
  return error;
}

// Both marks are dropped even if the deletion fails, so the next programming takes the path of a
// creation. The caller learns of the failure from the returned error.
Selto::String PolicyMapSm::deleteHardwarePolicy(ClassMapMatchOption option) {
  const Selto::String error = aclHelper().deletePolicy(policyCommonData(), option);
  global().fallbackReviews().tableDeleted(key_, option, !error.empty());
  policy().createdDel(option);
  policy().programmingErrorDel(option);
  return error;
}

// Picks the programmer that suits the helper: the default one gets only the new rules, those that
// work in place get the old ones as well. An empty return may also mean that the run goes on with
// the timer.
Selto::String PolicyMapSm::startRun(ClassMapMatchOption option, const Rules& oldRules, const Rules& newRules) {
  const auto commonData = policyCommonData();
  if (!aclHelper().inPlaceUpdate()) {
    commonData->ruleToCounterReqIdDel(option);
    policyProgrammerIs(defaultProgrammerFactory(globalCommonData_, commonData, newRules, option));
  } else if (aclHelper().ruleBasedInPlaceUpdate()) {
    policyProgrammerIs(inPlaceRuleProgrammerFactory(globalCommonData_, commonData, oldRules, newRules, option, *this));
  } else {
    policyProgrammerIs(inPlaceProgrammerFactory(globalCommonData_, commonData, oldRules, newRules, option, *this));
  }
  // Set before the first slice, since restartPolicyProgramming reads it while the run is in
  // progress.
  runOption_ = option;
  POLICY_RECORD(0, "START async add-rule policyMap={}", policyMap());
  return doProgramPolicy();
}

/// Runs one slice, and returns the error that has ended the run, if any. A success is for the platform to report.
Selto::String PolicyMapSm::doProgramPolicy() {
  const auto programmer = policyProgrammer();
  if (!programmer) return {};
  // A state that is already waiting is left as it is, so that a later slice does not turn it back
  // to in call.
  if (aclHelper().asyncOperations() && global().asyncState() != AsyncOperationState::asyncWaiting) {
    global().asyncStateIs(AsyncOperationState::asyncInCall);
  }

  const ProgrammingResult result = programmer->programPolicy();
  if (result.inProgress) {
    VEK_TRACE(9, "programPolicy in progress, rescheduling for later");
    policyProgrammerTimer_.arm();
    return {};
  }

  VEK_TRACE(9, "program-policy finished, deleting program policy data");
  // Dropped before the result is reported, so that whatever reacts to the result finds no run in
  // progress.
  policyProgrammerIs(nullptr);
  if (!result.error.empty() && global().asyncState() != AsyncOperationState::asyncNone) {
    VEK_TRACE(9, "error = {} and asyncState is {}, so setting async operation result immediately", result.error,
              global().asyncState());
    aclHelper().asyncOperationResultIs({result.error, Vek::System::currentTime()});
  }
  return result.error;
}

// Callers must check that a run is in progress. The timer is stopped so that no further slice
// comes due, and the operation is closed with an empty error, so that a cancelled run is not taken
// for a failed one.
void PolicyMapSm::cancelPolicyProgramming() {
  VEK_ASSERT_MSG(policyProgrammer(), "Async add-rule not in-progress");
  POLICY_RECORD(0, "Cancelling in-progress async add-rule");
  policyProgrammerIs(nullptr);
  policyProgrammerTimer_.stop();
  aclHelper().asyncOperationResultIs({{}, Vek::System::currentTime()});
}

}  // namespace PolicyMap

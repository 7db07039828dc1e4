// What the policy tells of itself: where it is installed, its counters, and its listing.

#include <cstdio>

#include "varediz/classmap/AclSm.h"
#include "varediz/classmap/ClassMapMatchSm.h"
#include "varediz/classmap/ClassMapSm.h"
#include "varediz/policymap/InstalledStatusWriter.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/status/PolicyMapCounterStatusWriterBase.h"
#include "varediz/status/PolicyMapPublicStatusSm.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/InstalledPriorities.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/RulePriorityData.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

namespace {

/// Of a class that has rules in two options.
ClassState combine(ClassState a, ClassState b) {
  // Unknown gives way to the other state, so a class with rules in one option alone takes that
  // option's state. Two known states that differ give partlyInstalled, and once reached that
  // stays, whatever option is folded in next.
  if (a == ClassState::unknown) return b;
  return b == ClassState::unknown || b == a ? a : ClassState::partlyInstalled;
}

const char* headingOf(ClassMapMatchOption option) {
  // The entries stand in the order of the enumerator values, because the option itself is the
  // index. An option added to the enumeration needs its heading at the matching position, as the
  // index is not checked.
  static constexpr const char* headings[] = {"========Matching IPv4 rules \n", "========Matching IPv6 rules \n",
                                             "========Matching MAC rules \n", "========Matching MPLS rules \n"};
  return headings[static_cast<size_t>(option)];
}

}  // namespace

// The writer here and in the next two methods is a temporary that lives for one call, so whatever
// must outlast the call has to be kept in the policy.
void PolicyMapSm::handlePolicyInstalledStatus(ClassMapMatchOption option, const InstalledStatus& installed,
                                              Selto::Time programmed) {
  InstalledStatusWriter(*this).handlePolicyInstalledStatus(option, installed, programmed);
}

void PolicyMapSm::handleIntfInstalledStatus(Ovnet::IntfId intfId, Ovnet::IntfId logicalIntf, ClassMapMatchOption option,
                                            const InstalledStatus& installed) {
  InstalledStatusWriter(*this).handleIntfInstalledStatus(intfId, logicalIntf, option, installed);
}

void PolicyMapSm::handleLagIntfInstalledStatus(Ovnet::IntfId lagIntf, ClassMapMatchOption option,
                                               const InstalledStatus& installed) {
  InstalledStatusWriter(*this).handleLagIntfInstalledStatus(lagIntf, option, installed);
}

// Takes the outcome of the last policy update, refreshes the class states, blanks the outcome if
// nothing is left in the hardware, and hands it to the writer for one interface or for the whole
// option.
void PolicyMapSm::processInstalledStatus() {
  const auto [params, outcome, programmed] = policy().policyUpdateStatus();
  VEK_TRACE(4, "{}::{}{}", *this, __func__, policy().policyUpdateStatus());
  // The helper is tested here because updateClassState asserts that there is one.
  if (global().aclHelper() && aclHelper().updateClassStateSupported()) updateClassState();

  // An option without rules is programmed with success, and yet has nothing in the hardware. Nor does an interface that
  // the hardware lacks carry anything, whichever outcome is written for it: the writer leaves it out of the policy's
  // statuses as well.
  const bool absent = params.reasonType == PolicyUpdateReason::intf && policyCommonData()->intfAbsentHas(params.intfId);
  // A removal or an absent interface blanks any outcome, but a policy that was not created blanks
  // only a success. A failure for such an option is therefore still reported.
  const bool gone =
      params.remove || absent || (outcome.state == InstalledState::installed && !policy().created(params.option));
  const InstalledStatus installed = gone ? InstalledStatus() : outcome;
  VEK_TRACE(4, "Cleanup installed status {}, installed state{}", gone, installed);

  // An update made for an interface concerns that interface alone; every other reason speaks for
  // the policy as a whole under this option.
  if (params.reasonType == PolicyUpdateReason::intf) {
    InstalledStatusWriter(*this).handleIntfOutcome(params.intfId, params.logicalIntf, params.option, installed,
                                                   programmed);
  } else {
    handlePolicyInstalledStatus(params.option, installed, programmed);
  }

  if (const auto publisher = publicStatusSm()) publisher->processPublicVrfStatus({params.option});
}

// Works in three passes: it gathers per option the last installed priority of each interface,
// closes the tallies, and then derives the state of each class from them. The tallies have to be
// finished before classState is asked.
void PolicyMapSm::updateClassState() {
  VEK_TRACE(9, "updateClassState start");
  POLICY_RECORD_BLOCK(0, "void PolicyMap::PolicyMapSm::updateClassState()");
  const auto commonData = policyCommonData();
  VEK_ASSERT_AS(commonData, "Expected policy data in updateClassState");
  VEK_ASSERT_AS(globalCommonData_, "Expected global-data in updateClassState");
  VEK_ASSERT_AS(global().aclHelper(), "Expected aclHelper in updateClassState");

  std::map<ClassMapMatchOption, InstalledPriorities> progress;
  for (const auto& [intf, carried] : commonData->logicalIntf()) {
    // One that the hardware lacks carries nothing, and so is neither asked nor counted.
    if (commonData->intfAbsentHas(intf)) continue;
    for (const auto& [option, matchIntf] : carried->matchIntf()) {
      for (const auto& [logicalIntf, flag] : matchIntf->intf()) {
        // The VRF is looked up for each option, since the same interface is asked about once for
        // every option it carries.
        const L3::VrfName vrfName = commonData->intfVrfName(intf, logicalIntf, option);
        progress[option].visit(aclHelper().getLastInstalledPriority(commonData, intf, logicalIntf, vrfName, option));
      }
    }
  }
  // Indexing also creates the tally of an option that no interface carries, so that one is
  // finished too.
  for (const auto option : Option::all) progress[option].finish();

  for (const auto& [className, classSm] : classMapSm()) {
    ClassState state = ClassState::unknown;
    // Folding starts from unknown, which combine ignores. If one option yields installed and the
    // next unknown, the class is installed; if the next yields another known state, the class is
    // partlyInstalled.
    for (const auto option : Option::withAcls) {
      state = combine(state, progress[option].classState(commonData->rulePriority(aclTypeOf(option)), className));
    }
    if (const auto classStatus = classSm->classMapStatus()) classStatus->classStateIs(state);
  }
  VEK_TRACE(9, "updateClassState end");
}

// Polls the counters of each programmed class once and then writes back the time of the request
// that was served.
void PolicyMapSm::handleCounterUpdateTime() {
  VEK_TRACE(8, "{}::{}: updateTime : {}", *this, __func__, counterUpdateRequestTime());
  policy().counterPollSeqNumInc();
  POLICY_RECORD_BLOCK(0, "Polling counters for policy {}", name());

  // The writer may change the classes under the walk, which then goes on at the next position.
  for (const auto& [priority, className] : classPrio()) {
    // A class may be listed at a priority other than the one it is programmed at. Listed at 10 and
    // 20 but programmed at 20, it is passed over at 10 and counted at 20, so its counts are not
    // fetched twice.
    const auto classSm = programmedAt(className) == priority ? classMapSm(className) : nullptr;
    if (!classSm) continue;
    const NamedCounterExt counters = status_->packetDataStatus()->classNameToCounterName(classSm->name());
    // Counting per interface needs a named counter to write to, so a class without one goes to
    // countClass even when the setting is on.
    if (global().status()->countersPerInterface() && !counters.counterName.empty()) {
      countPerInterface(*classSm, counters);
    } else {
      countClass(*classSm, counters);
    }
  }
  // This comes after the walk, when the counts of all classes have been handed to the writer.
  counterWriter().updateCounterUpdateRequestTime(key_, counterUpdateRequestTime());
}

void PolicyMapSm::countPerInterface(ClassMapSm& classSm, const NamedCounterExt& counters) {
  for (const Selto::String& counterName : counters.counterName) {
    const bool defined = counterWriter().isNamedCounterDefined(key_, counterName);
    const auto counts = classSm.getCountForClassPerInterface();
    if (!counts) {
      VEK_TRACE(5, "No counter deltas for: {}", counterName);
    } else if (!defined) {
      VEK_TRACE(5, "Counter: {} is undefined", counterName);
    } else {
      counterWriter().updateNamedCounterPerIntfStatus(key_, counterName, counts);
    }
  }
}

/// A class that has named counters counts in those alone, but keeps a rate of its own.
void PolicyMapSm::countClass(ClassMapSm& classSm, const NamedCounterExt& counters) {
  const PolicyMapSmKey& dataKey = policy().key();
  const QosLib::ColoredCounters counts = classSm.getCountForClass();
  // Counts equal to the default value leave the class and named counters untouched. Otherwise the
  // same counts go to every defined name: with two names of which one is undefined, the other is
  // still updated.
  if (counts != QosLib::ColoredCounters()) {
    if (counters.counterName.empty()) counterWriter().updateClassMapCounterStatus(dataKey, classSm.name(), counts);
    for (const Selto::String& counterName : counters.counterName) {
      if (counterWriter().isNamedCounterDefined(key_, counterName)) {
        counterWriter().updateNamedCounterStatus(dataKey, counterName, counts);
      } else {
        VEK_TRACE(5, "Counter: {} is undefined", counterName);
      }
    }
  }
  // The rate is written even when there are no counts, for an idle interval is also part of a
  // rate.
  counterWriter().updateClassMapCounterRateStatus(dataKey, classSm.name(), counts, counterUpdateRequestTime());
}

void PolicyMapSm::showAcls(uint32_t fd, uint32_t argument, bool detail) {
  VEK_TRACE(8, "{}::{}", *this, __func__);
  const int out = static_cast<int>(fd);
  dprintf(out, "=== PBR Policy %s \n", policy().name().c_str());
  dprintf(out, "=====Applied on: ");
  if (status_) {
    for (const auto& [intf, flag] : status_->intf()) dprintf(out, "%s ", intf.stringValue().c_str());
  }
  dprintf(out, "\n");

  // The summary goes option by option and leaves out the options under which the policy is on no
  // interface. The detailed listing goes class by class instead, down to the single rules.
  if (!detail) {
    for (const auto option : Option::all) {
      if (policy().intf(option).empty()) continue;
      dprintf(out, "%s", headingOf(option));
      aclHelper().showAclSummary(fd, argument, policyCommonData(), option);
    }
    return;
  }

  // The detailed listing walks the rules held by the AclSm objects and must not be asked for when
  // structured ACLs are in use.
  VEK_ASSERT(!globalCommonData()->structuredAcl());
  for (const auto& [className, classSm] : classMapSm()) {
    if (matchesMpls(*classSm)) continue;
    for (const auto& [option, matchSm] : classSm->classMapMatchSm()) {
      for (const auto& [seq, aclSm] : matchSm->aclSm()) showRules(fd, argument, *aclSm);
    }
  }
}

void PolicyMapSm::showRules(uint32_t fd, uint32_t argument, const AclSm& aclSm) {
  size_t shown = 0;
  aclSm.walkRules([&](const AclRuleKey& ruleKey, uint32_t) {
    // The count is taken before it is incremented, so the first rule gets a header. With 20 rules
    // per header, the 1st, 21st and 41st would have one. Counting starts afresh for each ACL.
    const bool showHeader = shown++ % rulesToDisplayPerHeader == 0;
    aclHelper().showAclRule(fd, argument, true, ruleKey, showHeader, policyCommonData(), aclSm.classCommonData());
    return true;
  });
}

}  // namespace PolicyMap

/*
 * Runs one class of a policy from start-up to clean-up. Start-up builds the data that the class
 * shares with its match machines, then takes in the current class map and the actions.
 * `handleMatch` compares the class map's matches with the machines held and creates, updates or
 * removes one per option; MPLS has no machine and goes straight to the hardware helper. Action
 * updates and counter reads go down through the match machines to their lists. The `initializing`
 * flag holds back follow-up work during start-up and clean-up.
 */
#include "varediz/classmap/ClassMapSm.h"

#include <ostream>

#include "platform/schema/PolicyConfig.h"
#include "platform/schema/PolicyStatus.h"
#include "varediz/actions/ActionSm.h"
#include "varediz/classmap/AclSm.h"
#include "varediz/classmap/ClassBracket.h"
#include "varediz/classmap/ClassMapMatchSm.h"
#include "varediz/classmap/FirstError.h"
#include "varediz/classmap/Trace.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/ExternalClassMapCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/RuleSet.h"

// The class's life and its matches, and what it asks of the hardware helper about its programmed rules.

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

bool serves(const PolicyMapGlobalData& global, ClassMapMatchOption option) {
  switch (option) {
    case Option::ipv4:
      return global.allowIpAcl();
    case Option::ipv6:
      return global.allowIpv6Acl();
    case Option::mac:
      // With `matchMacInIpDb` set, a MAC match depends on the permissions for IP lists, and either
      // family is enough; `allowMacAcl` is then not asked.
      return global.matchMacInIpDb() ? global.allowIpAcl() || global.allowIpv6Acl() : global.allowMacAcl();
    case Option::mpls:
      return global.allowMplsMatch();
  }
  return false;
}

bool hasPbrStatus(const PolicyMapGlobalData& global) {
  return (global.nexthopConfig() && global.nexthopStatus()) || (global.vxlanHwFecReq() && global.vxlanHwFecResp());
}

template <class Visit>
void forEachAclSm(const ClassMapSm& classSm, Visit visit) {
  for (const auto& [option, matchSm] : classSm.classMapMatchSm()) {
    for (const auto& [seq, aclSm] : matchSm->aclSm()) visit(aclSm);
  }
}

}  // namespace

ClassMapSm::ClassMapSm(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                       const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                       const Selto::Ptr<const ClassMapConfig>& classMapConfig,
                       const Selto::Ptr<const ClassMapSubConfig>& rawClassMapSubConfig,
                       const Selto::Ptr<const ClassAction>& classAction, Kesh::UniqueId statusVersion)
    : globalCommonData_(globalCommonData),
      policyCommonData_(policyCommonData),
      classMapConfig_(classMapConfig),
      rawClassMapSubConfig_(rawClassMapSubConfig),
      classAction_(classAction),
      statusVersion_(statusVersion) {
  // This sets the watch, but its call of `handleCurrCfg` returns at once because the machine is
  // not initialized yet.
  followClassMapConfig();
}

ClassMapSm::~ClassMapSm() = default;

Selto::String ClassMapSm::name() const {
  if (classMapConfig()) return classMapConfig()->name();
  return rawClassMapSubConfig() ? rawClassMapSubConfig()->name() : Selto::String();
}

Selto::String ClassMapSm::strDesc() const {
  return Selto::format("ClassMapSm({}, {})", policyCommonData()->key(), name());
}

std::ostream& operator<<(std::ostream& stream, const ClassMapSm* classMapSm) { return stream << classMapSm->strDesc(); }

// Start-up and clean-up.

void ClassMapSm::handleInitialized() {
  CLASS_TRACE_ENTRY();
  VEK_ASSERT(classMapConfig() || rawClassMapSubConfig());
  if (!initialized()) return;

  // While the flag is set, `handleCurrCfg` does not call `handleAction`, a gained or lost MPLS
  // match asks for no rewrite, and action updates return at once. The explicit `handleAction`
  // below then runs with the class map in place.
  initializingIs(true);
  classCommonDataIs(createCommonData());
  classCommonData()->externalClassDataIs(createExternalCommonData());
  classMapStatus_.set(*this, createClassMapStatus());
  classCommonData()->classMapStatusIs(classMapStatus());
  // Given to the policy after its external data and status are set, so that the policy does not
  // hold half-filled class data.
  policyCommonData()->classDataIs(classCommonData());
  policyCommonData()->globalExternalDataIs(globalCommonData()->externalType());
  handleCurrCfg();
  handleAction();
  initializingIs(false);
}

Selto::Ptr<ClassMapSmCommonData> ClassMapSm::createCommonData() {
  CLASS_TRACE_ENTRY();
  return classMapSmCommonDataFactory(name(), classMap(), globalCommonData()->aclConfig());
}

Selto::Ptr<ExternalClassMapCommonData> ClassMapSm::createExternalCommonData() {
  CLASS_TRACE_ENTRY();
  return externalClassMapCommonDataFactory(name());
}

Selto::Ptr<ClassMapStatus> ClassMapSm::createClassMapStatus() {
  CLASS_TRACE_ENTRY();
  const auto status = globalCommonData()->status();
  if (!hasPbrStatus(*globalCommonData())) return status->classMapStatusIs(name(), statusVersion());

  const auto pbrStatus = status.as<Status>();
  // The cast gives null for a status of another type, and the PBR entry below exists only on
  // `Status`.
  VEK_ASSERT_MSG(pbrStatus, "An agent that resolves nexthops or VXLAN redirects must pass a PolicyMap::Status");
  return pbrStatus->pbrClassMapStatusIs(name(), statusVersion());
}

void ClassMapSm::cleanup() {
  CLASS_TRACE_ENTRY();
  initializingIs(true);
  {
    const ClassBracket bracket(*this);
    for (const auto& [option, matchSm] : classMapMatchSm()) removeMatchSm(matchSm);
    for (const auto& [key, machine] : actionSm()) {
      VEK_TRACE(1, "{} deleting actionSm for {}", *this, key.toText());
      removeActionSm(machine);
    }
    // Last in the bracket, because `removeMatchSm` still deletes the matches from this status.
    globalCommonData()->status()->classMapStatusDel(classMapStatus()->statusVersion());
  }
  // Comes after the bracket's scope, so the class is still among the policy's data while the
  // update closes.
  policyCommonData()->classDataDel(classCommonData()->name());
  initializingIs(false);
  initializedIs(false);
}

// The class map and its matches.

void ClassMapSm::followClassMapConfig() {
  currCfgWatch_ = watch(classMapConfig(), ClassMapConfig::currCfgField, &ClassMapSm::handleCurrCfg);
  handleCurrCfg();
}

void ClassMapSm::handleCurrCfg() {
  if (!initialized()) return;
  CLASS_TRACE_ENTRY();

  // A raw sub-config wins over the current one of the class map, whereas `name()` asks the class
  // map first. If neither gives one, the class map held so far stays in force.
  auto current = rawClassMapSubConfig();
  if (!current && classMapConfig()) current = classMapConfig()->currCfg();
  if (!current) return;

  POLICY_RECORD(0, "{} handle class change", name());
  // Taken before the class map changes, so that the comparison below sees the defaults from both
  // sides of the change.
  const auto formerDefaults = defaultActions();
  // The shared data comes first, because `ClassMapMatchSm::withdrawAclCounter` reads the class map
  // there to see whether another option still names a list.
  classCommonData()->classMapIs(current);
  classMapIs(current);
  if (!initializing() && defaultActions() != formerDefaults) handleAction();
}

void ClassMapSm::handleMatch() {
  CLASS_TRACE_ENTRY();
  const auto current = classMap();
  VEK_ASSERT_AS(current, "classMap()");

  const ClassBracket bracket(*this);
  // Options that the class map has lost go first. `handleMatch(option)` then finds a machine but
  // no match, and removes the machine.
  for (const auto& [option, matchSm] : classMapMatchSm()) {
    if (!current->matchHas(option)) handleMatch(option);
  }
  for (const auto& [option, match] : current->match()) handleMatch(option);

  // An MPLS match has no state machine to ask for the rewrite when the class map gains or loses it. The policy asks
  // for it itself when the class comes or goes.
  const bool mpls = current->matchHas(Option::mpls);
  // The exchange stands first in the condition so that the new state is recorded on each call.
  // Start-up thus notes an MPLS match without asking for a rewrite, and a later call asks when the
  // state differs.
  if (std::exchange(matchesMpls_, mpls) != mpls && !initializing() && serves(*globalCommonData(), Option::mpls)) {
    policyCommonData()->requestRewrite(Option::mpls);
  }
}

void ClassMapSm::handleMatch(ClassMapMatchOption option) {
  CLASS_TRACE_ENTRY_WITH(option);
  VEK_ASSERT(classMap());
  VEK_TRACE(2, "{} handling match {}", *this, option);
  if (!serves(*globalCommonData(), option)) return;

  // Opened before the MPLS test, so a change of an MPLS match still gets its update bracket
  // although there is no machine to handle.
  const ClassBracket bracket(*this, option);
  if (option == Option::mpls) return;

  const auto match = classMap()->match(option);
  const auto matchSm = classMapMatchSm(option);
  if (matchSm && match) {
    VEK_TRACE(1, "{} updating {}", *this, *matchSm);
    matchSm->classMapMatchIs(match);
  } else if (matchSm) {
    removeMatchSm(matchSm);
  } else if (match) {
    const auto created = createMatchSm(option);
    VEK_TRACE(1, "{} creating {}", *this, *created);
    classMapMatchSmIs(created);
    created->classMapMatchStatusIs(classMapStatus()->matchIs(option));
    // Comes last because it handles the match at once: by then the machine must be in the map and
    // have the status from which it deletes lists.
    created->initializedIs(true);
  }
}

Selto::Ptr<ClassMapMatchSm> ClassMapSm::createMatchSm(ClassMapMatchOption option) {
  CLASS_TRACE_ENTRY_WITH(option);
  return classMapMatchSmFactory(globalCommonData(), policyCommonData(), classCommonData(), classMap()->match(option));
}

void ClassMapSm::removeMatchSm(const Selto::Ptr<ClassMapMatchSm>& removed) {
  VEK_TRACE(1, "{} deleting {}", *this, *removed);
  removed->cleanup();
  classMapMatchSmDel(removed->option());
  classMapStatus()->matchDel(removed->option());
}

/// Whatever else it matches, such a class is one rule to the hardware helper.
bool ClassMapSm::isRawMpls() const { return classMap() && classMap()->matchHas(Option::mpls); }

AclRuleKey ClassMapSm::rawMplsKey(const Selto::String& className) const {
  return {policyCommonData()->key(), className, rawMatchName, Option::mpls};
}

// Action updates.

void ClassMapSm::followClassCommonData() {
  kickWatch_ = watch(classCommonData(), ClassMapSmCommonData::updateAclActionsField,
                     [this](const L3::VrfName& vrf) { handleUpdateAclActions(vrf); });
  // Handles the updates already recorded in the new data, which the watch, set just now, would not
  // report.
  if (classCommonData() && !zombie()) handleUpdateAclActions();
}

void ClassMapSm::handleUpdateAclActions() {
  // Without anything created for the policy there are no programmed rules whose actions could
  // change. The overload repeats the test because the watch calls it directly.
  if (initializing() || policyCommonData()->created().empty()) return;
  CLASS_TRACE_ENTRY();
  for (const auto& [vrf, kicks] : classCommonData()->updateAclActions()) handleUpdateAclActions(vrf);
}

void ClassMapSm::handleUpdateAclActions(const L3::VrfName& vrf) {
  if (initializing() || policyCommonData()->created().empty()) return;
  if (!policyCommonData()->policyMapActive()) {
    POLICY_RECORD(8, "handleUpdateAclAction skip updateAction (policyMapActive false)");
    return;
  }
  VEK_TRACE(8, "{}::{}, vrfName :{}", *this, __func__, vrf);
  // A class that matches MPLS besides its lists has rules of both kinds.
  if (isRawMpls()) updateRawMplsAction(vrf);
  // With MPLS and no match machine, the raw rule alone is updated; with MPLS and an IPv4 match,
  // both are; without MPLS, the lists alone.
  if (!isRawMpls() || !classMapMatchSm().empty()) updateAclSmActions(vrf);
}

void ClassMapSm::updateRawMplsAction(const L3::VrfName& vrf) {
  VEK_ASSERT(!globalCommonData()->structuredAcl());
  const auto helper = globalCommonData()->aclHelper();
  const auto& policy = policyCommonData();
  const auto classData = classCommonData();

  FirstError error;
  // The three calls are made whatever the earlier ones return, so that a begun update is also
  // ended.
  error.note(helper->beginUpdateActions(policy, classData));
  error.note(helper->updateAction(rawMplsKey(classData->name()), SubRuleData(), policy, classData, vrf));
  error.note(helper->endUpdateActions(policy, classData));
  // The one update comes whether or not the helper updates the actions of lists, so its refusal is answered in either
  // case: nothing else would take the old action off the MPLS table.
  if (!error || !policy->created(Option::mpls)) return;

  policy->programmingErrorIs(Option::mpls, error.text());
  const ClassBracket bracket(*this, Option::mpls);
  policy->requestRewrite(Option::mpls);
}

void ClassMapSm::updateAclSmActions(const L3::VrfName& vrf) {
  const auto helper = globalCommonData()->aclHelper();
  const auto classData = classCommonData();

  FirstError error;
  std::vector<Selto::Ptr<AclSm>> failed;
  const bool beginFailed = error.note(helper->beginUpdateActions(policyCommonData(), classData));
  forEachAclSm(*this, [&](const auto& aclSm) {
    if (error.note(aclSm->updateAclActions(vrf))) failed.push_back(aclSm);
  });
  const bool endFailed = error.note(helper->endUpdateActions(policyCommonData(), classData));
  if (!error || !helper->updateActionSupported()) return;

  // Not sooner, because a recorded error would keep the lists that follow from making their calls.
  const auto recover = [&](const auto& aclSm) { aclSm->recoverByRewrite(error.text()); };
  // A failed begin or end concerns the whole batch, so the lists all recover. Otherwise just those
  // that refused do: if the second of three lists fails, the first and third keep their updated
  // actions.
  if (beginFailed || endFailed) {
    forEachAclSm(*this, recover);
  } else {
    for (const auto& aclSm : failed) recover(aclSm);
  }
}

// Counters.

QosLib::ColoredCounters ClassMapSm::getCountForClass() {
  CLASS_TRACE_ENTRY();
  VEK_ASSERT(!globalCommonData()->structuredAcl());
  // Found before the MPLS branch, so the policy's status must exist, as `getNamedCounter` asserts,
  // even for a class that matches MPLS alone.
  const bool hasNamedCounter = getNamedCounter() != NamedCounterExt();
  QosLib::ColoredCounters total;
  if (isRawMpls()) {
    total = globalCommonData()->aclHelper()->getCountForRule(rawMplsKey({}), policyCommonData(), nullptr);
    // Its lists, if it has any besides, count too.
    if (classMapMatchSm().empty()) return total;
  }
  forEachAclSm(*this, [&](const auto& aclSm) { total += aclSm->getCountForRules(!hasNamedCounter); });
  return total;
}

// Gives no counts per interface, so callers must accept null.
Selto::Ptr<PolicyMapCounterPerInterface> ClassMapSm::getCountForClassPerInterface() { return nullptr; }

NamedCounterExt ClassMapSm::getNamedCounter() const {
  CLASS_TRACE_ENTRY();
  const auto policyStatus = globalCommonData()->status()->status(policyCommonData()->name());
  VEK_ASSERT(policyStatus);

  const Selto::String className = classCommonData()->name();
  NamedCounterExt counter = policyStatus->packetDataStatus()->classNameToCounterName(className);
  for (const auto& counterName : counter.counterName) {
    VEK_TRACE(8, "Class {} named counter: {}", className, counterName);
  }
  return counter;
}

}  // namespace PolicyMap

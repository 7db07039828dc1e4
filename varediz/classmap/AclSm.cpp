/*
 * Asks for the policy to be rewritten when a list or a match's inline rules change, and in between
 * updates the programmed rules and gathers their counts. A change of rules goes through
 * triggerRewrite, which only requests the work. The rule data that processing leaves with the
 * policy then leads from a rule's key to its sub-rules, which go to the hardware helper one by
 * one; where that cannot be done, a rewrite takes its place. The last handled version is
 * remembered, so that the counters of vanished rules can be found and removed.
 */
#include "varediz/classmap/AclSm.h"

#include <algorithm>
#include <ostream>
#include <type_traits>
#include <unordered_set>

#include "platform/schema/ClassMapStatus.h"
#include "varediz/classmap/FirstError.h"
#include "varediz/classmap/RuleLookup.h"
#include "varediz/classmap/Trace.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/status/PolicyMapCounterStatusWriterBase.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/RulePriorityData.h"
#include "varediz/types/Toggles.h"
#include "varediz/types/UpdateBracket.h"

// The list's life and its changes, the updates of its programmed rules, and their counters.

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

bool holdsRules(const Selto::Ptr<const Acl::AclSubConfig>& version) {
  return version && !version->ruleBySequence().empty();
}

/// Visits the match options under which the hardware holds the rules of a type of list.
template <class Visit>
void forEachTable(const PolicyMapGlobalData& global, Acl::AclType type, Visit visit) {
  // MAC rules may sit in the IP tables. One list then stands in several tables, and a request,
  // check or error mark has to reach each option in Option::ip instead of the MAC option.
  if (type == Acl::AclType::mac && global.matchMacInIpDb()) {
    std::ranges::for_each(Option::ip, visit);
  } else {
    visit(optionOf(type));
  }
}

/// Makes `call` for each sub-rule that the hardware holds, and returns the first error.
template <class Call>
Selto::String updateEachSubRule(const Selto::Ptr<const RuleSet>& ruleSet, Call call) {
  FirstError error;
  // A failure does not end the loop: if the second of three sub-rules fails, the third is still
  // updated and the second's error is returned.
  for (const auto& [subRule, flag] : ruleSet->programmedSubRules()) {
    POLICY_RECORD_BLOCK(0, "AclHelper updateAction");
    error.note(call(subRule));
  }
  return error.text();
}

/// A class's sums can be below a rule's share, because not every counter writer raises them.
void lower(uint64_t& sum, uint64_t share) { sum -= std::min(sum, share); }

}  // namespace

AclSm::AclSm(uint32_t seq, const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
             const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
             const Selto::Ptr<ClassMapSmCommonData>& classCommonData, const Selto::Ptr<const ClassMapMatch>& match,
             Acl::AclType aclType, const Selto::Ptr<const Acl::AclConfig>& aclConfig, const Selto::String& name)
    : seq_(seq),
      globalCommonData_(globalCommonData),
      policyCommonData_(policyCommonData),
      classCommonData_(classCommonData),
      match_(match),
      aclType_(aclType),
      aclConfig_(aclConfig),
      name_(name),
      currCfgWatch_(watch(aclConfig, Acl::AclConfig::currCfgField, &AclSm::handleCurrCfg)) {
  watchMatch();
}

AclSm::~AclSm() = default;

Selto::String AclSm::strDesc() const {
  return Selto::format("AclSm({}, {}, {}, {})", policyCommonData()->key(), classCommonData()->name(), name(),
                       aclType());
}

std::ostream& operator<<(std::ostream& stream, const AclSm* aclSm) { return stream << aclSm->strDesc(); }

void AclSm::handleInitialized() {
  // cleanup resets the flag, and that change must not start the list again.
  if (!initialized()) return;
  CLASS_TRACE_ENTRY();
  // A named list goes through handleCurrCfg, so that its version is also remembered as the old
  // one. Otherwise the next change would have nothing to compare its rules with.
  if (aclConfig()) {
    handleCurrCfg();
  } else if (hasRules()) {
    triggerRewrite(true);
  }
  policyCommonData()->globalExternalDataIs(globalCommonData()->externalType());

  // No status is created for inline rules. The null aclStatus then keeps getCountForRules from
  // recording per rule and doUpdateClassMapStatus from touching the class's sums.
  if (name().startsWith(rawMatchName)) return;
  const auto matchStatus = classCommonData()->classMapStatus()->match(match()->option());
  aclStatus_.set(*this, matchStatus->aclIs(name(), seq(), Kesh::UniqueId()));
}

// The class's sums are lowered while the status and the last handled version are still held. The
// rewrite is needed because the list's rules are about to go. The flag falls last, and its handler
// returns at once.
void AclSm::cleanup() {
  CLASS_TRACE_ENTRY();
  unRegisterForNexthopGroupUpdates(/*markForCleanup=*/false);
  doUpdateClassMapStatus();
  triggerRewrite(true);
  initializedIs(false);
}

bool AclSm::hasRules() const {
  CLASS_TRACE_ENTRY();
  if (aclConfig()) return holdsRules(aclConfig()->currCfg());
  VEK_ASSERT(match());
  return hasInlineRules(*match(), aclType());
}

// Changes.

void AclSm::triggerRewrite(bool updateStatus) {
  const auto& policy = policyCommonData();
  VEK_TRACE(4, "{}::{} updating policy {} update status: {}", *this, __func__, policy->key(), updateStatus);
  POLICY_RECORD(0, "updating policy {}", policy->key());

  const UpdateBracket bracket(policy, PolicyUpdateReason::acl, name(), updateStatus);
  forEachTable(*globalCommonData(), aclType(), [&](ClassMapMatchOption table) { policy->requestRewrite(table); });
}

void AclSm::handleCurrCfg() {
  CLASS_TRACE_ENTRY();
  const Selto::Ptr<const Acl::AclSubConfig> version = aclConfig()->currCfg();
  // Compares the remembered version with the current one, so it has to run before the remembered
  // one is replaced below. If the current one is null, the counters of all the old rules go.
  if (oldSubConfig()) cleanCounterStatus();
  // oldSubConfig stays as it is. If a version with rules goes and an empty one comes later, the
  // check below still sees the old rules and asks for a rewrite.
  if (!version) return;

  // Either side is enough: from three rules to none the hardware must drop them, from none to
  // three it must take them. Just from none to none is there nothing to program.
  if (holdsRules(oldSubConfig()) || holdsRules(version)) {
    POLICY_RECORD(0, "handle ACL change {}", name());
    triggerRewrite(true);
  } else {
    POLICY_RECORD(0, "ignore ACL change {}", name());
    // The empty bracket has the policy answer that there was nothing to do.
    const UpdateBracket bracket(policyCommonData(), PolicyUpdateReason::acl, name());
  }
  oldSubConfig_.set(*this, version);
}

void AclSm::watchMatch() {
  matchWatches_ = {
      watch(match(), ClassMapMatch::ipRuleField, [this](uint32_t sequence) { handleIpRule(sequence); }),
      watch(match(), ClassMapMatch::ip6RuleField, [this](uint32_t sequence) { handleIp6Rule(sequence); }),
      watch(match(), ClassMapMatch::macRuleField, [this](uint32_t sequence) { handleMacRule(sequence); }),
      watch(match(), ClassMapMatch::structuredFilterField, &AclSm::handleStructuredFilter),
  };
}

void AclSm::followMatch() {
  watchMatch();
  // The new match may differ in any family, so each handler runs once. In this class that makes
  // four rewrite requests, three here and one from handleMatch, which runs even if the match is
  // null.
  if (match() && !zombie()) {
    handleIpRule();
    handleIp6Rule();
    handleMacRule();
    handleStructuredFilter();
  }
  handleMatch();
}

// The handler's name serves the trace alone. What is rewritten depends on the list's own type, not
// on the family of the rule that changed.
void AclSm::rewriteFor(const char* handler) {
  VEK_TRACE(8, "{}::{}", *this, handler);
  triggerRewrite(true);
}

void AclSm::handleIpRule(uint32_t) { rewriteFor(__func__); }
void AclSm::handleIpRule() { rewriteFor(__func__); }
void AclSm::handleIp6Rule(uint32_t) { rewriteFor(__func__); }
void AclSm::handleIp6Rule() { rewriteFor(__func__); }
void AclSm::handleMacRule(uint32_t) { rewriteFor(__func__); }
void AclSm::handleMacRule() { rewriteFor(__func__); }
void AclSm::handleMatch() { rewriteFor(__func__); }
void AclSm::handleStructuredFilter() { CLASS_TRACE_ENTRY(); }
void AclSm::stashAclExternalData() { CLASS_TRACE_ENTRY(); }

// Updates of programmed rules.

bool AclSm::optionCreated() const {
  return policyCommonData()->matchOptionCreated(match()->option(), globalCommonData()->matchMacInIpDb());
}

/// Whether a table that holds the list's rules was left not fully programmed. A table that is not there holds none.
bool AclSm::lastProgrammingFailed() const {
  const auto& policy = policyCommonData();
  bool failed = false;
  forEachTable(*globalCommonData(), aclType(), [&](ClassMapMatchOption table) {
    failed = failed || (policy->created(table) && !policy->programmingError(table).empty());
  });
  return failed;
}

// The cases are tried in order, and the update in place comes last. A rewrite is merely requested,
// so its outcome is not in the returned text: empty means that no update in place failed, not that
// the new actions are programmed.
Selto::String AclSm::updateAclActions(const L3::VrfName& vrf) {
  CLASS_TRACE_ENTRY();
  if (!optionCreated()) return {};

  const auto& policy = policyCommonData();
  if (!globalCommonData()->aclHelper()->updateActionSupported()) {
    triggerRewrite(false);
  } else if (lastProgrammingFailed()) {
    POLICY_RECORD(8, "Re-trigger rewrite in action update due to previous error");
    triggerRewrite(false);
  } else if (!policy->policyMapActive()) {
    POLICY_RECORD(8, "updateAclActions skip updateAction (policyMapActive false)");
  } else {
    VEK_TRACE(4, "{} updating actions", *this);
    POLICY_RECORD(4, "updating actions {} {} {}", policy->name(), classCommonData()->name(), name());
    return updateEachRule([&](const AclRuleKey& key) { return updateAclAction(key, vrf); });
  }
  return {};
}

Selto::String AclSm::updateAclAction(const AclRuleKey& key, const L3::VrfName& vrf) {
  const auto ruleSet = programmedRuleSet(key);
  if (!ruleSet) return {};
  if (!policyCommonData()->policyMapActive()) {
    POLICY_RECORD(8, "updateAclAction skip updateAction (policyMapActive false)");
    return {};
  }
  return updateEachSubRule(ruleSet, [&](const SubRuleData& subRule) {
    return globalCommonData()->aclHelper()->updateAction(key, subRule, policyCommonData(), classCommonData(), vrf);
  });
}

// Unlike updateAclActions, this hands no error to its caller, so it answers a failed update itself
// with a rewrite.
void AclSm::updateNexthopGroupMatchRules() {
  CLASS_TRACE_ENTRY();
  if (!optionCreated()) return;
  if (!globalCommonData()->aclHelper()->updateActionSupported()) return triggerRewrite(false);

  VEK_TRACE(4, "{} updating nexthop-group match rules", *this);
  POLICY_RECORD(4, "updating nexthop-group match rules {} {} {}", policyCommonData()->name(), classCommonData()->name(),
                name());
  const auto error = updateEachRule([&](const AclRuleKey& key) { return updateNexthopGroupMatchRule(key); });
  if (!error.empty()) recoverByRewrite(error);
}

Selto::String AclSm::updateNexthopGroupMatchRule(const AclRuleKey& key) {
  const auto ruleSet = programmedRuleSet(key);
  if (!ruleSet) return {};
  return updateEachSubRule(ruleSet, [&](const SubRuleData& subRule) {
    return globalCommonData()->aclHelper()->updateNexthopGroupMatch(key, subRule, policyCommonData(),
                                                                    classCommonData());
  });
}

Selto::String AclSm::updateEachRule(const std::function<Selto::String(const AclRuleKey&)>& update) {
  policyCommonData()->updatedActionIs(true);
  VEK_ASSERT(!globalCommonData()->structuredAcl());
  FirstError error;
  walkRules([&](const AclRuleKey& key, uint32_t) {
    error.note(update(key));
    return true;
  });
  return error.text();
}

/// Null for a rule that has not been processed yet.
Selto::Ptr<const RuleSet> AclSm::programmedRuleSet(const AclRuleKey& key) const {
  POLICY_RECORD(9, "updateAction {} {}", key.aclName, key.seq);
  VEK_TRACE(9, "updateAction: {} {}", key.aclName, key.seq);
  // The key gives the priority, and the priority gives the rule set. Missing rule data or a
  // missing priority is no error, but a priority without a set breaks the data's invariant.
  const auto rules = policyCommonData()->rulePriority(aclType());
  const RulePriority* priority = rules ? rules->priority().find(key) : nullptr;
  if (!priority) return nullptr;

  const auto ruleSet = rules->rule(*priority);
  VEK_ASSERT(ruleSet);
  return ruleSet;
}

void AclSm::recoverByRewrite(const Selto::String& error) {
  if (!optionCreated()) return;
  // Without the recorded error, an in-place programmer would only move the rules and leave them as they are.
  const auto& policy = policyCommonData();
  forEachTable(*globalCommonData(), aclType(), [&](ClassMapMatchOption table) {
    // The error has to be recorded before the rewrite is requested. It also makes
    // lastProgrammingFailed true, so while it stands, a later updateAclActions asks for a rewrite
    // instead of updating in place.
    if (policy->created(table)) policy->programmingErrorIs(table, error);
  });
  triggerRewrite(false);
}

// Counters.

QosLib::ColoredCounters AclSm::getCountForRules(bool recordPerRule) {
  const auto helper = globalCommonData()->aclHelper();
  const PolicyMapAclHelper::PolicyPtr policy = policyCommonData();
  const PolicyMapAclHelper::ClassPtr classData = classCommonData();

  QosLib::ColoredCounters total;
  walkRules([&](const AclRuleKey& key, uint32_t sequence) {
    // The helper gives the increase since the last reading, so a result must be added exactly
    // once; a second call would not return the same counts.
    const QosLib::ColoredCounters counts = helper->getCountForRule(key, policy, classData);
    total += counts;
    if (recordPerRule && counts != QosLib::ColoredCounters() && aclStatus()) recordRuleCounts(key, sequence, counts);
    return true;
  });
  return total;
}

void AclSm::recordRuleCounts(const AclRuleKey& key, uint32_t sequence, const QosLib::ColoredCounters& counts) {
  const auto status = aclStatus();
  const Kesh::UniqueId id = countedRuleId(key, sequence);
  // The counts are increments and the status holds totals: with 100 packets stored and 5 counted,
  // 105 are written back.
  const Acl::RuleStatus former = status->ruleStatus(id);
  status->ruleStatusIs(
      id, {former.packetCount + counts.pktHits, former.byteCount + counts.byteHits, Vek::System::currentTime()});
  status->ruleCounterStatusIs(id, status->ruleCounterStatus(id) + counts);

  const auto writer = globalCommonData()->counterStatusHelper();
  const Selto::String aceName = getRuleString(aclType(), key, sequence);
  writer->handleAceCounter(key.policy, key.classMapName, name(), aceName, /*add=*/true);
  writer->updateAceCounterStatus(key.policy, key.classMapName, name(), aceName, counts);
}

Kesh::UniqueId AclSm::countedRuleId(const AclRuleKey& key, uint32_t sequence) const {
  // The rule data goes with the hardware policy, for which the helper may still have a last increment.
  const auto rules = policyCommonData()->rulePriority(aclType());
  if (!rules) return aclConfig()->currCfg()->ruleBySequence(sequence);

  // processRule fills this index, so the id is that of the rule as it was processed, even if the
  // list has a newer version by now.
  const Kesh::UniqueId* id = rules->internalSeqToAclId().find(key);
  return id ? *id : Kesh::generateUniqueId();
}

namespace {

/// The texts of the old version's rules that the new one, which may be null, lacks.
///
/// A rule's text is its identity, and stands for its action and filter alone. So a rule whose value the new version
/// holds too keeps its text, and only the others need their texts formatted: a new version mostly has the rules of
/// the one before.
template <class Rules>
std::unordered_set<Selto::String, Selto::Hash> lostRuleTexts(const Acl::AclSubConfig& oldVersion, const Rules& oldRules,
                                                             const Acl::AclSubConfig* newVersion,
                                                             const Rules* newRules) {
  using Rule = typename Rules::Value;
  // Stands in for an id without a rule. It is static because references to it are returned and its
  // address may be stored in the set below.
  static const Rule absent;
  const auto valueOf = [](const Rules& rules, Kesh::UniqueId id) -> const Rule& {
    const Rule* rule = rules.find(id);
    return rule ? *rule : absent;
  };
  const auto hash = [](const Rule* rule) { return Selto::Hash()(*rule); };
  const auto equal = [](const Rule* a, const Rule* b) { return *a == *b; };

  // Holds pointers but compares the rules behind them, so no rule is copied. An old rule is found
  // by equal value, even if its sequence number has changed. The new version's rules must stay in
  // place meanwhile.
  std::unordered_set<const Rule*, decltype(hash), decltype(equal)> kept(0, hash, equal);
  if (newVersion) {
    kept.reserve(newVersion->ruleBySequence().size());
    for (const auto& [sequence, id] : newVersion->ruleBySequence().entries()) kept.insert(&valueOf(*newRules, id));
  }
  std::unordered_set<Selto::String, Selto::Hash> lost;
  for (const auto& [sequence, id] : oldVersion.ruleBySequence().entries()) {
    const Rule& rule = valueOf(oldRules, id);
    // With old rules A and B and new rules B and C, kept holds B and C, so just A is formatted and
    // put into lost.
    if (!kept.contains(&rule)) lost.insert(rule.ruleStr(false, false));
  }
  if (lost.empty() || !newVersion) return lost;
  // A rule may change in value and yet keep its text, when the change lies outside its action and
  // filter. Its counter is still in use, so the new version's texts are taken out again.
  for (const auto& [sequence, id] : newVersion->ruleBySequence().entries()) {
    lost.erase(valueOf(*newRules, id).ruleStr(false, false));
  }
  return lost;
}

}  // namespace

void AclSm::cleanCounterStatus() {
  CLASS_TRACE_ENTRY();
  const auto old = oldSubConfig();
  if (!old) return;
  const auto version = aclConfig()->currCfg();
  const auto stale = withListRules(*old, aclType(), [&](const auto& oldRules) {
    using Rules = std::decay_t<decltype(oldRules)>;
    const Rules* newRules = nullptr;
    if (version) {
      withListRules(*version, aclType(), [&](const auto& rules) {
        // The visitor is compiled for more than one collection type, but the pointer fits just the
        // type of the old rules. Both calls pass aclType(), so at run time the types agree.
        if constexpr (std::is_same_v<std::decay_t<decltype(rules)>, Rules>) newRules = &rules;
      });
    }
    return lostRuleTexts(*old, oldRules, version.get(), newRules);
  });

  const auto writer = globalCommonData()->counterStatusHelper();
  for (const auto& aceName : stale) {
    writer->handleAceCounter(policyCommonData()->key(), classCommonData()->name(), name(), aceName, /*add=*/false);
  }
}

std::unordered_set<Selto::String, Selto::Hash> getAceNameSet(const Selto::Ptr<const Acl::AclSubConfig>& version,
                                                             Acl::AclType type) {
  std::unordered_set<Selto::String, Selto::Hash> names;
  if (!version) return names;
  names.reserve(version->ruleBySequence().size());
  for (const auto& [sequence, id] : version->ruleBySequence().entries()) names.insert(ruleText(*version, type, id));
  return names;
}

void AclSm::doUpdateClassMapStatus() {
  const auto version = oldSubConfig();
  const auto status = aclStatus();
  if (Vek::getToggleState(Toggles::pbrTorvikCounters) || !version || !status) return;

  const auto classStatus = classCommonData()->classMapStatus();
  for (const auto& [sequence, id] : version->ruleBySequence()) {
    const auto hits = status->ruleStatusGet(id);
    if (!hits) continue;

    Acl::RuleStatus classHits = classStatus->ruleStatus();
    // Stops at zero: if the class holds 50 packets and the rule 80, the sum becomes 0 instead of
    // wrapping round to a huge number.
    lower(classHits.packetCount, hits->packetCount);
    lower(classHits.byteCount, hits->byteCount);
    classHits.changeTime = Vek::System::currentTime();
    classStatus->ruleStatusIs(classHits);

    const QosLib::ColoredCounters counts = status->ruleCounterStatus(id);
    QosLib::ColoredCounters classCounts = classStatus->ruleCounterStatus();
    lower(classCounts.pktHits, counts.pktHits);
    lower(classCounts.byteHits, counts.byteHits);
    lower(classCounts.byteDrops, counts.byteDrops);
    classStatus->ruleCounterStatusIs(classCounts);
  }
}

}  // namespace PolicyMap

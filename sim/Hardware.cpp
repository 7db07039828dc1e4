// How the tables are programmed.

#include "sim/Hardware.h"

#include <algorithm>

#include "platform/schema/Classification.h"
#include "platform/schema/Mirroring.h"
#include "platform/schema/PolicyConfig.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/ExternalClassMapCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace Sim {
namespace {

using namespace PolicyMap;

Selto::String describeRange(RulePriorityRange range) { return Selto::format("{}-{}", range.start, range.end); }

/// While a run is paused, the class may lose the configuration from which a rule was recorded.
bool canRead(const AclRuleKey& key, const ClassMapSmCommonData& classData) {
  if (!key.hasAclConfig()) return classData.classMap() && classData.classMap()->matchHas(key.option);
  const auto summary = classData.externalClassData();
  const auto lists = summary ? summary->aclConfigByType(aclTypeOf(key.option)) : nullptr;
  return lists && lists->aclConfigHas(key.aclName);
}

void sortByClass(std::vector<InstalledRule>& rules, const PolicyMapSmCommonData& policy) {
  std::ranges::stable_sort(rules, {}, [&](const InstalledRule& rule) {
    const auto places = policy.prioClass(rule.key.classMapName);
    return places && !places->prio().empty() ? places->prio().begin()->first : 0;
  });
}

RuleTable tableOf(std::vector<InstalledRule> rules) {
  RuleTable table;
  for (InstalledRule& rule : rules) table.append(std::move(rule));
  return table;
}

RuleTable mplsRules(const PolicyMapSmCommonData& policy, const Mirroring::Config* sessions) {
  std::vector<InstalledRule> rules;
  for (const auto& [name, classData] : policy.classData()) {
    if (!classData->classMap() || !classData->classMap()->matchHas(Option::mpls)) continue;
    rules.push_back({.key = {policy.key(), name, rawMatchName, Option::mpls},
                     .text = "permit mpls",
                     .filter = InstalledRule::MatchesMpls(),
                     .entries = {SubRuleData()},
                     .actions = InstalledActions::of(*classData, sessions)});
  }
  sortByClass(rules, policy);
  return tableOf(std::move(rules));
}

}  // namespace

Hardware::Hardware(Mode mode) {
  updateActionSupportedIs(true);
  inPlaceUpdateIs(mode.inPlace != InPlace::no);
  ruleBasedInPlaceUpdateIs(mode.inPlace == InPlace::byRule);
  asyncOperationsIs(mode.async);
  batchOperationsIs(mode.batched);
  batchCommitSupportedIs(mode.batchCommit);
  batchWatch_ = Selto::subscribe(this, endBatchOperationField, [this] { closeBatch(endBatchOperation()); });
  calls_.observe([this](const Call& call) { noteUntaken(call); });
}

void Hardware::noteUntaken(const Call& call) {
  using enum Operation;
  // The work of the queue: "If the helper's `batchOperations` is set and its `batchInProgress` or `forcedPause` is
  // set, the helper cannot take work". A run that it stops commits what it has carried out all the same, so a batch
  // commit may come then.
  constexpr std::array queued = {createPolicy,    recreatePolicy,      initInPlaceUpdate, deletePolicy,
                                 addRule,         tryAddRules,         tryMoveRules,      commitPolicy,
                                 addIntfToPolicy, removeIntfFromPolicy};
  std::string why;
  if (batchOperations() && (forcedPause() || batchInProgress()) && std::ranges::count(queued, call.operation)) {
    why = forcedPause() ? "while forcedPause" : "while batchInProgress";
  } else if (!updateActionSupported() &&
             (call.operation == updateAction || call.operation == updateNexthopGroupMatch) &&
             call.option != Option::mpls) {
    // "true means the platform can change the actions of installed rules in place". A raw MPLS class gets its one
    // `updateAction` whatever the platform can do.
    why = "without updateActionSupported";
  }
  if (!why.empty()) untakenCalls_.emplace_back(calls_.all().size(), fmt::format("{} {}", call.strDesc(), why));
}

bool Hardware::simpleChange(const std::optional<RuleTable>& before, const RuleTable& after, MatchOption option) const {
  // The engine compares "rules by their rule string and class action", and two classes may have equal actions: the
  // texts alone are compared, which lets through every change that the engine may take as simple.
  using Texts = std::vector<std::string>;
  const auto textsOf = [option](const std::vector<InstalledRule>& rules) {
    Texts texts;
    for (const InstalledRule& rule : rules) {
      if (rule.key.option == option) texts.emplace_back(rule.text);
    }
    return texts;
  };
  const Texts old = before ? textsOf(before->rules()) : Texts();
  const Texts now = textsOf(after.rules());
  // "On a match, keep the position (the next rule of A starts comparing at the same rule of B)": a rule that the
  // shorter list repeats may stand for one rule of the longer.
  const auto within = [](const Texts& shorter, const Texts& longer) {
    auto position = longer.begin();
    for (const auto& rule : shorter) {
      position = std::find(position, longer.end(), rule);
      if (position == longer.end()) return false;
    }
    return true;
  };
  // Rules of the engine that share a key make one rule of the table, so the engine may find the shorter list on the
  // other side: either way is let through.
  return within(old, now) || within(now, old);
}

Hardware::~Hardware() = default;

Selto::String Hardware::describe(const AclRuleKey& key) {
  return Selto::format("{}/{}#{}", key.classMapName, key.aclName, key.seq);
}

Selto::String Hardware::describe(IntfPair pair) {
  const auto [intf, logicalIntf] = pair;
  return !logicalIntf || logicalIntf == intf ? intf.stringValue() : Selto::format("{} of {}", intf, logicalIntf);
}

void Hardware::hwInit() { calls_.perform({Operation::hwInit}); }

void Hardware::validateDefaultActions(const Selto::Ptr<PolicyMapGlobalData>& globalData, const PolicyPtr& policy) {
  calls_.perform({Operation::validateDefaultActions, policy->name()});
  matchMacInIpDb_ = globalData->matchMacInIpDb();
}

void Hardware::cacheFieldSets() {
  calls_.perform({Operation::cacheFieldSets});
  cachedFieldSets_ = {};
  if (!fieldSets()) return;
  const auto versionsOf = [](const auto& sets, auto& versions) {
    for (const auto& [name, set] : sets) {
      if (set->currCfg()) versions[name] = set->currCfg();
    }
  };
  versionsOf(fieldSets()->fieldSetIpPrefix(), cachedFieldSets_.ipv4);
  versionsOf(fieldSets()->fieldSetIpv6Prefix(), cachedFieldSets_.ipv6);
  versionsOf(fieldSets()->fieldSetL4Port(), cachedFieldSets_.ports);
}

void Hardware::cacheUdfs() { calls_.perform({Operation::cacheUdfs}); }

void Hardware::maybeAddOldRules(const Selto::Ptr<const RulePriorityData>& oldRules, const Selto::Ptr<RulePriorityData>&,
                                const MutablePolicyPtr& policy, MatchOption option) {
  calls_.perform({Operation::maybeAddOldRules, policy->name(), option});
  oldRules_ = oldRules;
}

Selto::String Hardware::changeTable(Call call, const PolicyPtr& policy, const std::function<String(Table&)>& change) {
  const TableKey key{policy->key(), call.option.value()};
  const Operation operation = call.operation;
  const String error = calls_.perform(std::move(call), [&] {
    const auto table = tables_.find(key);
    return table == tables_.end() ? "no such policy" : change(table->second);
  });
  if (!error.empty() && (operation == Operation::recreatePolicy || operation == Operation::addRule ||
                         operation == Operation::tryAddRules || operation == Operation::tryMoveRules ||
                         operation == Operation::commitPolicy)) {
    forgetDroppedBindings(policy, key.second);
  }
  return error;
}

void Hardware::forgetDroppedBindings(const PolicyPtr& policy, MatchOption option) {
  const auto table = tables_.find({policy->key(), option});
  if (table == tables_.end()) return;
  // The programming that would have dropped them is refused, or its commit is, at once and whether or not a batch
  // commit comes after: the table keeps them, while the agent, which took them out of the policy before it programmed,
  // has forgotten them as it forgets a binding whose removal failed.
  const Bindings kept = bindingsOf(policy, option, table->second.latestBindings());
  for (const auto& [intf, binding] : table->second.latestBindings()) {
    if (!kept.contains(intf)) table->second.unremoved.insert(intf);
  }
}

Selto::String Hardware::createPolicy(const PolicyPtr& policy, MatchOption option) {
  return calls_.perform({Operation::createPolicy, policy->name(), option}, [&] {
    tables_[{policy->key(), option}] = {};
    undeleted_.erase({policy->key(), option});
    return String();
  });
}

Selto::String Hardware::deletePolicy(const PolicyPtr& policy, MatchOption option) {
  const TableKey key{policy->key(), option};
  const String error = calls_.perform({Operation::deletePolicy, policy->name(), option}, [&] {
    tables_.erase(key);
    undeleted_.erase(key);
    return String();
  });
  if (!error.empty() && tables_.contains(key)) undeleted_.insert(key);
  return error;
}

std::vector<std::string> Hardware::clearUndeleted() {
  std::vector<std::string> names;
  for (const TableKey& key : std::exchange(undeleted_, {})) {
    names.push_back(fmt::format("{} {}", key.first, shortName(key.second)));
    tables_.erase(key);
  }
  for (auto& [key, table] : tables_) {
    for (const IntfPair& intf : std::exchange(table.unremoved, {})) {
      names.push_back(fmt::format("{} {} on {}", key.first, shortName(key.second), describe(intf)));
      table.bindings.erase(intf);
      table.closedBindings.erase(intf);
      if (table.nextBindings) table.nextBindings->erase(intf);
    }
  }
  return names;
}

Selto::String Hardware::recreatePolicy(const PolicyPtr& policy, MatchOption option) {
  return changeTable({Operation::recreatePolicy, policy->name(), option}, policy, [](Table& table) {
    table.rules.reset();
    table.nextRules.reset();
    for (Stage& stage : table.closed) stage.rules.reset();
    table.draft = {};
    table.inPlace = false;
    table.remade = true;
    return String();
  });
}

Selto::String Hardware::initInPlaceUpdate(const PolicyPtr& policy, MatchOption option) {
  if (const auto table = tables_.find({policy->key(), option}); table != tables_.end()) {
    table->second.draft = {};
    table->second.inPlace = true;
  }
  const String error = calls_.perform({Operation::initInPlaceUpdate, policy->name(), option});
  if (!error.empty()) forgetDroppedBindings(policy, option);
  return error;
}

void Hardware::setAsyncAddRuleInProgress(bool inProgress, const PolicyPtr& policy, MatchOption option) {
  calls_.perform({Operation::setAsyncAddRuleInProgress, policy->name(), option, fmt::to_string(inProgress)});
}

Selto::String Hardware::addRule(const AclRuleKey& key, const SubRuleData& subRule, const PolicyPtr& policy,
                                const ClassPtr& classData) {
  const auto add = [&](Table& table) { return addEntry(table, key, subRule, policy, classData); };
  if (moving_) return add(tables_.at({policy->key(), key.option}));
  return changeTable({Operation::addRule, policy->name(), key.option, describe(key)}, policy, add);
}

Selto::String Hardware::addEntry(Table& table, const AclRuleKey& key, const SubRuleData& subRule,
                                 const PolicyPtr& policy, const ClassPtr& classData) {
  RuleTable& draft = table.draft;
  if (String error = checkRoom(table, draft.entryCount() + 1, rangeCheckersOf(subRule)); !error.empty()) return error;
  if (draft.rules().empty() || draft.rules().back().key != key) draft.append(readRule(key, policy, classData));

  // Without `subRulesForL4Ports` the platform matches a rule's ports from its filter, and has no entry for a port.
  const bool portEntry = subRule.l4SrcIsRange || subRule.l4DstIsRange || subRule.l4SrcData || subRule.l4SrcMask ||
                         subRule.l4DstData || subRule.l4DstMask;
  if (portEntry && !subRulesForL4Ports()) {
    untakenCalls_.emplace_back(calls_.all().size(),
                               fmt::format("addRule {} {} {} with a port entry without subRulesForL4Ports",
                                           policy->name(), shortName(key.option), describe(key)));
  }
  SubRuleData entry = subRule;
  if (!tcpFlagSupported()) entry.tcpFlag = 0;
  draft.appendEntry(entry);
  return {};
}

/// A table's old rules take no room from the ones that are to replace them.
Selto::String Hardware::checkRoom(const Table& table, size_t entryCount, std::set<RangeChecker> checkers) const {
  const bool needsCheckers = !checkers.empty() && rangeCheckers() != unlimited;
  if (capacity() == unlimited && !needsCheckers) return {};

  const auto claim = [&](const RuleTable& rules) {
    if (needsCheckers) checkers.insert(rules.rangeCheckers().begin(), rules.rangeCheckers().end());
  };
  claim(table.draft);
  for (const auto& [key, other] : tables_) {
    if (&other == &table || !other.latestRules()) continue;
    entryCount += other.latestRules()->entryCount();
    claim(*other.latestRules());
  }
  if (entryCount > capacity()) return "table full";
  return checkers.size() > rangeCheckers() ? "out of range checkers" : "";
}

InstalledRule Hardware::readRule(const AclRuleKey& key, const PolicyPtr& policy, const ClassPtr& classData) const {
  const auto recorded = policy->rulePriority(aclTypeOf(key.option));
  InstalledRule rule{key, recorded->rule(recorded->priority(key))->ruleString()};
  if (!classData) return rule;
  rule.actions = InstalledActions::of(*classData, mirrorSessions().get());
  if (!canRead(key, *classData)) return rule;

  const auto take = [&](const auto& config, auto filter) {
    rule.action = config.action;
    rule.filter = std::move(filter);
  };
  const auto takeIp = [&](const auto& config) { take(config, matchedByFilter(config.filter)); };
  const Kesh::UniqueId id = recorded->internalSeqToAclId(key);
  if (key.option == Option::ipv4 || key.option == Option::ipv6) {
    if (key.option == Option::ipv4) {
      takeIp(classData->getIpRule(key, id));
    } else {
      takeIp(classData->getIp6Rule(key, id));
    }
    const auto classMap = classData->classMap();
    const auto match = classMap ? classMap->match(key.option) : nullptr;
    if (const auto filter = match ? match->structuredFilter() : nullptr)
      rule.fieldSets = membersOf(*filter, key.option);
  } else {
    const Acl::MacRuleConfig config = classData->getMacRule(key, id);
    take(config, config.filter);
  }
  return rule;
}

/// Of a structured filter, the prefix sets and the port sets of its protocols narrow the rules of its match. Its other
/// fields are not read.
FieldSetMembers Hardware::membersOf(const Classification::StructuredFilter& filter, MatchOption option) const {
  // The members of the named sets, or nothing to narrow by where the filter names none.
  const auto membersNamed = [](const auto& names, const auto& versionOf) {
    using Member = std::decay_t<decltype(*versionOf(String())->member().begin())>;
    std::optional<std::set<Member>> members;
    if (names.empty()) return members;
    members.emplace();
    for (const String& name : names.keys()) {
      const auto version = versionOf(name);
      if (!version) continue;
      for (const auto& member : version->member()) members->insert(member);
    }
    return members;
  };
  // Where the field sets are cached, the versions of the last cacheFieldSets, and otherwise the current ones.
  const auto versionIn = [this](const auto& cached, const String& name,
                                const auto& set) -> std::decay_t<decltype(cached.begin()->second)> {
    if (!expandFieldSets()) {
      const auto found = cached.find(name);
      return found == cached.end() ? nullptr : found->second;
    }
    return set ? set->currCfg() : nullptr;
  };
  const auto prefixes = [&](const auto& names) {
    return membersNamed(names, [&](const String& name) {
      const auto* sets = fieldSets().get();
      if (option == Option::ipv4)
        return versionIn(cachedFieldSets_.ipv4, name, sets ? sets->fieldSetIpPrefix(name) : nullptr);
      return versionIn(cachedFieldSets_.ipv6, name, sets ? sets->fieldSetIpv6Prefix(name) : nullptr);
    });
  };
  const auto ranges = [&](const auto& names) {
    return membersNamed(names, [&](const String& name) {
      return versionIn(cachedFieldSets_.ports, name, fieldSets() ? fieldSets()->fieldSetL4Port(name) : nullptr);
    });
  };
  FieldSetMembers members{.sources = prefixes(filter.srcPrefixSet()), .destinations = prefixes(filter.dstPrefixSet())};
  for (const auto& [protocols, field] : filter.proto()) {
    FieldSetMembers::Protocol& protocol = members.protocols.emplace_back(FieldSetMembers::Protocol{protocols, {}});
    for (const auto& [id, ports] : field->port()) {
      protocol.ports.push_back(FieldSetMembers::Ports{ranges(ports->sportFieldSet()), ranges(ports->dportFieldSet())});
    }
  }
  return members;
}

/// Takes out what the sub-rules stand for, so that a wrong sub-rule shows, and what the hardware cannot match.
Acl::IpFilterBase Hardware::matchedByFilter(Acl::IpFilterBase filter) const {
  filter.tcpFlag = 0;
  if (subRulesForL4Ports()) filter.sport = filter.dport = {};
  if (!establishedSupported() || !tcpFlagSupported()) filter.established = false;
  if (!vlanSupported()) filter.vlan.reset();
  if (!vniSupported()) filter.vni.reset();
  return filter;
}

Selto::String Hardware::tryAddRules(Range range, const MutablePolicyPtr& policy, MatchOption option) {
  return changeTable({Operation::tryAddRules, policy->name(), option, describeRange(range)}, policy,
                     [&](Table&) { return PolicyMapAclHelper::tryAddRules(range, policy, option); });
}

ProgramResult Hardware::tryMoveRules(Range newRange, Range oldRange, const MutablePolicyPtr& policy,
                                     MatchOption option) {
  const String detail = Selto::format("{} -> {}", describeRange(oldRange), describeRange(newRange));
  const String error = changeTable({Operation::tryMoveRules, policy->name(), option, detail}, policy, [&](Table&) {
    const auto newRules = policy->rulePriority(aclTypeOf(option));
    for (uint32_t offset = 0; offset < newRange.length(); ++offset) {
      const auto rule = newRules->rule(newRange.start + offset);
      const auto oldRule = oldRules_ ? oldRules_->rule(oldRange.start + offset) : nullptr;
      moving_ = oldRule && oldRule->ruleString() == rule->ruleString();
      const String ruleError = addAclRule(rule, policy);
      moving_ = false;
      if (!ruleError.empty()) return ruleError;
    }
    return String();
  });
  if (!error.empty()) return {.error = error};

  using enum HwPriorityShift;
  if (newRange.start == oldRange.start) return {.shift = shiftNone};
  return {.shift = newRange.start < oldRange.start ? shiftHigherHwPriority : shiftLowerHwPriority};
}

Selto::String Hardware::commitPolicy(const PolicyPtr& policy, MatchOption option) {
  // The bindings that the commit leaves out are those that the agent has let go, as where it programs the policy again
  // in place of a removal. Where the commit fails, the hardware keeps them, as it keeps one whose removal fails.
  if (const auto found = tables_.find({policy->key(), option}); found != tables_.end()) {
    Table& table = found->second;
    // "Helper with `inPlaceUpdate` and `conditionalInPlaceUpdate`: a change that only adds rules keeps the hardware
    // policy and its old rules (in-place); a change that reorders rules recreates it".
    if (std::exchange(table.inPlace, false) && conditionalInPlaceUpdate() &&
        !simpleChange(table.latestRules(), table.draft, option)) {
      const auto texts = [option](const std::optional<RuleTable>& rules) {
        std::vector<std::string> texts;
        for (const InstalledRule& rule : rules ? rules->rules() : std::vector<InstalledRule>()) {
          if (rule.key.option == option) texts.emplace_back(rule.text);
        }
        return fmt::format("{}", fmt::join(texts, "; "));
      };
      untakenCalls_.emplace_back(
          calls_.all().size(),
          fmt::format("commitPolicy {} {} in place of a change that is not simple, from {} to {}", policy->name(),
                      shortName(option), texts(table.latestRules()), texts(table.draft)));
    }
    const Bindings kept = bindingsOf(policy, option, table.latestBindings());
    for (const auto& [intf, binding] : table.latestBindings()) {
      if (!kept.contains(intf)) table.removing.insert(intf);
    }
  }
  const String error = changeTable({Operation::commitPolicy, policy->name(), option}, policy, [&](Table& table) {
    RuleTable rules = std::exchange(table.draft, {});
    if (option == Option::mpls) {
      rules = mplsRules(*policy, mirrorSessions().get());
    } else if (matchMacInIpDb_) {
      rules = withMacRules(rules, policy);
    }
    if (String roomError = checkRoom(table, rules.entryCount(), {}); !roomError.empty()) return roomError;
    table.nextRules = std::move(rules);
    // Where interface changes reprogram the policy, its programming is what binds them: each commit binds anew every
    // interface that it names, as a table made again does.
    const bool bindsAnew = std::exchange(table.remade, false) || reprogramPolicyOnIntfChange();
    table.nextBindings = bindingsOf(policy, option, bindsAnew ? Bindings() : table.latestBindings());
    table.committed = true;
    // The agent still has these.
    for (const auto& [intf, binding] : *table.nextBindings) {
      table.removing.erase(intf);
      table.unremoved.erase(intf);
    }
    return String();
  });
  oldRules_ = nullptr;
  return conclude({policy->key(), option}, error);
}

/// Each class's MAC rules come right before its IP rules.
RuleTable Hardware::withMacRules(const RuleTable& ipRules, const PolicyPtr& policy) const {
  std::vector<InstalledRule> rules;
  if (const auto macRules = policy->rulePriority(Acl::AclType::mac)) {
    for (const auto& [priority, ruleSet] : macRules->rule()) {
      const AclRuleKey& key = ruleSet->ruleKey();
      rules.push_back(readRule(key, policy, policy->classData(key.classMapName)));
      rules.back().entries = {SubRuleData()};
    }
  }
  rules.insert(rules.end(), ipRules.rules().begin(), ipRules.rules().end());
  sortByClass(rules, *policy);
  return tableOf(std::move(rules));
}

Hardware::Bindings Hardware::bindingsOf(const PolicyPtr& policy, MatchOption option, const Bindings& present) const {
  Bindings bindings;
  for (const auto& [intf, record] : policy->logicalIntf()) {
    const auto logicalIntfs = record->matchIntf(option);
    if (!logicalIntfs || !intfExists(intf)) continue;
    for (const IntfId logicalIntf : logicalIntfs->intf().keys()) {
      const auto old = present.find({intf, logicalIntf});
      Binding& binding = bindings[{intf, logicalIntf}] = old == present.end() ? Binding() : old->second;
      binding.vrf = policy->intfVrfName(intf, logicalIntf, option);
    }
  }
  return bindings;
}

Selto::String Hardware::addIntfToPolicy(const PolicyPtr& policy, IntfId intf, IntfId logicalIntf,
                                        const L3::VrfName& vrf, MatchOption option) {
  Call call{Operation::addIntfToPolicy, policy->name(), option, describe(IntfPair{intf, logicalIntf})};
  call.vrf = vrf;
  const String error = changeTable(call, policy, [&](Table& table) {
    // Bound again, where a removal that failed left it, it is looked up from now on like any new binding.
    table.editBindings()[{intf, logicalIntf}] = {.vrf = vrf};
    table.removing.erase({intf, logicalIntf});
    table.unremoved.erase({intf, logicalIntf});
    return String();
  });
  return conclude({policy->key(), option}, error);
}

Selto::String Hardware::removeIntfFromPolicy(const PolicyPtr& policy, IntfId intf, IntfId logicalIntf,
                                             const L3::VrfName& vrf, MatchOption option) {
  Call call{Operation::removeIntfFromPolicy, policy->name(), option, describe(IntfPair{intf, logicalIntf})};
  call.vrf = vrf;
  if (const auto table = tables_.find({policy->key(), option}); table != tables_.end()) {
    const Bindings& bindings = table->second.latestBindings();
    const auto bound = bindings.find({intf, logicalIntf});
    const L3::VrfName named = Binding{.vrf = vrf}.forwardingVrf();
    // A binding that a failed removal has left is one that the agent has forgotten.
    const bool forgotten = table->second.unremoved.contains({intf, logicalIntf});
    if (bound != bindings.end() && !forgotten && bound->second.forwardingVrf() != named) {
      misnamedRemovals_.push_back(fmt::format("{} {} {} in {}, removed from {}", policy->name(), shortName(option),
                                              call.detail, bound->second.forwardingVrf(), named));
      misnamedRemovalCalls_.push_back(calls_.all().size());
    }
  }
  const String error = changeTable(call, policy, [&](Table& table) {
    table.editBindings().erase({intf, logicalIntf});
    table.removing.insert({intf, logicalIntf});
    return String();
  });
  // The agent forgets the binding even when the hardware keeps it.
  const auto table = tables_.find({policy->key(), option});
  if (!error.empty() && table != tables_.end() && table->second.latestBindings().contains({intf, logicalIntf})) {
    table->second.unremoved.insert({intf, logicalIntf});
  }
  return conclude({policy->key(), option}, error);
}

RulePriority Hardware::getLastInstalledPriority(const PolicyPtr& policy, IntfId intf, IntfId logicalIntf,
                                                const L3::VrfName& vrf, MatchOption option) const {
  const auto table = tables_.find({policy->key(), option});
  if (table == tables_.end() || !table->second.latestRules()) return {};
  if (!table->second.latestBindings().contains({intf, logicalIntf})) return {};
  return std::min(PolicyMapAclHelper::getLastInstalledPriority(policy, intf, logicalIntf, vrf, option),
                  installedUpToGet(intf).value_or(RulePriority::max()));
}

Selto::String Hardware::beginUpdateActions(const PolicyPtr& policy, const ClassPtr& classData) {
  return calls_.perform({Operation::beginUpdateActions, policy->name(), {}, classData->name()});
}

Selto::String Hardware::updateAction(const AclRuleKey& key, const SubRuleData&, const PolicyPtr& policy,
                                     const ClassPtr& classData, const L3::VrfName& vrf) {
  const String detail = Selto::format("{} in {}", describe(key), vrf);
  return calls_.perform({Operation::updateAction, policy->name(), key.option, detail}, [&] {
    AclRuleKey ruleKey = key;
    ruleKey.classMapName = classData->name();
    // A MAC rule may stand in both IP tables.
    for (const MatchOption option : Option::all) {
      const auto found = tables_.find({policy->key(), option});
      if (found == tables_.end()) continue;
      Table& table = found->second;
      const Mirroring::Config* sessions = mirrorSessions().get();
      table.draft.updateActions(ruleKey, *classData, vrf, sessions);
      if (table.nextRules) table.nextRules->updateActions(ruleKey, *classData, vrf, sessions);
      for (Stage& stage : table.closed) {
        if (stage.rules) stage.rules->updateActions(ruleKey, *classData, vrf, sessions);
      }
      if (table.rules) table.rules->updateActions(ruleKey, *classData, vrf, sessions);
    }
    return String();
  });
}

Selto::String Hardware::endUpdateActions(const PolicyPtr& policy, const ClassPtr& classData) {
  return calls_.perform({Operation::endUpdateActions, policy->name(), {}, classData->name()});
}

/// Rules match a nexthop group by its name, so there is nothing to change.
Selto::String Hardware::updateNexthopGroupMatch(const AclRuleKey& key, const SubRuleData&, const PolicyPtr& policy,
                                                const ClassPtr&) {
  return calls_.perform({Operation::updateNexthopGroupMatch, policy->name(), key.option, describe(key)});
}

}  // namespace Sim

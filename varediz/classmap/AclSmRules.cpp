/*
 * Walks the rules of a list or an inline match in sequence order and gives each a rule set with a
 * place in the policy's priority data. processRules drives this: it readies the shared data, walks
 * the rules and stops once the global error is set. A rule's configuration is checked against what
 * the hardware helper supports and then expanded into sub-rules. Later updates and counting find
 * the rules by the keys that the walk makes, so the walk has to number them the same way each
 * time.
 */
#include <typeinfo>

#include "platform/schema/PolicyStatus.h"
#include "varediz/classmap/AclSm.h"
#include "varediz/classmap/RuleLookup.h"
#include "varediz/classmap/SubRuleExpansion.h"
#include "varediz/classmap/Trace.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/ExternalClassMapCommonData.h"
#include "varediz/types/LogMessages.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/RulePriorityData.h"

// From configured rules to prioritized rule sets. This is the library's hot path.

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

template <class Rule>
using RuleGetter = Rule (ClassMapSmCommonData::*)(const AclRuleKey&, const Kesh::UniqueId&) const;

/// Calls `visit` with a rule's configuration. The getters copy it, so only class data that may override them is asked.
template <class Rule, class Visit>
void withRule(const ClassMapSmCommonData& classData, RuleGetter<Rule> getter, const AclRuleKey& key, Kesh::UniqueId id,
              Visit visit) {
  // The comparison is exact, so a derived class fails it. It is then asked through the pointer to
  // member, which still reaches an overridden getter.
  if (typeid(classData) == typeid(ClassMapSmCommonData)) {
    visit(classData.ruleConfig<Rule>(key, id));
  } else {
    visit((classData.*getter)(key, id));
  }
}

Selto::String featureName(const PolicyMapGlobalData& global) { return getMapTypeDesc(global.status()->type()); }

}  // namespace

void AclSm::walkRules(const std::function<bool(const AclRuleKey&, uint32_t)>& visit) const {
  const auto inlineMatch = match();
  AclRuleKey key{policyCommonData()->key(), classCommonData()->name(), name(), inlineMatch->option()};

  if (!aclConfig()) {
    return withInlineRules(*inlineMatch, aclType(), [&](const auto& rules) {
      // Not the collection's own walk, which copies each rule.
      const auto& entries = rules.entries();
      // The next rule is sought afresh from the sequence number last seen, so no iterator is used
      // after visit may have changed the rules. With rules 10, 20 and 30, if 20 goes during the
      // visit to 10, the walk continues at 30.
      for (auto rule = entries.begin(); rule != entries.end(); rule = entries.upper_bound(key.seq)) {
        key.seq = rule->first;
        if (!visit(key, key.seq)) return;
      }
    });
  }

  // Held for the whole walk, so a newer version that comes meanwhile does not mix with this one.
  // From rule 10 to rule 20, sequence rises by ten but key.seq by one.
  const auto version = aclConfig()->currCfg();
  if (!version) return;
  key.aclName = aclConfig()->name();
  for (const auto& [sequence, id] : version->ruleBySequence()) {
    if (!visit(key, sequence)) return;
    ++key.seq;
  }
}

Selto::String AclSm::getRuleString(Acl::AclType type, const AclRuleKey& key, uint32_t sequence) const {
  // An inline rule is found through the class map by the key's option and its sequence number. A
  // named list needs a further step, from the sequence number to the rule's id.
  if (!key.hasAclConfig()) {
    const auto inlineMatch = classCommonData()->classMap()->match(key.option);
    return withInlineRules(*inlineMatch, type, [&](const auto& rules) { return ruleText(rules, sequence); });
  }
  const auto subconfig = aclConfig()->currCfg();
  VEK_ASSERT(subconfig);
  return ruleText(*subconfig, type, subconfig->ruleBySequence(sequence));
}

void AclSm::processRules() {
  POLICY_RECORD_BLOCK(0, "processing rules {} {} {}", policyCommonData()->name(), classCommonData()->name(), name());
  CLASS_TRACE_ENTRY();
  if (!hasRules()) return;

  const PolicyMapGlobalData& global = *globalCommonData();
  VEK_ASSERT_AS(global.candidateNhgsForCleanUp().empty(), "!globalCommonData()->candidateNhgsForCleanUps()");
  // Marks the groups in use as candidates. Rules that still name one register it again during the
  // walk, and the cleanup at the end withdraws the rest: if A and B were in use and the rules now
  // name B and C, A goes.
  unRegisterForNexthopGroupUpdates(/*markForCleanup=*/true);

  VEK_TRACE(4, "Iterating over rules for {}", *this);
  // hasRules has established that there is a version, which prepareListRules reads without a
  // check.
  if (aclConfig()) prepareListRules(aclConfig()->currCfg());
  walkRules([&](const AclRuleKey& key, uint32_t sequence) {
    processRule(key, sequence);
    return global.error().empty();
  });
  cleanupNexthopGroupAllocations();
}

/// Tells the class's data, and so the hardware helper, from which version the rules come.
void AclSm::prepareListRules(const Selto::Ptr<const Acl::AclSubConfig>& version) {
  classCommonData()->externalClassData()->aclConfigByTypeIs(aclType())->aclConfigIs(aclConfig()->name(), version);

  // Only for a list that at least doubles the indexes: growing them to fit each of many small ones would be slower.
  const auto rules = policyCommonData()->rulePriorityIs(aclType());
  const size_t present = rules->priority().size();
  // With 100 rules present, a list of 100 reserves nothing, and one of 150 reserves room for 250.
  if (const size_t added = version->ruleBySequence().size(); added > present) {
    rules->ruleReserve(present + added);
    rules->priorityReserve(present + added);
    rules->internalSeqToAclIdReserve(present + added);
  }
}

void AclSm::processRule(const AclRuleKey& key, uint32_t sequence) {
  CLASS_TRACE_ENTRY_WITH(key);
  POLICY_RECORD(0, "process rule {} {}", key.aclName, key.seq);
  VEK_ASSERT_AS(key.option != Option::mpls, "key.option() != PolicyMap::matchMplsAccessGroup()");

  const Acl::AclType type = aclTypeOf(key.option);
  const auto rules = policyCommonData()->rulePriorityIs(type);
  const auto classData = classCommonData();
  const auto ruleSet = Selto::make<RuleSet>(key);
  ruleSet->classNameIs(classData->name());
  ruleSet->ruleStringIs(getRuleString(type, key, sequence));
  // Appended before the rule is checked, so a refused rule keeps its priority with a set that has
  // no sub-rules.
  rules->appendRule(ruleSet);

  Kesh::UniqueId id;
  if (key.hasAclConfig()) {
    id = aclConfig()->currCfg()->ruleBySequence(sequence);
    VEK_TRACE(8, "{}Mapping :: {} to ID : {}", *this, key.toText(), id.toText());
    // countedRuleId reads this mapping later, to credit counts to the rule as it was processed.
    rules->internalSeqToAclIdIs(key, id);
  }

  const auto expand = [&](const auto& rule) { expandRule(*ruleSet, rule); };
  switch (type) {
    case Acl::AclType::ipv4:
      return withRule(*classData, &ClassMapSmCommonData::getIpRule, key, id, expand);
    case Acl::AclType::ipv6:
      return withRule(*classData, &ClassMapSmCommonData::getIp6Rule, key, id, expand);
    case Acl::AclType::mac:
      return withRule(*classData, &ClassMapSmCommonData::getMacRule, key, id, expand);
  }
}

void AclSm::expandRule(RuleSet& ruleSet, const Acl::MacRuleConfig& rule) {
  // A MAC rule is not split by ports: one default sub-rule stands for it.
  if (admitsAction(ruleSet.ruleKey(), rule.action)) ruleSet.rangeSubRuleIs(SubRuleData());
}

template <Acl::AclType type>
void AclSm::expandRule(RuleSet& ruleSet, const Acl::IpRuleConfigOf<type>& rule) {
  const AclRuleKey& key = ruleSet.ruleKey();
  if (!admitsAction(key, rule.action)) return;
  // Comes before the filter is checked, so the group of a rule that is then refused is registered
  // too.
  if (!rule.filter.nexthopGroup.empty()) registerForNexthopGroupUpdates(rule.filter.nexthopGroup);
  if (!admitsFilter(key, rule.filter)) return;

  if (!expandSubRules(ruleSet, rule.filter, *globalCommonData()->aclHelper())) {
    VEK_TRACE(1, "{} has a port specification, which is not supported", key.toText());
    globalCommonData()->errorIs("This feature does not support the port specification of this ACL rule.");
  }
}

bool AclSm::admitsAction(const AclRuleKey& key, Acl::Action action) {
  PolicyMapGlobalData& global = *globalCommonData();
  if (action != Acl::Action::deny || global.aclHelper()->denyRulesAllowed()) return true;

  VEK_TRACE(1, "{} has a deny action, which is not allowed", key.toText());
  global.errorIs("This feature does not support deny rules in ACLs.");
  Vek::log(LogMessages::unsupportedDenyRules, key.policy.name, featureName(global));
  return false;
}

/// A condition that the platform cannot match either fails the rule, or is reported and ignored.
bool AclSm::admitsFilter(const AclRuleKey& key, const Acl::IpFilterBase& filter) {
  PolicyMapGlobalData& global = *globalCommonData();
  const PolicyMapAclHelper& helper = *global.aclHelper();
  const auto fail = [&](const char* error) {
    global.errorIs(error);
    return false;
  };
  // The rule is still admitted, so it matches more than it says: one for VLAN 10 and a destination
  // then applies to that destination in any VLAN. One rule can report several such conditions.
  const auto ignore = [&](const char* condition, Vek::LogHandle& message) {
    global.unsupportedRulesIgnoredIs(condition, true);
    Vek::log(message, key.aclName, featureName(global));
  };

  if (filter.ttlOper != Acl::TtlOper::none && !helper.ttlSupported()) {
    VEK_TRACE(1, "{} checks TTL, which is not allowed", key.toText());
    return fail("This feature does not support ACL rules that match on TTL values.");
  }
  // Reached with an operator just when TTL matching is supported in some form; this refuses the
  // operators beyond equality.
  if (filter.ttlOper == Acl::TtlOper::other && helper.onlyTtlEqSupported()) {
    VEK_TRACE(1, "{} checks if only TTL eq, is allowed", key.toText());
    return fail("This feature support ACL rules to match only TTL equal operation");
  }
  if (filter.vxlanValid() && !helper.vniSupported()) {
    VEK_TRACE(1, "{} checks VNI, which is not supported", key.toText());
    ignore("vni", LogMessages::vxlanMatchIgnored);
  }
  // Unlike an unsupported VNI, VLAN or TCP flag condition, this one refuses the rule.
  if (filter.ecn && !helper.ecnSupported()) {
    VEK_TRACE(1, "checks ECN, which is not supported");
    return fail("This feature does not support ACL rules that match on ECN values.");
  }
  if (filter.vlan && !helper.vlanSupported()) {
    VEK_TRACE(1, "{} checks VLAN, which is not supported", key.toText());
    ignore("vlan", LogMessages::vlanMatchIgnored);
  }
  if ((filter.tcpFlag || filter.established) && !helper.tcpFlagSupported()) {
    VEK_TRACE(1, "{} checks TCP Flags, which is not supported", key.toText());
    ignore("tcp flags", LogMessages::tcpFlagsMatchIgnored);
  }
  return true;
}

}  // namespace PolicyMap

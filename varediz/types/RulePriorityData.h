#pragma once

#include "platform/runtime/Entity.h"
#include "platform/runtime/UniqueId.h"
#include "platform/schema/Forward.h"
#include "varediz/types/Keys.h"
#include "varediz/types/RulePriorityRange.h"
#include "varediz/types/RuleSet.h"

namespace PolicyMap {

/// The rules of one policy for one type of access list, in the order in which they are programmed.
///
/// Class-map state machines record the rules, and programmers read them. `rule` and `priority` describe the same rules,
/// whose priorities are dense from 0.
class RulePriorityData : public Selto::Node {
 public:
  explicit RulePriorityData(Acl::AclType aclType);
  ~RulePriorityData() override;

  SELTO_FIXED(aclType, Acl::AclType);
  SELTO_FLAT_MAP(rule, RulePriority, Selto::Ptr<RuleSet>);
  SELTO_HASHED_MAP(priority, AclRuleKey, RulePriority);
  /// The identifier that each rule has in its access list.
  SELTO_HASHED_MAP(internalSeqToAclId, AclRuleKey, Kesh::UniqueId);
  /// The next free priority.
  SELTO_VALUE(currRuleIndex, Selto::silent, RulePriority, RulePriority{0});

  /// Where each stretch of rules lies. Only the in-place programmers write the ranges, when a run ends.
  SELTO_HASHED_MAP(inPlacePriorityRange, InPlaceKey, RulePriorityRange);
  SELTO_MAP(classPriorityRange, Selto::silent, Selto::String, RulePriorityRange);
  /// The actions with which each stretch was programmed. It can be moved only while its class still has them.
  SELTO_HASHED_MAP(classAction, InPlaceKey, Selto::Ptr<const ClassAction>);

  /// Returns the new value.
  RulePriority currRuleIndexInc(uint32_t amount = 1);

  /// Records a rule at the next free priority, which it returns.
  RulePriority appendRule(const Selto::Ptr<RuleSet>& ruleSet);
};

/// The places at which one class stands in a policy.
class PrioCollection : public Selto::Node {
 public:
  explicit PrioCollection(Selto::String className) : className_(std::move(className)) {}

  SELTO_FIXED(className, Selto::String);
  /// By class priority.
  SELTO_MAP(prio, Selto::silent, uint32_t, bool);
};

Selto::Ptr<RulePriorityData> rulePriorityDataFactory(Acl::AclType aclType);

}  // namespace PolicyMap

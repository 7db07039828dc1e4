#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <unordered_set>

#include "platform/runtime/Reactor.h"
#include "platform/schema/Forward.h"
#include "platform/schema/PolicyCounters.h"
#include "varediz/types/Keys.h"

namespace PolicyMap {

class ClassMapSmCommonData;
class PolicyMapGlobalData;
class PolicyMapSmCommonData;
class RuleSet;

/// One access list of one match or, as the raw match, a match's inline rules.
///
/// It has the policy rewritten whenever its rules change. While the policy is programmed, it turns them into
/// prioritized rule sets; afterwards it updates their actions and reads their counts. The match owns it, sets
/// `initialized` once it is stored, and calls `cleanup` before it lets go.
class AclSm : public Vek::Reactor {
 public:
  AclSm(uint32_t seq, const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
        const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
        const Selto::Ptr<ClassMapSmCommonData>& classCommonData, const Selto::Ptr<const ClassMapMatch>& match,
        Acl::AclType aclType, const Selto::Ptr<const Acl::AclConfig>& aclConfig, const Selto::String& name);
  ~AclSm() override;

  /// Takes the constructor's arguments.
  template <class... Args>
  static Selto::Ptr<AclSm> AclSmIs(Args&&... arguments) {
    return Vek::makeActive<AclSm>(std::forward<Args>(arguments)...);
  }

  /// The list's place in the match; 0 for the raw match.
  SELTO_FIXED(seq, uint32_t);
  SELTO_FIXED(globalCommonData, Selto::Ptr<PolicyMapGlobalData>);
  SELTO_FIXED(policyCommonData, Selto::Ptr<PolicyMapSmCommonData>);
  SELTO_FIXED(classCommonData, Selto::Ptr<ClassMapSmCommonData>);
  /// Only the raw match is given later ones.
  SELTO_HANDLED_VALUE(match, Selto::silent, Selto::Ptr<const ClassMapMatch>, followMatch);
  SELTO_FIXED(aclType, Acl::AclType);
  /// Null for the raw match.
  SELTO_FIXED(aclConfig, Selto::Ptr<const Acl::AclConfig>);
  SELTO_FIXED(name, Selto::String);
  /// Null for the raw match.
  SELTO_READABLE(aclStatus, Selto::silent, Selto::Ptr<AclStatus>);
  /// The last version that was handled. It stays when the list loses its version.
  SELTO_READABLE(oldSubConfig, Selto::silent, Selto::Ptr<const Acl::AclSubConfig>);
  SELTO_HANDLED_VALUE(initialized, Selto::silent, bool, handleInitialized);

  virtual void handleInitialized();
  virtual void cleanup();
  /// Asks for the policy's rules of this list's family to be programmed again.
  void triggerRewrite(bool updateStatus);

  // The rules. A key's `seq` is the position in a named list, so a rule's sequence number goes with it.

  virtual bool hasRules() const;
  /// Visits the rules in ascending sequence order, until `visit` returns false. The rules may change meanwhile.
  void walkRules(const std::function<bool(const AclRuleKey& key, uint32_t sequence)>& visit) const;
  /// That of a default rule if there is no such rule.
  Selto::String getRuleString(Acl::AclType type, const AclRuleKey& key, uint32_t sequence) const;

  /// Appends the rules to the policy's rule-priority data. A rule that the platform cannot take sets the global
  /// `error` and is the last: it keeps its priority, but has no sub-rules.
  virtual void processRules();
  void processRule(const AclRuleKey& key, uint32_t sequence);

  // Updates of programmed rules. A helper that cannot make them gets a rewrite instead. A failed call does not stop the
  // others, and what is returned is the first error.

  /// The caller brackets it, and answers an error with `recoverByRewrite`.
  virtual Selto::String updateAclActions(const L3::VrfName& vrf);
  Selto::String updateAclAction(const AclRuleKey& key, const L3::VrfName& vrf);
  virtual void updateNexthopGroupMatchRules();
  Selto::String updateNexthopGroupMatchRule(const AclRuleKey& key);
  /// Has the rules programmed afresh, because an update of them failed with `error`.
  void recoverByRewrite(const Selto::String& error);

  // Counters.

  /// The sum of what the rules have counted since the last call. With `recordPerRule`, the counts of a named list's
  /// rules also go to its status and to the counter writer.
  QosLib::ColoredCounters getCountForRules(bool recordPerRule);
  /// Removes the counters of the rules that the current version no longer has.
  virtual void cleanCounterStatus();
  /// Takes this list's share out of the class's sums.
  void doUpdateClassMapStatus();

  // The nexthop groups on which rules match. Only PbrAclSm follows them.

  virtual void registerForNexthopGroupUpdates(const Selto::String& /*group*/) {}
  virtual void unRegisterForNexthopGroupUpdates(bool /*markForCleanup*/) {}
  /// Withdraws the requests of the groups that a run of rule processing has left without users.
  void cleanupNexthopGroupAllocations();

  Selto::String strDesc() const;

 protected:
  virtual void stashAclExternalData();
  virtual void handleCurrCfg();
  virtual void handleIpRule(uint32_t sequence);
  virtual void handleIpRule();
  virtual void handleIp6Rule(uint32_t sequence);
  virtual void handleIp6Rule();
  virtual void handleMacRule(uint32_t sequence);
  virtual void handleMacRule();
  virtual void handleMatch();
  virtual void handleStructuredFilter();

  void withdrawNexthopGroupRequest(const Selto::String& group);

 private:
  void watchMatch();
  void followMatch();
  void rewriteFor(const char* handler);

  void prepareListRules(const Selto::Ptr<const Acl::AclSubConfig>& version);
  bool admitsAction(const AclRuleKey& key, Acl::Action action);
  bool admitsFilter(const AclRuleKey& key, const Acl::IpFilterBase& filter);
  void expandRule(RuleSet& ruleSet, const Acl::MacRuleConfig& rule);
  template <Acl::AclType type>
  void expandRule(RuleSet& ruleSet, const Acl::IpRuleConfigOf<type>& rule);

  bool optionCreated() const;
  bool lastProgrammingFailed() const;
  Selto::String updateEachRule(const std::function<Selto::String(const AclRuleKey&)>& update);
  Selto::Ptr<const RuleSet> programmedRuleSet(const AclRuleKey& key) const;

  void recordRuleCounts(const AclRuleKey& key, uint32_t sequence, const QosLib::ColoredCounters& counts);
  Kesh::UniqueId countedRuleId(const AclRuleKey& key, uint32_t sequence) const;

  std::array<Selto::Watch, 4> matchWatches_;
  Selto::Watch currCfgWatch_;
};

/// The texts of a version's rules, by which their counters are named. A null version has none.
std::unordered_set<Selto::String, Selto::Hash> getAceNameSet(const Selto::Ptr<const Acl::AclSubConfig>& version,
                                                             Acl::AclType type);

std::ostream& operator<<(std::ostream& stream, const AclSm* aclSm);

}  // namespace PolicyMap

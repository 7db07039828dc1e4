#pragma once

#include <set>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/schema/StructuredFilter.h"
#include "sim/InstalledActions.h"
#include "sim/Packet.h"
#include "varediz/types/RuleSet.h"

namespace Sim {

/// What the field sets that a rule's class names held when the rule was written. A rule matches only packets that lie
/// in each of the sets that it names; a set that is absent holds nothing. The sets do not follow later changes of the
/// configuration: only a rule written again reads them again.
struct FieldSetMembers {
  /// The ports of one protocol field: its source and destination sets, when it names any.
  struct Ports {
    std::optional<std::set<Classification::NumericalRange>> sports;
    std::optional<std::set<Classification::NumericalRange>> dports;
  };
  /// A protocol field: its protocols, and the ports of which a packet must match one, if any are given.
  struct Protocol {
    Classification::NumericalRange protocols;
    std::vector<Ports> ports;
  };

  std::optional<std::set<Ovnet::IpGenPrefix>> sources{};
  std::optional<std::set<Ovnet::IpGenPrefix>> destinations{};
  /// A packet must match one of these, if there are any.
  std::vector<Protocol> protocols{};

  bool empty() const { return !sources && !destinations && protocols.empty(); }
  bool matches(const Packet& packet) const;
  /// " where dst in {10.0.0.0/24} proto 6 dport in {80-80}", or "" when it names none.
  std::string describe() const;
};

/// One rule in the hardware.
struct InstalledRule {
  /// For a rule whose class had gone before it was added.
  struct MatchesNothing {};
  struct MatchesMpls {};

  PolicyMap::AclRuleKey key{};
  Selto::String text{};
  Acl::Action action = Acl::Action::permit;
  /// Without what the entries match in its place.
  std::variant<MatchesNothing, MatchesMpls, Acl::IpFilterBase, Acl::MacFilter> filter{};
  /// One for each sub-rule. A packet must match the filter and one of these.
  std::vector<PolicyMap::SubRuleData> entries{};
  /// For an IP rule whose class's match has a structured filter.
  FieldSetMembers fieldSets{};
  InstalledActions actions{};

  bool matches(const Packet& packet) const;
  PolicyMap::RuleKey counterKey() const { return {key.policy, key.classMapName, key.aclName, text}; }
};

/// Compares one port with one range, for all the entries that need just that.
struct RangeChecker {
  bool source = false;
  uint16_t low = 0;
  uint16_t high = 0;

  SELTO_FIELDS(RangeChecker, source, low, high);
};

std::set<RangeChecker> rangeCheckersOf(const PolicyMap::SubRuleData& entry);

/// The rules of one policy and match option, in the order in which packets meet them.
class RuleTable {
 public:
  const std::vector<InstalledRule>& rules() const { return rules_; }
  size_t entryCount() const { return entryCount_; }
  const std::set<RangeChecker>& rangeCheckers() const { return rangeCheckers_; }

  void append(InstalledRule rule);
  /// Gives the last rule another entry.
  void appendEntry(const PolicyMap::SubRuleData& entry);

  /// Null when absent.
  const InstalledRule* find(const PolicyMap::AclRuleKey& key) const;
  void updateActions(const PolicyMap::AclRuleKey& key, const PolicyMap::ClassMapSmCommonData& classData,
                     const L3::VrfName& vrf, const Mirroring::Config* sessions);

  /// The first rule that permits the packet, or null. One that denies it takes it past the rest of that class.
  const InstalledRule* lookUp(const Packet& packet) const;

 private:
  std::vector<InstalledRule> rules_;
  /// A key occurs twice when a class names one access list twice.
  std::unordered_multimap<PolicyMap::AclRuleKey, size_t, Selto::Hash> positions_;
  size_t entryCount_ = 0;
  std::set<RangeChecker> rangeCheckers_;
};

}  // namespace Sim

#pragma once

#include <iterator>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "platform/runtime/Entity.h"
#include "varediz/types/Keys.h"

namespace PolicyMap {

/// The ordinal of a sub-rule within one form of its rule.
struct SubRuleNum {
  uint32_t value = 0;

  explicit operator bool() const { return value != 0; }
  size_t hash() const { return value; }

  SELTO_FIELDS(SubRuleNum, value);
};

/// The TCP flags and ports of one hardware entry of a rule.
///
/// A side that `IsRange` holds its inclusive low and high port. Otherwise it holds a value, and a mask of the bits that
/// must match: 0xffff for one port, 0 for any.
struct SubRuleData {
  uint8_t tcpFlag = 0;
  bool l4SrcIsRange = false;
  uint16_t l4SrcData = 0;
  uint16_t l4SrcMask = 0;
  bool l4DstIsRange = false;
  uint16_t l4DstData = 0;
  uint16_t l4DstMask = 0;
  SubRuleNum subRuleNum{};

  uint16_t l4SrcLow() const { return l4SrcData; }
  uint16_t l4SrcHigh() const { return l4SrcMask; }
  uint16_t l4DstLow() const { return l4DstData; }
  uint16_t l4DstHigh() const { return l4DstMask; }
  SubRuleNum subRuleNumInc(SubRuleNum amount) { return subRuleNum = {subRuleNum.value + amount.value}; }

  explicit operator bool() const { return *this != SubRuleData(); }
  size_t hash() const { return Selto::hashAll(0, tcpFlag, l4SrcData, l4SrcMask, l4DstData, l4DstMask, subRuleNum); }

  SELTO_FIELDS(SubRuleData, tcpFlag, l4SrcIsRange, l4SrcData, l4SrcMask, l4DstIsRange, l4DstData, l4DstMask,
               subRuleNum);
};

/// An ordered map from sub-rules to flags. It is a sorted vector, since every rule has two and most hold one entry:
/// that one lies inline, so a rule of one port or of none allocates nothing for it.
///
/// A walk yields (sub-rule, flag) pairs. As with an attribute's collection, the loop's body may change the map: the
/// walk goes on at the next larger sub-rule.
class SubRules {
 public:
  using Entry = std::pair<SubRuleData, bool>;
  using Entries = boost::container::small_vector<Entry, 1>;

  class Walk {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = Entry;

    explicit Walk(const SubRules& subRules) : subRules_(&subRules) { moveTo(0); }

    const Entry& operator*() const { return current_; }
    const Entry* operator->() const { return &current_; }
    Walk& operator++() {
      const bool inPlace = index_ < subRules_->size() && subRules_->entries_[index_].first == current_.first;
      moveTo(inPlace ? index_ + 1 : subRules_->upperBound(current_.first));
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return done_; }

   private:
    void moveTo(size_t index) {
      index_ = index;
      done_ = index == subRules_->size();
      if (!done_) current_ = subRules_->entries_[index];
    }

    const SubRules* subRules_;
    size_t index_;
    Entry current_;
    bool done_;
  };

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  Walk begin() const { return Walk(*this); }
  std::default_sentinel_t end() const { return {}; }
  /// The bare container, for use while the map does not change.
  const Entries& entries() const { return entries_; }

  void set(const SubRuleData& subRule, bool flag);
  /// Returns the flag, or false if there was no such entry.
  bool take(const SubRuleData& subRule);
  void clear() { entries_.clear(); }

 private:
  size_t upperBound(const SubRuleData& subRule) const;
  bool precedes(size_t index, const SubRuleData& subRule) const {
    return index > 0 && entries_[index - 1].first == subRule;
  }

  Entries entries_;
};

/// One rule as it is programmed: its sub-rules with port ranges, and the same again with values and masks alone, for
/// hardware that has run out of range checkers.
class RuleSet : public Selto::Node {
 public:
  explicit RuleSet(AclRuleKey ruleKey) : ruleKey_(std::move(ruleKey)) {}

  SELTO_FIXED(ruleKey, AclRuleKey);
  SELTO_VALUE(className, Selto::silent, Selto::String);
  /// The rule's text, which is its identity from one version of a list to the next.
  SELTO_VALUE(ruleString, Selto::silent, Selto::String);
  /// Set once installation has fallen back to the data-and-mask form.
  SELTO_VALUE(dataMaskProgrammed, Selto::silent, bool);

  const SubRules& rangeSubRule() const { return rangeSubRule_; }
  void rangeSubRuleIs(const SubRuleData& subRule, bool flag = true) { rangeSubRule_.set(subRule, flag); }
  bool rangeSubRuleDel(const SubRuleData& subRule) { return rangeSubRule_.take(subRule); }
  void rangeSubRuleDelAll() { rangeSubRule_.clear(); }

  const SubRules& dataMaskSubRule() const { return dataMaskSubRule_; }
  void dataMaskSubRuleIs(const SubRuleData& subRule, bool flag = true) { dataMaskSubRule_.set(subRule, flag); }
  bool dataMaskSubRuleDel(const SubRuleData& subRule) { return dataMaskSubRule_.take(subRule); }
  void dataMaskSubRuleDelAll() { dataMaskSubRule_.clear(); }

  /// The form that the hardware holds.
  const SubRules& programmedSubRules() const { return dataMaskProgrammed() ? dataMaskSubRule_ : rangeSubRule_; }

 private:
  SubRules rangeSubRule_;
  SubRules dataMaskSubRule_;
};

Selto::Ptr<RuleSet> ruleSetFactory(const AclRuleKey& ruleKey);

}  // namespace PolicyMap

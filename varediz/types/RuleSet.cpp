/*
 * Keeps sub-rules sorted and unique in a vector, finding places by binary search.
 */
#include "varediz/types/RuleSet.h"

#include <algorithm>

namespace PolicyMap {

void SubRules::set(const SubRuleData& subRule, bool flag) {
  const size_t index = upperBound(subRule);
  // An equal entry can only sit just before the upper bound. With A and C stored, both A and B
  // give index 1: A matches entry 0 and has its flag replaced, while B is inserted at 1.
  if (precedes(index, subRule)) {
    entries_[index - 1].second = flag;
  } else {
    entries_.emplace(entries_.begin() + index, subRule, flag);
  }
}

bool SubRules::take(const SubRuleData& subRule) {
  const size_t index = upperBound(subRule);
  if (!precedes(index, subRule)) return false;
  // Read first, because the erase destroys the entry.
  const bool flag = entries_[index - 1].second;
  entries_.erase(entries_.begin() + index - 1);
  return flag;
}

size_t SubRules::upperBound(const SubRuleData& subRule) const {
  return std::ranges::upper_bound(entries_, subRule, {}, &Entry::first) - entries_.begin();
}

Selto::Ptr<RuleSet> ruleSetFactory(const AclRuleKey& ruleKey) { return Selto::make<RuleSet>(ruleKey); }

}  // namespace PolicyMap

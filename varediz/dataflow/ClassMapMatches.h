#pragma once

#include <array>
#include <compare>

#include "platform/runtime/Node.h"
#include "platform/schema/Forward.h"
#include "platform/schema/PolicyEnums.h"

namespace PolicyMap {

/// The match options that the classes of a policy use. An option above MPLS raises std::range_error.
class ClassMapMatches {
 public:
  bool matchOption(ClassMapMatchOption option) const { return matchOption_[indexOf(option)]; }
  void matchOptionIs(ClassMapMatchOption option, bool used) { matchOption_[indexOf(option)] = used; }
  /// Returns what the flag was.
  bool matchOptionDel(ClassMapMatchOption option) { return std::exchange(matchOption_[indexOf(option)], false); }
  void matchOptionDelAll() { matchOption_ = {}; }

  explicit operator bool() const { return *this != ClassMapMatches(); }
  auto operator<=>(const ClassMapMatches&) const = default;
  Selto::String strDesc() const;

 private:
  size_t indexOf(ClassMapMatchOption option) const;

  std::array<bool, 4> matchOption_{};
};

/// Only the class maps that are written inline count. Accepts null.
ClassMapMatches getRawClassMapMatches(const Selto::Ptr<const PolicyMapSubConfig>& subConfig);

}  // namespace PolicyMap

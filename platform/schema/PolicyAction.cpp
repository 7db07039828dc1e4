/*
 * Compares configured actions by value, singly or as a class's whole set.
 */
#include "platform/schema/PolicyAction.h"

#include <algorithm>
#include <typeinfo>

namespace PolicyMap {

bool Action::equalTo(const Action& other) const {
  return actionType() == other.actionType() && typeid(*this) == typeid(other);
}

bool ClassAction::equalTo(const ClassAction& other) const {
  return std::ranges::equal(policyAction().entries(), other.policyAction().entries(), [](const auto& a, const auto& b) {
    // One shared object matches itself without a virtual call. Keys need no check, because equalTo
    // compares actionType.
    return a.second == b.second || a.second->equalTo(*b.second);
  });
}

}  // namespace PolicyMap

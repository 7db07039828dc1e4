#pragma once

#include "platform/runtime/Node.h"
#include "platform/schema/PolicyEnums.h"
#include "platform/schema/RulePriority.h"

namespace PolicyMap {

class RulePriorityData;

/// How far the rules of one policy and match option are installed. Visit each interface, finish, and then ask.
struct InstalledPriorities {
  RulePriority lastPriorityOnAllIntfs = RulePriority::max();
  RulePriority lastPriorityOnSomeIntfs{};

  /// Takes the last priority that is installed on one interface.
  void visit(RulePriority lastInstalled);
  void finish();

  /// `unknown` when `data` is null or has no range for the class.
  ClassState classState(const Selto::Ptr<const RulePriorityData>& data, const Selto::String& className) const;

  SELTO_FIELDS(InstalledPriorities, lastPriorityOnAllIntfs, lastPriorityOnSomeIntfs);
};

}  // namespace PolicyMap

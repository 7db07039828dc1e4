#pragma once

#include "platform/runtime/UniqueId.h"
#include "platform/schema/AclRule.h"
#include "platform/schema/PolicyCounters.h"

namespace PolicyMap {

/// What a policy remembers of a class's status while the class is rebuilt.
struct ClassMapInfoCache {
  Kesh::UniqueId statusVersion{};
  Acl::RuleStatus ruleStatus{};
  QosLib::ColoredCounters ruleCounterStatus{};

  SELTO_FIELDS(ClassMapInfoCache, statusVersion, ruleStatus, ruleCounterStatus);
};

}  // namespace PolicyMap

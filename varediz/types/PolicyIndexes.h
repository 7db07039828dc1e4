#pragma once

#include "platform/runtime/Entity.h"
#include "varediz/types/Keys.h"
#include "varediz/types/OperationResults.h"

// What the global data records by policy, by class and by access list.

namespace PolicyMap {

/// The policies that use the class `key`.
class PolicySet : public Selto::Node {
 public:
  explicit PolicySet(Selto::String key) : key_(std::move(key)) {}

  SELTO_FIXED(key, Selto::String);
  /// By policy name; always true.
  SELTO_MAP(policy, Selto::silent, Selto::String, bool);
};

/// The classes that match on the access list `key`, each with its policies.
class ClassPolicySet : public Selto::Node {
 public:
  explicit ClassPolicySet(Selto::String key) : key_(std::move(key)) {}

  SELTO_FIXED(key, Selto::String);
  SELTO_OWNED_MAP(classPolicy, Selto::silent, Selto::String, PolicySet);
};

/// How the last programming of each match option of one policy went.
class CachedResult : public Selto::Node {
 public:
  explicit CachedResult(PolicyMapSmKey policyMapSmKey) : policyMapSmKey_(std::move(policyMapSmKey)) {}

  SELTO_FIXED(policyMapSmKey, PolicyMapSmKey);
  SELTO_MAP(cachedResult, Selto::silent, ClassMapMatchOption, PolicyMapCachedResult);
};

}  // namespace PolicyMap

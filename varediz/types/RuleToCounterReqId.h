#pragma once

#include "platform/runtime/Entity.h"
#include "platform/runtime/UniqueId.h"
#include "varediz/types/Keys.h"

namespace PolicyMap {

/// Tells the hardware helper which counter each rule of one policy and match option has. The programmers write it.
/// A rule whose identifier is unchanged keeps its counts. The keys share their rule texts with the rules, and often
/// outlive them: kept in the order of arrival, the texts are freed in about the order they were made.
class RuleToCounterReqId : public Selto::Node {
 public:
  explicit RuleToCounterReqId(ClassMapMatchOption option) : option_(option) {}

  SELTO_FIXED(option, ClassMapMatchOption);
  SELTO_ARRIVAL_MAP(ruleKeyToCounterReqId, RuleKey, Kesh::UniqueId);
};

}  // namespace PolicyMap

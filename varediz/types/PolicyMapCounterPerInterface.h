#pragma once

#include "platform/runtime/Entity.h"
#include "platform/schema/PolicyCounters.h"
#include "varediz/types/Keys.h"

namespace PolicyMap {

/// What one class has counted on each interface since the last poll.
class PolicyMapCounterPerInterface : public Selto::Node {
 public:
  SELTO_MAP(counterColl, Selto::silent, InterfaceKey, PacketAndByte);
};

inline Selto::Ptr<PolicyMapCounterPerInterface> policyMapCounterPerInterfaceFactory() {
  return Selto::make<PolicyMapCounterPerInterface>();
}

}  // namespace PolicyMap

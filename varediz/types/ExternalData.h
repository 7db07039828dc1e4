#pragma once

#include "platform/runtime/Entity.h"
#include "varediz/types/Keys.h"

namespace PolicyMap {

/// The policies of each interface as the hardware helper should see them: as of the request that is being processed,
/// which may lag behind the configuration. The service-policy state machine writes it.
class ExternalData : public Selto::Node {
 public:
  SELTO_MAP(intfDetail, Selto::silent, IntfPair, IntfBehavior);
};

}  // namespace PolicyMap

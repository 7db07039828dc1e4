#pragma once

#include "platform/net/IntfId.h"
#include "platform/runtime/Entity.h"

namespace Sflow {

SELTO_ENUM(TrafficSampled, sampled = 0);

/// Tells the sFlow agent on which interfaces it must run.
class InterfaceCollector : public Selto::Node {
 public:
  SELTO_MAP(runIntf, Selto::unnumbered, Ovnet::IntfId, TrafficSampled);
};

}  // namespace Sflow

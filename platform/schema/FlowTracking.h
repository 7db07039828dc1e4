#pragma once

#include "platform/net/IntfId.h"
#include "platform/runtime/Entity.h"

namespace FlowTracking::Client {

struct FlowTrackerIntfConfig {
  Ovnet::IntfId intfId{};
  Selto::String trackerName{};
  bool enabled = true;

  SELTO_FIELDS(FlowTrackerIntfConfig, intfId, trackerName, enabled);
};

/// Tells the flow-tracking agent which tracker must run on which interface, at ingress and at egress.
class FlowTrackerIntfConfigs : public Selto::Node {
 public:
  SELTO_MAP(flowTrackerIntfConfig, Selto::unnumbered, Ovnet::IntfId, FlowTrackerIntfConfig);
  SELTO_MAP(flowTrackerEgressIntfConfig, Selto::unnumbered, Ovnet::IntfId, FlowTrackerIntfConfig);

  void flowTrackerIntfConfigIs(const FlowTrackerIntfConfig& record) { flowTrackerIntfConfigIs(record.intfId, record); }
  void flowTrackerEgressIntfConfigIs(const FlowTrackerIntfConfig& record) {
    flowTrackerEgressIntfConfigIs(record.intfId, record);
  }
};

}  // namespace FlowTracking::Client

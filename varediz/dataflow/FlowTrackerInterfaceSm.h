#pragma once

#include "platform/schema/FlowTracking.h"
#include "platform/schema/Forward.h"
#include "varediz/dataflow/engine/Converter.h"
#include "varediz/types/Enums.h"

namespace PolicyMap {

class ActiveClasses;
class PolicyActive;

/// Has the flow tracker that one policy names run wherever the policy is active, as long as one of its classes has the
/// flow-tracking action. It writes only the collection of its direction, and reconciles both.
///
/// All policies share the table. An interface has the record of the converter that wanted it last, and keeps one while
/// any wants it, so release a converter before making the one that replaces it. `doDeleteAll` removes nothing.
class FlowTrackerInterfaceSm final : public Dataflow::Converter {
 public:
  using Table = FlowTracking::Client::FlowTrackerIntfConfigs;

  /// No pointer may be null.
  FlowTrackerInterfaceSm(Selto::Ptr<const PolicyMapConfig> config, Selto::Ptr<const PolicyActive> active,
                         Selto::Ptr<const ActiveClasses> classes, PolicyMapDirection direction, Selto::Ptr<Table> table,
                         const Qox::SmControl& control);

  static Selto::Ptr<FlowTrackerInterfaceSm> FlowTrackerInterfaceSmIs(
      const Selto::Ptr<const PolicyMapConfig>& policyMapConfig, const Selto::Ptr<const PolicyActive>& policyActive,
      const Selto::Ptr<const ActiveClasses>& activeClasses, PolicyMapDirection direction,
      const Selto::Ptr<Table>& flowTrackerIntfConfigs, const Qox::SmControl& control);

  SELTO_FIXED(policyMapConfig, Selto::Ptr<const PolicyMapConfig>);
  SELTO_FIXED(policyActive, Selto::Ptr<const PolicyActive>);
  SELTO_FIXED(activeClasses, Selto::Ptr<const ActiveClasses>);
  SELTO_FIXED(direction, PolicyMapDirection);
  SELTO_FIXED(flowTrackerIntfConfigs, Selto::Ptr<Table>);

  /// Whether this converter will do for these arguments. Any control record will: see `quorControlIs`.
  bool builtFrom(const Selto::Ptr<const PolicyMapConfig>& config, const Selto::Ptr<const PolicyActive>& active,
                 const Selto::Ptr<const ActiveClasses>& classes, PolicyMapDirection direction,
                 const Selto::Ptr<Table>& table, const Qox::SmControl&) const {
    return config == policyMapConfig_ && active == policyActive_ && classes == activeClasses_ &&
           direction == direction_ && table == flowTrackerIntfConfigs_;
  }

 private:
  using Record = FlowTracking::Client::FlowTrackerIntfConfig;
  using Records = Dataflow::ClaimedOutput<Record>;

  void handleTrackerName();
  void handleClassColl();
  void handleActiveIntf(Ovnet::IntfId intfId);
  void publishAll();
  void publish(Ovnet::IntfId intfId);
  std::optional<Record> recordOf(Ovnet::IntfId intfId) const;
  Records& output() const;

  Records* egress_ = nullptr;
  Records* ingress_ = nullptr;
};

inline Selto::Ptr<FlowTrackerInterfaceSm> flowTrackerInterfaceSmFactory(
    const Selto::Ptr<const PolicyMapConfig>& policyMapConfig, const Selto::Ptr<const PolicyActive>& policyActive,
    const Selto::Ptr<const ActiveClasses>& activeClasses, PolicyMapDirection direction,
    const Selto::Ptr<FlowTrackerInterfaceSm::Table>& flowTrackerIntfConfigs, const Qox::SmControl& control) {
  return FlowTrackerInterfaceSm::FlowTrackerInterfaceSmIs(policyMapConfig, policyActive, activeClasses, direction,
                                                          flowTrackerIntfConfigs, control);
}

}  // namespace PolicyMap

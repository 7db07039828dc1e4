#pragma once

#include "platform/schema/Sflow.h"
#include "varediz/dataflow/engine/Converter.h"

namespace PolicyMap {

class ActiveClasses;
class PolicyActive;

/// Has sFlow run wherever one policy is active, as long as one of its classes has the sFlow action.
///
/// All policies share the collector. An interface stays in it while any of their converters wants it, so release a
/// converter before making the one that replaces it. `doDeleteAll` removes nothing.
class SflowInterfaceCollectorSm final : public Dataflow::Converter {
 public:
  /// No pointer may be null.
  SflowInterfaceCollectorSm(Selto::Ptr<const PolicyActive> active, Selto::Ptr<const ActiveClasses> classes,
                            Selto::Ptr<Sflow::InterfaceCollector> collector, const Qox::SmControl& control);

  static Selto::Ptr<SflowInterfaceCollectorSm> SflowInterfaceCollectorSmIs(
      const Selto::Ptr<const PolicyActive>& policyActive, const Selto::Ptr<const ActiveClasses>& activeClasses,
      const Selto::Ptr<Sflow::InterfaceCollector>& sflowInterfaceCollector, const Qox::SmControl& control);

  SELTO_FIXED(policyActive, Selto::Ptr<const PolicyActive>);
  SELTO_FIXED(activeClasses, Selto::Ptr<const ActiveClasses>);
  SELTO_FIXED(sflowInterfaceCollector, Selto::Ptr<Sflow::InterfaceCollector>);

  /// Whether this converter will do for these arguments. Any control record will: see `quorControlIs`.
  bool builtFrom(const Selto::Ptr<const PolicyActive>& active, const Selto::Ptr<const ActiveClasses>& classes,
                 const Selto::Ptr<Sflow::InterfaceCollector>& collector, const Qox::SmControl&) const {
    return active == policyActive_ && classes == activeClasses_ && collector == sflowInterfaceCollector_;
  }

 private:
  void handleActiveIntf(Ovnet::IntfId intfId);
  void handleClassColl();
  void publish(Ovnet::IntfId intfId);

  Dataflow::ClaimedOutput<Sflow::TrafficSampled>* runIntf_ = nullptr;
};

inline Selto::Ptr<SflowInterfaceCollectorSm> sflowInterfaceCollectorSmFactory(
    const Selto::Ptr<const PolicyActive>& policyActive, const Selto::Ptr<const ActiveClasses>& activeClasses,
    const Selto::Ptr<Sflow::InterfaceCollector>& sflowInterfaceCollector, const Qox::SmControl& control) {
  return SflowInterfaceCollectorSm::SflowInterfaceCollectorSmIs(policyActive, activeClasses, sflowInterfaceCollector,
                                                                control);
}

}  // namespace PolicyMap

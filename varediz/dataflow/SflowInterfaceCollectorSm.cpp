/*
 * Claims sampling in the shared collector for each interface on which the policy is active, as
 * long as `activeClasses` holds at least one class. A change of one active interface touches that
 * interface alone, and a change of the classes touches all active ones. Both paths end in
 * `publish`, which decides afresh from the current inputs, so the order of the changes does not
 * matter.
 */
#include "varediz/dataflow/SflowInterfaceCollectorSm.h"

#include "varediz/dataflow/engine/ClaimedOutput.h"
#include "varediz/dataflow/engine/CollectionInput.h"
#include "varediz/types/CollectorInputs.h"

namespace PolicyMap {

using namespace Dataflow;

SflowInterfaceCollectorSm::SflowInterfaceCollectorSm(Selto::Ptr<const PolicyActive> active,
                                                     Selto::Ptr<const ActiveClasses> classes,
                                                     Selto::Ptr<Sflow::InterfaceCollector> collector,
                                                     const Qox::SmControl& control)
    : Converter("SflowInterfaceCollectorSm", "PolicyMapSflow", control),
      policyActive_(std::move(active)),
      activeClasses_(std::move(classes)),
      sflowInterfaceCollector_(collector) {
  // `active` and `classes` have been moved from by now, so the checks read the members.
  // `collector` was copied because the output below still needs it.
  DATAFLOW_REQUIRE(policyActive());
  DATAFLOW_REQUIRE(activeClasses());
  DATAFLOW_REQUIRE(sflowInterfaceCollector());

  runIntf_ = addOutput<ClaimedOutput<Sflow::TrafficSampled>>(
      "sflowInterfaceCollectorRunIntf", {"qox_pipeline1", "qox_pipeline0"}, "sflowInterfaceCollector.runIntf[ intfId ]",
      collector->runIntf(),
      [collector](Ovnet::IntfId intf, Sflow::TrafficSampled value) { collector->runIntfIs(intf, value); },
      [collector](Ovnet::IntfId intf) { collector->runIntfDel(intf); });

  const auto onClassColl = [this] { handleClassColl(); };
  // The values are ignored because `publish` looks the interface up itself. For one that has just
  // left the policy it finds nothing, and withdraws the claim.
  const auto onActiveIntf = [this](Ovnet::IntfId intfId, const auto&, const auto&) { handleActiveIntf(intfId); };
  // The output must exist by now, since the pipelines may write through `runIntf_` before this
  // returns.
  start({.sources = {
             {1, "qox_pipeline1",
              Selto::make<ValueInput>(*this, "ActiveClassesSm1", activeClasses(), ActiveClasses::classCollField,
                                      ValueInput::Handlers{.scan = onClassColl, .change = onClassColl})},
             {0, "qox_pipeline0",
              memberInput(*this, "PolicyActiveSm0", policyActive(), PolicyActive::activeIntfField, "activeIntf",
                          onActiveIntf)},
         }});
}

Selto::Ptr<SflowInterfaceCollectorSm> SflowInterfaceCollectorSm::SflowInterfaceCollectorSmIs(
    const Selto::Ptr<const PolicyActive>& policyActive, const Selto::Ptr<const ActiveClasses>& activeClasses,
    const Selto::Ptr<Sflow::InterfaceCollector>& sflowInterfaceCollector, const Qox::SmControl& control) {
  return Vek::makeActive<SflowInterfaceCollectorSm>(policyActive, activeClasses, sflowInterfaceCollector, control);
}

void SflowInterfaceCollectorSm::handleActiveIntf(Ovnet::IntfId intfId) {
  DATAFLOW_TRACE(7, "Line 19: from( policyActive.activeIntf[] ): intfId={}", intfId);
  publish(intfId);
}

void SflowInterfaceCollectorSm::handleClassColl() {
  // The stream head names its source in braces of its own, which the trace shows as they stand.
  DATAFLOW_TRACE(7, "{}", "Line 26: from( activeClasses.{{ classColl[] }} ):");
  flatten(*this, "policyActive.activeIntf", policyActive()->activeIntf(),
          [this](const auto& active) { publish(active.first); });
}

void SflowInterfaceCollectorSm::publish(Ovnet::IntfId intfId) {
  // With one class and interface 5 active, `sampled` is written for 5. When the last class goes,
  // the empty value withdraws that claim, but 5 stays in the collector while another converter
  // claims it.
  const bool wanted = !activeClasses()->classColl().empty() && policyActive()->activeIntfHas(intfId);
  runIntf_->write(intfId, optionalIf(wanted, Sflow::TrafficSampled::sampled));
}

}  // namespace PolicyMap

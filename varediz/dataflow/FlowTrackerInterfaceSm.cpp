/*
 * Recomputes an interface's flow tracker record whenever one of three inputs moves, and writes it
 * to the table's collection for one direction. A change of the tracker's name or of the class
 * collection goes through publishAll to the active interfaces, while a change to one active
 * interface goes straight to publish. There recordOf derives the whole record from current state,
 * so handlers pass on no more than an interface id, and the order in which inputs report does not
 * alter the outcome. Both outputs must be registered before the inputs start, since the handlers
 * write through them.
 */
#include "varediz/dataflow/FlowTrackerInterfaceSm.h"

#include "platform/schema/PolicyConfig.h"
#include "varediz/dataflow/engine/ClaimedOutput.h"
#include "varediz/dataflow/engine/CollectionInput.h"
#include "varediz/types/CollectorInputs.h"

namespace PolicyMap {

using namespace Dataflow;

namespace {

/// Follows the tracker's name through whichever sub-configuration is current.
class TrackerNameInput final : public ValueInput {
 public:
  // The base class receives its handlers before config_ is set, so ifConfigured is static and
  // takes the configuration as an argument. Scan and deleteAll do nothing without a current
  // sub-configuration, but a change is always passed on, because losing the sub-configuration has
  // to withdraw the records.
  TrackerNameInput(Converter& converter, const Selto::Ptr<const PolicyMapConfig>& config,
                   const std::function<void()>& handler)
      : ValueInput(
            converter, "PolicyMapConfigSm0", config, PolicyMapConfig::currCfgField,
            {.scan = ifConfigured(*config, handler), .change = handler, .deleteAll = ifConfigured(*config, handler)}),
        config_(*config) {
    resynchronize();
  }

  // The name belongs to the sub-configuration, so a watch left on the old one would miss later
  // renames. The callback uses the base's handleChange because a new name in the same
  // sub-configuration needs no new watch.
  void resynchronize() override {
    nameWatch_ = reactTo(config_.currCfg(), PolicyMapSubConfig::policyFlowTrackerNameField,
                         [this] { ValueInput::handleChange(); });
  }

 private:
  static std::function<void()> ifConfigured(const PolicyMapConfig& config, const std::function<void()>& handler) {
    return [&config, handler] {
      if (config.currCfg()) handler();
    };
  }

  // Moves the watch first, so that it already follows the new sub-configuration when the handler
  // runs.
  void handleChange() override {
    resynchronize();
    ValueInput::handleChange();
  }

  const PolicyMapConfig& config_;
  Selto::Watch nameWatch_;
};

}  // namespace

// The table is copied into its member, not moved, because the body and the output lambdas still
// use the parameter.
FlowTrackerInterfaceSm::FlowTrackerInterfaceSm(Selto::Ptr<const PolicyMapConfig> config,
                                               Selto::Ptr<const PolicyActive> active,
                                               Selto::Ptr<const ActiveClasses> classes, PolicyMapDirection direction,
                                               Selto::Ptr<Table> table, const Qox::SmControl& control)
    : Converter("FlowTrackerInterfaceSm", "PolicyMapFlowTracking", control),
      policyMapConfig_(std::move(config)),
      policyActive_(std::move(active)),
      activeClasses_(std::move(classes)),
      direction_(direction),
      flowTrackerIntfConfigs_(table) {
  DATAFLOW_REQUIRE(policyMapConfig());
  DATAFLOW_REQUIRE(policyActive());
  DATAFLOW_REQUIRE(activeClasses());
  DATAFLOW_REQUIRE(flowTrackerIntfConfigs());

  const Names streams = {"activeIntfChange", "activeClassesChange", "flowTrackerChange"};
  egress_ = addOutput<Records>(
      "flowTrackerIntfConfigsFlowTrackerEgressIntfConfig", streams,
      "flowTrackerIntfConfigs.flowTrackerEgressIntfConfig[ intfId ]", table->flowTrackerEgressIntfConfig(),
      [table](Ovnet::IntfId, const Record& record) { table->flowTrackerEgressIntfConfigIs(record); },
      [table](Ovnet::IntfId intf) { table->flowTrackerEgressIntfConfigDel(intf); });
  ingress_ = addOutput<Records>(
      "flowTrackerIntfConfigsFlowTrackerIntfConfig", streams, "flowTrackerIntfConfigs.flowTrackerIntfConfig[ intfId ]",
      table->flowTrackerIntfConfig(),
      [table](Ovnet::IntfId, const Record& record) { table->flowTrackerIntfConfigIs(record); },
      [table](Ovnet::IntfId intf) { table->flowTrackerIntfConfigDel(intf); });

  // The entry's old and new values are ignored: recordOf asks again whether the interface is
  // active, so one handler serves both arrival and departure.
  const auto onActiveIntf = [this](Ovnet::IntfId intfId, const auto&, const auto&) { handleActiveIntf(intfId); };
  const auto onClassColl = [this] { handleClassColl(); };
  start({.sources = {
             {2, "activeIntfChange",
              memberInput(*this, "PolicyActiveSm2", policyActive(), PolicyActive::activeIntfField, "activeIntf",
                          onActiveIntf)},
             {1, "activeClassesChange",
              Selto::make<ValueInput>(*this, "ActiveClassesSm1", activeClasses(), ActiveClasses::classCollField,
                                      ValueInput::Handlers{.scan = onClassColl, .change = onClassColl})},
             {0, "flowTrackerChange",
              Selto::make<TrackerNameInput>(*this, policyMapConfig(), [this] { handleTrackerName(); })},
         }});
}

Selto::Ptr<FlowTrackerInterfaceSm> FlowTrackerInterfaceSm::FlowTrackerInterfaceSmIs(
    const Selto::Ptr<const PolicyMapConfig>& policyMapConfig, const Selto::Ptr<const PolicyActive>& policyActive,
    const Selto::Ptr<const ActiveClasses>& activeClasses, PolicyMapDirection direction,
    const Selto::Ptr<Table>& flowTrackerIntfConfigs, const Qox::SmControl& control) {
  return Vek::makeActive<FlowTrackerInterfaceSm>(policyMapConfig, policyActive, activeClasses, direction,
                                                 flowTrackerIntfConfigs, control);
}

void FlowTrackerInterfaceSm::handleTrackerName() {
  DATAFLOW_TRACE(7, "flowTrackerChange = from( policyMapConfig.currCfg.policyFlowTrackerName ):");
  publishAll();
}

void FlowTrackerInterfaceSm::handleClassColl() {
  // The stream head names its source in braces of its own, which the trace shows as they stand.
  DATAFLOW_TRACE(7, "{}", "activeClassesChange = from( activeClasses.{{ classColl[] }} ):");
  publishAll();
}

void FlowTrackerInterfaceSm::handleActiveIntf(Ovnet::IntfId intfId) {
  DATAFLOW_TRACE(7, "activeIntfChange = from( policyActive.activeIntf[] ): intfId={}", intfId);
  publish(intfId);
}

// Covers active interfaces only. One that has left the collection is dealt with by its own
// handleActiveIntf call.
void FlowTrackerInterfaceSm::publishAll() {
  flatten(*this, "policyActive.activeIntf", policyActive()->activeIntf(),
          [this](const auto& active) { publish(active.first); });
}

void FlowTrackerInterfaceSm::publish(Ovnet::IntfId intfId) {
  DATAFLOW_TRACE(7, "Line 43: merge( flowTrackerChange, activeIntfChange, activeClassesChange ): intfId={}", intfId);
  // An empty optional is written too, which is how this converter stops wanting a record for the
  // interface.
  output().write(intfId, recordOf(intfId));
}

// All three conditions must hold. Interface A, active, with one class and tracker "ft1", gives {A,
// "ft1"}; clearing the name gives nullopt, and so does losing currCfg, which counts as an empty
// name.
auto FlowTrackerInterfaceSm::recordOf(Ovnet::IntfId intfId) const -> std::optional<Record> {
  const auto currCfg = policyMapConfig()->currCfg();
  const Selto::String trackerName = currCfg ? currCfg->policyFlowTrackerName() : Selto::String();
  const bool wanted =
      !activeClasses()->classColl().empty() && !trackerName.empty() && policyActive()->activeIntfHas(intfId);
  return optionalIf(wanted, Record{intfId, trackerName});
}

// The direction is examined at each write, not at construction. A value other than these two ends
// in VEK_FAIL.
auto FlowTrackerInterfaceSm::output() const -> Records& {
  if (direction() == PolicyMapDirection::ingress) return *ingress_;
  if (direction() == PolicyMapDirection::egress) return *egress_;
  VEK_FAIL("unsupported direction {}", direction());
}

}  // namespace PolicyMap

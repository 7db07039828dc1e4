// A source file of a platform's own, compiled with every warning on and as errors, as its build may well do. It holds
// what the headers show: the inputs initialized by name, and entities and values declared in an anonymous namespace.

#include "platform/runtime/Entity.h"
#include "platform/runtime/Reactor.h"
#include "platform/schema/Acl.h"
#include "platform/schema/Lag.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/servicepolicy/ServicePolicySm.h"
#include "varediz/types/Keys.h"
#include "varediz/types/ProgramStep.h"

namespace {

SELTO_ENUM(Shade, light, dark = 4);

struct Slot {
  Selto::String name;
  Shade shade = Shade::light;

  SELTO_FIELDS(Slot, name, shade);
};

class Panel : public Selto::Node {
 public:
  explicit Panel(Selto::String label) : label_(std::move(label)) {}

  SELTO_FIXED(label, Selto::String);
  SELTO_VALUE(width, 131, uint32_t, 40);
  SELTO_HANDLED_VALUE(depth, 132, uint32_t, handleDepth);
  SELTO_COUNTER(opened, 133, uint64_t);
  SELTO_MAP(slot, Selto::silent, uint32_t, Slot);
  SELTO_SET(owner, 134, Selto::String);
  SELTO_QUEUE(pending, 135, Slot);
  SELTO_OWNED(door, 136, Panel);

 private:
  void handleDepth() {}
};

class PanelWatcher : public Vek::Reactor {
 public:
  explicit PanelWatcher(const Selto::Ptr<Panel>& panel) {
    widthWatch_ = watch(panel, Panel::widthField, &PanelWatcher::handleWidth);
  }

 private:
  void handleWidth() {}

  Selto::Watch widthWatch_;
};

}  // namespace

Selto::Ptr<PolicyMap::ServicePolicySm> buildMachine(const Selto::Ptr<PolicyMap::PolicyMapAclHelper>& helper,
                                                    const Selto::Ptr<PolicyMap::PolicyMapTypeConfig>& policyConfig,
                                                    const Selto::Ptr<PolicyMap::PolicyMapTypeStatus>& status) {
  const auto panel = Selto::make<Panel>("front");
  const PanelWatcher watcher(panel);
  return PolicyMap::ServicePolicySm::ServicePolicySmIs(
      {
          .policyConfig = policyConfig,
          .statusRequestDir = Selto::make<Vek::Dir>(),
          .status = status,
          .aclConfig = Selto::make<Acl::Config>(),
          .lagConfig = Selto::make<Lag::Input::Config>(),
          .aclHelper = helper,
          .allowL2Intf = true,
      },
      {.supportTwoColorCounterRate = true, .policyMapDirection = PolicyMap::PolicyMapDirection::ingress});
}

// A helper's answers and an agent's configuration, each record initialized by field name or by its first fields.
PolicyMap::ProgramResult moved() { return {.shift = PolicyMap::HwPriorityShift::shiftNone}; }
PolicyMap::PolicyMapSmKey keyOf(const Selto::String& policy) { return {policy}; }
PolicyMap::IntfApplicationDetail applied(const Selto::String& policy) { return {.policyName = policy}; }
Acl::IpRuleConfig httpsRule() { return {{}, {.proto = Acl::IpProto::tcp, .dport = {Acl::PortOper::eq, {443}}}}; }

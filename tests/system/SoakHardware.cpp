#include "tests/system/SoakHardware.h"

#include <cstdlib>

#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace Soak {

SoakHardware::SoakHardware(Sim::Mode mode) : Sim::Hardware(mode) {
  // Each call, whatever its operation and whether or not it fails: an agent that never settles may never reach a
  // commit, as where every programming of a policy is refused at its create.
  calls().observe([this](const Sim::Call&) {
    bindingNumberAt_.push_back(lastBindingNumber());
    if (calls().all().size() - stepBegan_ < maxCallsPerStep) return;
    fmt::print(stderr, "the agent does not settle: {} hardware calls in one step of the run\n", maxCallsPerStep);
    std::abort();
  });
}

Selto::String SoakHardware::commitPolicy(const PolicyPtr& policy, MatchOption option) {
  std::map<std::string, L3::VrfName>& bindings = carried_[calls().all().size()];
  for (const auto& [intf, record] : policy->logicalIntf()) {
    const auto logicalIntfs = record->matchIntf(option);
    if (!logicalIntfs) continue;
    for (const Ovnet::IntfId logicalIntf : logicalIntfs->intf().keys()) {
      bindings[fmt::format("{} {} {}", policy->name(), Sim::shortName(option), describe({intf, logicalIntf}))] =
          policy->intfVrfName(intf, logicalIntf, option);
    }
  }
  return Sim::Hardware::commitPolicy(policy, option);
}

}  // namespace Soak

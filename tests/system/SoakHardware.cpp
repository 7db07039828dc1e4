#include "tests/system/SoakHardware.h"

#include <cstdlib>

#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace Soak {

Selto::String SoakHardware::commitPolicy(const PolicyPtr& policy, MatchOption option) {
  // A run of a few hundred changes makes a few thousand calls. An agent that never settles would make calls until the
  // memory runs out: the run ends here, and the death report names its seed.
  constexpr size_t maxCalls = 300'000;
  if (calls().all().size() > maxCalls) {
    fmt::print(stderr, "the agent does not settle: more than {} hardware calls\n", maxCalls);
    std::abort();
  }
  std::vector<std::string>& bindings = carried_[calls().all().size()];
  for (const auto& [intf, record] : policy->logicalIntf()) {
    const auto logicalIntfs = record->matchIntf(option);
    if (!logicalIntfs) continue;
    for (const Ovnet::IntfId logicalIntf : logicalIntfs->intf().keys()) {
      bindings.push_back(
          fmt::format("{} {} {}", policy->name(), Sim::shortName(option), describe({intf, logicalIntf})));
    }
  }
  return Sim::Hardware::commitPolicy(policy, option);
}

}  // namespace Soak

#include "tests/system/SoakHardware.h"

#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace Soak {

Selto::String SoakHardware::commitPolicy(const PolicyPtr& policy, MatchOption option) {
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

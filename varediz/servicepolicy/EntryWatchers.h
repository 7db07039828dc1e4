#pragma once

#include <vector>

#include "platform/runtime/Reactor.h"

namespace PolicyMap {

class ServicePolicySm;

/// Reactors that report to `owner` the class maps, access lists, IP interfaces and LAG memberships of its inputs: each
/// entry as it comes, changes and goes. The entries present now are reported at once.
///
/// Entering or leaving the zombie state reports every entry as gone. The owner passes its two switches on to them, and
/// releases them before it goes.
std::vector<Selto::Ptr<Vek::Reactor>> createEntryWatchers(ServicePolicySm& owner);

}  // namespace PolicyMap

#pragma once

// What an agent has to do itself for actions whose nexthop is an interface.

namespace PolicyMap {
class PolicyMapGlobalData;
}

namespace Sim {

/// Call it on each new global data.
void installFecIdAllocator(PolicyMap::PolicyMapGlobalData& global);

/// Requests a hardware FEC for each interface that has exactly one neighbour, and tells the actions what has changed.
/// Call it whenever the discovery service or the forwarding agent has answered.
void followIntfNexthops(PolicyMap::PolicyMapGlobalData& global);

}  // namespace Sim

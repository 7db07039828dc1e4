// The plain reading of the configuration, written apart from the library and the hardware.

#pragma once

#include <optional>
#include <set>
#include <string>

#include "sim/Packet.h"
#include "tests/system/World.h"

namespace Soak {

/// The class of the policy that takes the packet: the first, by priority, whose lists permit it before they deny it.
/// An IP packet meets the lists of its family and then, in a table of their own, the MAC lists; where MAC lists stand
/// in the IP tables, each class's MAC lists come just before its IP lists, and there is no MAC table. An MPLS packet
/// meets the first class that matches MPLS, and then the MAC table; any other packet only the MAC table.
/// `table`, if given, learns which table takes the packet.
std::optional<Selto::String> expectedClass(const World& world, const Policy& policy, const Packet& packet,
                                           PolicyMap::ClassMapMatchOption* table = nullptr);
/// The class that takes the packet in the policy's table of this option, where the packet meets that table: the
/// table of its family, or the MAC table once that has given nothing.
std::optional<Selto::String> expectedClassIn(const World& world, const Policy& policy, const Packet& packet,
                                             PolicyMap::ClassMapMatchOption table);

/// The errors by which the switch refuses the policy's table of this option, one for each rule that it cannot take, as
/// its capabilities have it: a deny rule, a match on TTL, one on TTL other than equality, or one on ECN. A match on a
/// VLAN, a VNI or TCP flags that it cannot take is ignored instead, and the rest of the rule still counts. Empty where
/// it takes them all.
/// Every error of those.
const std::set<std::string>& everyRefusal();
std::set<std::string> refusalsOf(const World& world, const Policy& policy, PolicyMap::ClassMapMatchOption option);

}  // namespace Soak

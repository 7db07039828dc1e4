/*
 * Keeps the VRF of each counted interface and the totals of each VRF in step, by changing both in
 * the same call.
 */
#include "varediz/policymap/VrfCounts.h"

#include <ostream>

namespace PolicyMap {

void VrfCounts::countIs(Kind kind, Ovnet::IntfId intf, const std::optional<L3::VrfName>& vrfName) {
  auto& intfs = intfs_[static_cast<size_t>(kind)];
  const auto counted = intfs.find(intf);
  if (counted != intfs.end()) {
    if (vrfName == counted->second) return;
    const auto vrf = vrfs_.find(counted->second);
    // The decrement runs first in any case. The VRF goes only when its other kind is at zero too:
    // one active and one fallback, less the active, leaves it listed.
    if (--of(vrf->second, kind) == 0 && vrf->second == Count()) vrfs_.erase(vrf);
    if (!vrfName) return void(intfs.erase(counted));
    counted->second = *vrfName;
  } else if (!vrfName) {
    return;
  } else {
    intfs.emplace(intf, *vrfName);
  }
  // Reached by new and by moved interfaces; a VRF not yet listed starts from zero.
  ++of(vrfs_[*vrfName], kind);
}

std::optional<L3::VrfName> VrfCounts::countedUnder(Kind kind, Ovnet::IntfId intf) const {
  const auto& intfs = intfs_[static_cast<size_t>(kind)];
  const auto counted = intfs.find(intf);
  if (counted == intfs.end()) return std::nullopt;
  return counted->second;
}

std::ostream& operator<<(std::ostream& stream, const VrfCounts& counts) {
  stream << "{";
  for (const auto& [vrfName, count] : counts.vrfs()) {
    stream << " '" << vrfName << "': " << count.active << " active, " << count.fallback << " fallback;";
  }
  return stream << " }";
}

}  // namespace PolicyMap

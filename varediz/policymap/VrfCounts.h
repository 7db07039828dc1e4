#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/net/IntfId.h"
#include "platform/net/VrfName.h"
#include "platform/runtime/Value.h"

namespace PolicyMap {

/// What the interfaces of a policy bring into its VRF map: the VRF under which each active interface and each
/// interface that names the policy as its fallback is counted, and for each VRF how many of either kind it has. A VRF
/// is listed exactly while it counts some interface.
class VrfCounts {
 public:
  enum class Kind : uint8_t { active, fallback };
  struct Count {
    uint32_t active = 0;
    uint32_t fallback = 0;
    bool operator==(const Count&) const = default;
  };

  /// Counts the interface under `vrfName`, or no longer when that is absent.
  void countIs(Kind kind, Ovnet::IntfId intf, const std::optional<L3::VrfName>& vrfName);
  /// Absent when the interface is not counted.
  std::optional<L3::VrfName> countedUnder(Kind kind, Ovnet::IntfId intf) const;
  const std::map<L3::VrfName, Count>& vrfs() const { return vrfs_; }

  bool operator==(const VrfCounts&) const = default;

 private:
  static uint32_t& of(Count& count, Kind kind) { return kind == Kind::active ? count.active : count.fallback; }

  std::array<std::unordered_map<Ovnet::IntfId, L3::VrfName, Selto::Hash>, 2> intfs_;
  std::map<L3::VrfName, Count> vrfs_;
};

std::ostream& operator<<(std::ostream& stream, const VrfCounts& counts);

}  // namespace PolicyMap

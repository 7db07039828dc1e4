#pragma once

#include <cstdint>

#include "platform/net/Address.h"
#include "platform/net/IntfId.h"
#include "platform/runtime/Entity.h"

// The forwarding agent's tunnel tables: the tunnels that are asked of it, and what it has made of them.

namespace Umo {

using UmoTunnelId = uint32_t;
using UmoNextHopId = uint32_t;

struct TunnelKey {
  Ovnet::IpGenAddr src{};
  Ovnet::IpGenAddr dst{};
  uint16_t vrf = 0;
  uint64_t genId = 0;
  Ovnet::IntfId intfId{};

  Selto::String stringValue() const {
    return Selto::format("src: {}, dst: {}, vrf: {}, genId: {}, intfId: {}", src, dst, vrf, genId, intfId);
  }

  SELTO_FIELDS(TunnelKey, src, dst, vrf, genId, intfId);
};

struct UmoTunnelConfigEntry {
  TunnelKey key{};
  uint8_t flags = 0;

  SELTO_FIELDS(UmoTunnelConfigEntry, key, flags);
};

class UmoTunnelConfig : public Selto::Node {
 public:
  /// 0 until the table has a writer.
  SELTO_COUNTER(init, Selto::unnumbered, uint32_t);
  SELTO_MAP(tunnelConfigEntry, Selto::unnumbered, TunnelKey, UmoTunnelConfigEntry);

  void tunnelConfigEntryIs(const UmoTunnelConfigEntry& entry) { tunnelConfigEntryIs(entry.key, entry); }
};

class UmoTunnelStatusEntry : public Selto::Node {
 public:
  explicit UmoTunnelStatusEntry(TunnelKey key, UmoNextHopId nextHopId = 0) : key_(key), nextHopId_(nextHopId) {}

  SELTO_FIXED(key, TunnelKey);
  /// Of the tunnel as it decapsulates.
  SELTO_VALUE(tunnelId, 259, UmoTunnelId);
  /// Of the tunnel as it encapsulates.
  SELTO_VALUE(nextHopId, 260, UmoNextHopId);
};

class UmoTunnelStatus : public Selto::Node {
 public:
  /// `tunnelStatusEntryIs(key, nextHopId)` inserts a new entry with its next hop already set.
  SELTO_OWNED_MAP(tunnelStatusEntry, 261, TunnelKey, UmoTunnelStatusEntry);
};

}  // namespace Umo

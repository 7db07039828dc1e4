#pragma once

#include <cstdint>
#include <optional>

#include "platform/schema/AclRule.h"

namespace Sim {

/// The headers of a packet. By default it is a TCP segment over IPv4:
///
///   Packet{.destination = "10.0.0.5", .dport = 443}
///   Packet{.source = "2001:db8::1", .destination = "2001:db8::2", .proto = udp}
///   Packet{.etherType = Packet::mplsEtherType}
struct Packet {
  static constexpr uint16_t ipv4EtherType = 0x0800;
  static constexpr uint16_t ipv6EtherType = 0x86dd;
  static constexpr uint16_t mplsEtherType = 0x8847;

  Ovnet::IpGenAddr source = "192.0.2.1";
  Ovnet::IpGenAddr destination = "192.0.2.2";
  uint8_t proto = Acl::IpProto::tcp;
  uint16_t sport = 0;
  uint16_t dport = 0;
  uint8_t tcpFlags = 0;
  uint8_t ttl = 64;
  uint8_t ecn = 0;
  std::optional<uint32_t> vni{};
  /// The nexthop group by which the packet would be routed, if any.
  Selto::String nexthopGroup{};

  Ovnet::EthAddr sourceMac{};
  Ovnet::EthAddr destinationMac{};
  std::optional<uint16_t> vlan{};
  /// Absent for an IP packet, whose destination tells its family.
  std::optional<uint16_t> etherType{};
  uint32_t bytes = 100;

  uint16_t effectiveEtherType() const;

  SELTO_FIELDS(Packet, source, destination, proto, sport, dport, tcpFlags, ttl, ecn, vni, nexthopGroup, sourceMac,
               destinationMac, vlan, etherType, bytes);
};

// What a filter means on a plain reading.

bool matches(const Acl::PortSpec& spec, uint16_t port);
/// It is for the caller to see that the packet is of the rule's family.
bool matches(const Acl::IpFilterBase& filter, const Packet& packet);
bool matches(const Acl::MacFilter& filter, const Packet& packet);

/// Whether ACK or RST is set.
bool established(const Packet& packet);

}  // namespace Sim

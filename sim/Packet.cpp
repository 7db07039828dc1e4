/*
 * Decides whether a packet meets an access-list filter, by requiring that each condition in the
 * filter hold. A condition left unset accepts any value. IP filters go on to protocol, flags,
 * ports and TTL through the helpers, while MAC filters compare addresses, EtherType and VLAN only.
 */
#include "sim/Packet.h"

#include <algorithm>

namespace Sim {
namespace {

/// A field that the filter leaves absent matches everything.
template <class Field, class Value>
bool allows(const std::optional<Field>& wanted, const Value& value) {
  return !wanted || wanted == value;
}

bool allows(const Ovnet::IpGenPrefix& prefix, const Ovnet::IpGenAddr& address) {
  // An unset prefix accepts addresses of either family.
  return !prefix || prefix.contains(address);
}

bool matchesTtl(const Acl::IpFilterBase& filter, uint8_t ttl) {
  if (filter.ttlOper == Acl::TtlOper::none) return true;
  // Any operator other than none and eq is read as strictly greater: with a filter TTL of 64, a
  // packet of 64 fails and 65 passes.
  return filter.ttlOper == Acl::TtlOper::eq ? ttl == filter.ttl : ttl > filter.ttl;
}

bool matchesTransport(const Acl::IpFilterBase& filter, const Packet& packet) {
  using namespace Acl::IpProto;
  if (filter.proto == any) return true;
  if (filter.proto != packet.proto) return false;
  if (filter.proto == tcp) {
    // The wanted flags must all be set, and others may be too: a filter of 0x02 accepts 0x12. A
    // filter of 0 accepts any flags.
    if ((packet.tcpFlags & filter.tcpFlag) != filter.tcpFlag) return false;
    if (filter.established && !established(packet)) return false;
  }
  // For other protocols the port conditions are ignored.
  const bool hasPorts = filter.proto == tcp || filter.proto == udp || filter.proto == sctp;
  return !hasPorts || (matches(filter.sport, packet.sport) && matches(filter.dport, packet.dport));
}

}  // namespace

uint16_t Packet::effectiveEtherType() const {
  // Without an explicit EtherType only the destination decides the family; the source is not
  // consulted.
  return etherType.value_or(destination.family == Ovnet::AddressFamily::ipv6 ? ipv6EtherType : ipv4EtherType);
}

bool established(const Packet& packet) { return packet.tcpFlags & (Acl::TcpFlag::ack | Acl::TcpFlag::rst); }

bool matches(const Acl::PortSpec& spec, uint16_t port) {
  const std::vector<uint16_t>& ports = spec.ports;
  switch (spec.oper) {
    case Acl::PortOper::any:
      return true;
    case Acl::PortOper::eq:
      // With an empty list eq matches no port, and neq below matches each one.
      return std::ranges::count(ports, port) != 0;
    case Acl::PortOper::neq:
      return std::ranges::count(ports, port) == 0;
    case Acl::PortOper::lt:
      // Bounds are exclusive for lt and gt but inclusive for range. A list of the wrong length
      // matches nothing.
      return ports.size() == 1 && port < ports[0];
    case Acl::PortOper::gt:
      return ports.size() == 1 && port > ports[0];
    case Acl::PortOper::range:
      return ports.size() == 2 && ports[0] <= port && port <= ports[1];
  }
  return false;
}

bool matches(const Acl::IpFilterBase& filter, const Packet& packet) {
  return allows(filter.source, packet.source) && allows(filter.destination, packet.destination) &&
         matchesTransport(filter, packet) && matchesTtl(filter, packet.ttl) && allows(filter.ecn, packet.ecn) &&
         allows(filter.vlan, packet.vlan) && allows(filter.vni, packet.vni) &&
         (filter.nexthopGroup.empty() || filter.nexthopGroup == packet.nexthopGroup);
}

bool matches(const Acl::MacFilter& filter, const Packet& packet) {
  return allows(filter.source, packet.sourceMac) && allows(filter.destination, packet.destinationMac) &&
         allows(filter.etherType, packet.effectiveEtherType()) && allows(filter.vlan, packet.vlan);
}

}  // namespace Sim

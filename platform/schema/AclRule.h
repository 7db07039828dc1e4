#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/net/Address.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/Value.h"

namespace Acl {

SELTO_ENUM(AclType, ipv4 = 0, ipv6 = 1, mac = 2);
SELTO_ENUM(Action, permit, deny);
/// `other` is any comparison but equality. Here it means "greater than".
SELTO_ENUM(TtlOper, none, eq, other);
SELTO_ENUM(PortOper, any, eq, neq, lt, gt, range);

namespace IpProto {
inline constexpr uint8_t any = 0;
inline constexpr uint8_t tcp = 6;
inline constexpr uint8_t udp = 17;
inline constexpr uint8_t sctp = 132;
}  // namespace IpProto

namespace TcpFlag {
inline constexpr uint8_t syn = 0x02;
inline constexpr uint8_t rst = 0x04;
inline constexpr uint8_t ack = 0x10;
}  // namespace TcpFlag

/// `eq` and `neq` take any number of ports, `lt` and `gt` one, and `range` its two inclusive ends.
struct PortSpec {
  PortOper oper = PortOper::any;
  std::vector<uint16_t> ports{};

  SELTO_FIELDS(PortSpec, oper, ports);
};

/// Both ends are inclusive.
struct U16FieldRange {
  uint16_t low = 0;
  uint16_t high = 0;

  SELTO_FIELDS(U16FieldRange, low, high);
};

/// What `portSpecToRanges` returns where it has no ranges to give. Both are negative.
inline constexpr int tooManyPortRanges = -1;
/// No port matches, as for a range whose low end is above its high end, or an operator that lacks its ports.
inline constexpr int noPortMatches = -2;

/// Fills `ranges`, in ascending order, with the ports that `spec` matches, and returns their number. 0 means any port.
/// The result is `tooManyPortRanges` when they do not fit, and `noPortMatches` when there are none.
int portSpecToRanges(U16FieldRange* ranges, unsigned capacity, const PortSpec& spec);

/// What an IPv4 or IPv6 rule matches. A field at its default matches everything.
struct IpFilterBase {
  uint8_t proto = IpProto::any;
  Ovnet::IpGenPrefix source{};
  Ovnet::IpGenPrefix destination{};
  /// Ports count for TCP, UDP and SCTP.
  PortSpec sport{};
  PortSpec dport{};
  /// The flags that must all be set.
  uint8_t tcpFlag = 0;
  /// ACK or RST must be set.
  bool established = false;
  TtlOper ttlOper = TtlOper::none;
  uint8_t ttl = 0;
  std::optional<uint8_t> ecn{};
  std::optional<uint16_t> vlan{};
  std::optional<uint32_t> vni{};
  Selto::String nexthopGroup{};

  bool vxlanValid() const { return vni.has_value(); }

  SELTO_FIELDS(IpFilterBase, proto, source, destination, sport, dport, tcpFlag, established, ttlOper, ttl, ecn, vlan,
               vni, nexthopGroup);
};

/// What a MAC rule matches. An absent field matches everything.
struct MacFilter {
  std::optional<Ovnet::EthAddr> source{};
  std::optional<Ovnet::EthAddr> destination{};
  std::optional<uint16_t> etherType{};
  std::optional<uint16_t> vlan{};

  SELTO_FIELDS(MacFilter, source, destination, etherType, vlan);
};

/// What all rules have. Each kind adds a `filter` and `ruleStr`.
///
/// `ruleStr(false, false)` is a rule's identity: it covers the action and every field of the filter, and nothing else.
/// `filterOnly` leaves the action out, and `numeric` gives a protocol its number in place of its name.
struct RuleConfig {
  Action action = Action::permit;

  SELTO_FIELDS(RuleConfig, action);
};

template <AclType type>
struct IpRuleConfigOf : RuleConfig {
  IpFilterBase filter{};

  Selto::String ruleStr(bool filterOnly, bool numeric) const;

  SELTO_FIELDS(IpRuleConfigOf, action, filter);
};

using IpRuleConfig = IpRuleConfigOf<AclType::ipv4>;
using Ip6RuleConfig = IpRuleConfigOf<AclType::ipv6>;

struct MacRuleConfig : RuleConfig {
  MacFilter filter{};

  Selto::String ruleStr(bool filterOnly, bool numeric) const;

  SELTO_FIELDS(MacRuleConfig, action, filter);
};

struct RuleStatus {
  uint64_t packetCount = 0;
  uint64_t byteCount = 0;
  Selto::Time changeTime = 0;

  SELTO_FIELDS(RuleStatus, packetCount, byteCount, changeTime);
};

}  // namespace Acl

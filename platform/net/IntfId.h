#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/runtime/Value.h"

namespace Ovnet {

/// The name of an interface, packed into eight bytes. The default is that of the empty name, and is false.
///
/// The names are "Ethernet1", "Ethernet1/2" and "Ethernet1/2/3"; "Port-Channel1"; subinterfaces of these, such as
/// "Ethernet1.100"; and "Vlan1", "Management1", "Tunnel1", "Vxlan1", "InternalRecirc1" and "VrfId1". They are ordered
/// by kind and then by number, a parent right before its subinterfaces.
class IntfId {
 public:
  /// A subinterface has its parent's kind.
  enum class Kind : uint8_t { none, ethernet, portChannel, vlan, management, tunnel, vxlan, internalRecirc, vrf };

  IntfId() = default;
  /// Raises std::range_error for a bad name.
  template <std::convertible_to<std::string_view> Text>
  IntfId(const Text& name) : IntfId(parseOrRaise(name)) {}
  IntfId(Kind kind, uint16_t number)
      : id_(uint64_t{static_cast<uint8_t>(kind)} << kindShift | uint64_t{number} << numberShift) {}

  static std::optional<IntfId> parse(std::string_view name);
  Selto::String stringValue() const;

  uint64_t id() const { return id_; }
  Kind kind() const { return static_cast<Kind>(id_ >> kindShift); }
  /// The first number in the name.
  uint16_t number() const { return static_cast<uint16_t>(id_ >> numberShift); }
  /// 0 unless this is a subinterface.
  uint16_t subNumber() const { return static_cast<uint16_t>(id_); }
  IntfId withSubNumber(uint16_t subNumber) const;

  explicit operator bool() const { return id_ != 0; }
  size_t hash() const { return id_; }
  auto operator<=>(const IntfId&) const = default;
  friend std::ostream& operator<<(std::ostream& stream, IntfId intf) { return stream << intf.stringValue(); }

 private:
  static constexpr int kindShift = 48;
  static constexpr int numberShift = 32;
  static constexpr int portShifts[] = {24, 16};

  static IntfId parseOrRaise(std::string_view name);

  uint64_t id_ = 0;
};

namespace SubIntfId {
inline bool isSubIntfId(IntfId intf) { return intf.subNumber() != 0; }
inline IntfId parentIntfId(IntfId intf) { return intf.withSubNumber(0); }
}  // namespace SubIntfId

namespace EthIntfId {
/// Also true of a subinterface.
inline bool isEthIntfId(IntfId intf) { return intf.kind() == IntfId::Kind::ethernet; }
}  // namespace EthIntfId

namespace PortChannelIntfId {
/// Also true of a subinterface.
inline bool isPortChannelIntfId(IntfId intf) { return intf.kind() == IntfId::Kind::portChannel; }
}  // namespace PortChannelIntfId

namespace VlanIntfId {
inline bool isVlanIntfId(IntfId intf) { return intf.kind() == IntfId::Kind::vlan; }
}  // namespace VlanIntfId

namespace MgmtIntfId {
inline bool isMgmtIntfId(IntfId intf) { return intf.kind() == IntfId::Kind::management; }
}  // namespace MgmtIntfId

namespace TunnelIntfId {
inline bool isTunnelIntfId(IntfId intf) { return intf.kind() == IntfId::Kind::tunnel; }
}  // namespace TunnelIntfId

namespace InternalRecircIntfId {
inline bool isInternalRecircIntfId(IntfId intf) { return intf.kind() == IntfId::Kind::internalRecirc; }
}  // namespace InternalRecircIntfId

/// The interface that stands for a whole VRF.
namespace PmapVrfIntfId {
inline bool isPmapVrfIntfId(IntfId intf) { return intf.kind() == IntfId::Kind::vrf; }
inline uint16_t vrfId(IntfId intf) { return intf.number(); }
}  // namespace PmapVrfIntfId

}  // namespace Ovnet

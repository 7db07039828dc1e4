#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/runtime/Value.h"

// Addresses and prefixes. Each is written in its usual spelling: `parse` refuses a bad one, and the constructor from
// text raises std::range_error.

namespace Ovnet {

SELTO_ENUM(AddressFamily, unknown = 0, ipv4 = 1, ipv6 = 2);

[[noreturn]] void raiseBadAddress(std::string_view text);

template <class T>
T parseAddressOrRaise(std::string_view text) {
  const std::optional<T> parsed = T::parse(text);
  if (!parsed) raiseBadAddress(text);
  return *parsed;
}

/// An IPv4 or IPv6 address. The default has no family, is false, and is spelled "".
struct IpGenAddr {
  AddressFamily family = AddressFamily::unknown;
  /// In network order. IPv4 uses the first four.
  std::array<uint8_t, 16> bytes{};

  IpGenAddr() = default;
  /// The address of all zeros.
  explicit IpGenAddr(AddressFamily family) : family(family) {}
  template <std::convertible_to<std::string_view> Text>
  IpGenAddr(const Text& text) : IpGenAddr(parseAddressOrRaise<IpGenAddr>(text)) {}
  static IpGenAddr fromV4(uint32_t address);

  static std::optional<IpGenAddr> parse(std::string_view text);
  Selto::String stringValue() const;
  void appendTo(fmt::memory_buffer& out) const;

  explicit operator bool() const { return family != AddressFamily::unknown; }
  /// True of "0.0.0.0", "::" and the default.
  bool isAddrZero() const { return bytes == decltype(bytes){}; }

  SELTO_FIELDS(IpGenAddr, family, bytes);
};

/// An address and a length. The default has no family, is false, is spelled "" and differs from "0.0.0.0/0".
struct IpGenPrefix {
  IpGenAddr address{};
  uint8_t length = 0;

  IpGenPrefix() = default;
  /// Takes any length, also one that no text can spell.
  IpGenPrefix(IpGenAddr address, uint8_t length) : address(address), length(length) {}
  template <std::convertible_to<std::string_view> Text>
  IpGenPrefix(const Text& text) : IpGenPrefix(parseAddressOrRaise<IpGenPrefix>(text)) {}

  static std::optional<IpGenPrefix> parse(std::string_view text);
  Selto::String stringValue() const;
  void appendTo(fmt::memory_buffer& out) const;

  explicit operator bool() const { return static_cast<bool>(address); }
  AddressFamily family() const { return address.family; }
  bool contains(const IpGenAddr& candidate) const;

  SELTO_FIELDS(IpGenPrefix, address, length);
};

/// An interface's own address, with the length of its subnet.
using IpAddrWithMask = IpGenPrefix;

/// A MAC address, spelled "00:11:22:aa:bb:cc".
struct EthAddr {
  uint64_t bits = 0;

  EthAddr() = default;
  explicit EthAddr(uint64_t bits) : bits(bits) {}
  template <std::convertible_to<std::string_view> Text>
  EthAddr(const Text& text) : EthAddr(parseAddressOrRaise<EthAddr>(text)) {}

  static std::optional<EthAddr> parse(std::string_view text);
  Selto::String stringValue() const;

  SELTO_FIELDS(EthAddr, bits);
};

struct EthAddrTuple {
  EthAddr destination{};
  EthAddr source{};

  SELTO_FIELDS(EthAddrTuple, destination, source);
};

}  // namespace Ovnet

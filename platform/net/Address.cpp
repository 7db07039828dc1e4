#include "platform/net/Address.h"

#include <arpa/inet.h>
#include <fmt/compile.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Ovnet {
namespace {

unsigned bitCount(AddressFamily family) { return family == AddressFamily::ipv4 ? 32 : 128; }

template <class T>
Selto::String spell(const T& value) {
  fmt::memory_buffer text;
  value.appendTo(text);
  return std::string_view(text.data(), text.size());
}

}  // namespace

void raiseBadAddress(std::string_view text) { throw std::range_error(fmt::format("\"{}\" is not an address", text)); }

IpGenAddr IpGenAddr::fromV4(uint32_t address) {
  IpGenAddr result(AddressFamily::ipv4);
  const uint32_t networkOrder = htonl(address);
  std::memcpy(result.bytes.data(), &networkOrder, sizeof networkOrder);
  return result;
}

std::optional<IpGenAddr> IpGenAddr::parse(std::string_view text) {
  if (text.empty()) return IpGenAddr();
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const bool isV6 = text.find(':') != std::string_view::npos;
  IpGenAddr address(isV6 ? AddressFamily::ipv6 : AddressFamily::ipv4);
  if (::inet_pton(isV6 ? AF_INET6 : AF_INET, std::string(text).c_str(), address.bytes.data()) != 1) return std::nullopt;
  return address;
}

Selto::String IpGenAddr::stringValue() const { return spell(*this); }

void IpGenAddr::appendTo(fmt::memory_buffer& out) const {
  char text[INET6_ADDRSTRLEN];
  if (family == AddressFamily::ipv4) {
    // Every rule's text has two of these, and inet_ntop goes through sprintf.
    out.append(text, fmt::format_to(text, FMT_COMPILE("{}.{}.{}.{}"), bytes[0], bytes[1], bytes[2], bytes[3]));
  } else if (family == AddressFamily::ipv6) {
    out.append(std::string_view(::inet_ntop(AF_INET6, bytes.data(), text, sizeof text)));
  }
}

std::optional<IpGenPrefix> IpGenPrefix::parse(std::string_view text) {
  if (text.empty()) return IpGenPrefix();
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto address = IpGenAddr::parse(text.substr(0, slash));
  const auto length = Selto::parseNumber<uint8_t>(text.substr(slash + 1));
  if (!address || !*address || !length || *length > bitCount(address->family)) return std::nullopt;
  return IpGenPrefix(*address, *length);
}

Selto::String IpGenPrefix::stringValue() const { return spell(*this); }

void IpGenPrefix::appendTo(fmt::memory_buffer& out) const {
  if (!*this) return;
  address.appendTo(out);
  fmt::format_to(fmt::appender(out), FMT_COMPILE("/{}"), length);
}

bool IpGenPrefix::contains(const IpGenAddr& candidate) const {
  if (!*this || candidate.family != family() || length > bitCount(family())) return false;
  const size_t wholeBytes = length / 8;
  if (!std::equal(address.bytes.begin(), address.bytes.begin() + wholeBytes, candidate.bytes.begin())) return false;
  return length % 8 == 0 || (address.bytes[wholeBytes] ^ candidate.bytes[wholeBytes]) >> (8 - length % 8) == 0;
}

std::optional<EthAddr> EthAddr::parse(std::string_view text) {
  if (text.size() != 17) return std::nullopt;
  EthAddr address;
  for (size_t at = 0; at < text.size(); at += 3) {
    uint8_t byte = 0;
    const char* digits = text.data() + at;
    if (std::from_chars(digits, digits + 2, byte, 16).ptr != digits + 2) return std::nullopt;
    if (at > 0 && text[at - 1] != ':') return std::nullopt;
    address.bits = address.bits << 8 | byte;
  }
  return address;
}

Selto::String EthAddr::stringValue() const {
  const auto byte = [this](int index) { return bits >> 8 * index & 0xff; };
  return Selto::format("{:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", byte(5), byte(4), byte(3), byte(2), byte(1),
                       byte(0));
}

}  // namespace Ovnet

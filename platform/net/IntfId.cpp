#include "platform/net/IntfId.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace Ovnet {
namespace {

constexpr std::array<std::string_view, 9> kindNames = {"",       "Ethernet", "Port-Channel",   "Vlan", "Management",
                                                       "Tunnel", "Vxlan",    "InternalRecirc", "VrfId"};

/// Takes a number off the front of `text`. Leading zeros are refused, so that an interface has just one name.
template <class Number>
std::optional<Number> takeNumber(std::string_view& text) {
  const std::string_view digits = text.substr(0, text.find_first_not_of("0123456789"));
  text.remove_prefix(digits.size());
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  return Selto::parseNumber<Number>(digits);
}

bool takeSeparator(std::string_view& text, char separator) {
  if (!text.starts_with(separator)) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<IntfId> IntfId::parse(std::string_view name) {
  if (name.empty()) return IntfId();
  const auto kindName = std::ranges::find(kindNames, name.substr(0, name.find_first_of("0123456789")));
  if (kindName == kindNames.end() || kindName->empty()) return std::nullopt;
  name.remove_prefix(kindName->size());

  const auto kind = static_cast<Kind>(kindName - kindNames.begin());
  const auto number = takeNumber<uint16_t>(name);
  if (!number) return std::nullopt;
  IntfId intf(kind, *number);

  for (const int shift : portShifts) {
    if (kind != Kind::ethernet || !takeSeparator(name, '/')) break;
    const uint8_t port = takeNumber<uint8_t>(name).value_or(0);
    if (port == 0) return std::nullopt;
    intf.id_ |= uint64_t{port} << shift;
  }
  if ((kind == Kind::ethernet || kind == Kind::portChannel) && takeSeparator(name, '.')) {
    intf = intf.withSubNumber(takeNumber<uint16_t>(name).value_or(0));
    if (intf.subNumber() == 0) return std::nullopt;
  }
  return name.empty() ? std::optional(intf) : std::nullopt;
}

IntfId IntfId::parseOrRaise(std::string_view name) {
  const auto intf = parse(name);
  if (!intf) throw std::range_error(fmt::format("\"{}\" is not the name of an interface", name));
  return *intf;
}

Selto::String IntfId::stringValue() const {
  if (!*this) return {};
  fmt::memory_buffer name;
  const fmt::appender out(name);
  fmt::format_to(out, "{}{}", kindNames[static_cast<size_t>(kind())], number());
  for (const int shift : portShifts) {
    if (const auto port = static_cast<uint8_t>(id_ >> shift)) fmt::format_to(out, "/{}", port);
  }
  if (subNumber()) fmt::format_to(out, ".{}", subNumber());
  return std::string_view(name.data(), name.size());
}

IntfId IntfId::withSubNumber(uint16_t subNumber) const {
  IntfId intf = *this;
  intf.id_ = (id_ & ~uint64_t{0xffff}) | subNumber;
  return intf;
}

}  // namespace Ovnet

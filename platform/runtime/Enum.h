#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/String.h"

/// Declares, at namespace scope, a one-byte enumeration that prints and parses as its enumerators' names. Numbers are
/// plain decimals. One without a name can be stored all the same, and prints as the number.
///
///   SELTO_ENUM(ClassState, unknown = 0, installed = 2, partlyInstalled, notInstalled);
#define SELTO_ENUM(Name, ...)                                                          \
  enum class Name : uint8_t { __VA_ARGS__ };                                           \
  [[maybe_unused]] inline const ::Selto::EnumNames& enumNames(Name) {                  \
    static const auto* const names = ::Selto::EnumNames::declare(#__VA_ARGS__);        \
    return *names;                                                                     \
  }                                                                                    \
  [[maybe_unused]] inline ::Selto::String stringValue(Name value) {                    \
    return enumNames(value).name(static_cast<uint8_t>(value));                         \
  }                                                                                    \
  [[maybe_unused]] inline std::ostream& operator<<(std::ostream& stream, Name value) { \
    return stream << stringValue(value);                                               \
  }                                                                                    \
  static_assert(true)

namespace Selto {

/// The names of one enumeration's values.
class EnumNames {
 public:
  /// Reads an enumerator list as it stands in the source. The result lives as long as the process.
  static const EnumNames* declare(std::string_view enumerators);

  String name(uint8_t number) const;
  /// Takes a name or a decimal number.
  std::optional<uint8_t> number(std::string_view text) const;

 private:
  std::vector<std::pair<uint8_t, String>> names_;
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E value) {
  enumNames(value);
};

template <NamedEnum E>
constexpr unsigned numberOf(E value) {
  return static_cast<unsigned>(value);
}

}  // namespace Selto

template <Selto::NamedEnum E>
struct fmt::formatter<E> : fmt::formatter<Selto::String> {
  auto format(E value, fmt::format_context& context) const {
    return fmt::formatter<Selto::String>::format(stringValue(value), context);
  }
};

#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "platform/runtime/Enum.h"
#include "platform/runtime/String.h"
#include "platform/runtime/Text.h"

/// Makes a struct a value type. List all its fields, inherited ones first, in the order of their declaration:
///
///   struct PolicyClassNamePair {
///     Selto::String policyName;
///     Selto::String className;
///
///     SELTO_FIELDS(PolicyClassNamePair, policyName, className);
///   };
///
/// It gains ==, <=>, hash(), toText() and fromText(), as far as its fields have them, and stays an aggregate. A
/// `size_t hash() const` of its own takes precedence. It prints, with {fmt} and on streams, as its `strDesc()`, or
/// else its `stringValue()`, or else its text form.
#define SELTO_FIELDS(Type, ...)                                                        \
  [[maybe_unused]] static constexpr std::string_view typeName = #Type;                 \
  [[maybe_unused]] static constexpr std::string_view fieldNames = #__VA_ARGS__;        \
  template <class Visitor>                                                             \
  auto withFields(Visitor&& seltoVisitor) {                                            \
    return seltoVisitor(__VA_ARGS__);                                                  \
  }                                                                                    \
  template <class Visitor>                                                             \
  auto withFields(Visitor&& seltoVisitor) const {                                      \
    return seltoVisitor(__VA_ARGS__);                                                  \
  }                                                                                    \
  template <class Self = Type>                                                         \
  size_t hash(size_t seed = 0) const {                                                 \
    return ::Selto::hashFields<Self>(seed, *this);                                     \
  }                                                                                    \
  template <class Self = Type>                                                         \
  ::Selto::String toText() const {                                                     \
    return ::Selto::toText<Self>(*this);                                               \
  }                                                                                    \
  template <class Self = Type>                                                         \
  static Self fromText(std::string_view seltoText) {                                   \
    return ::Selto::fromText<Self>(seltoText);                                         \
  }                                                                                    \
  template <std::same_as<Type> Self>                                                   \
  friend std::ostream& operator<<(std::ostream& seltoStream, const Self& seltoValue) { \
    return seltoStream << ::Selto::describe(seltoValue);                               \
  }                                                                                    \
  bool operator==(const Type&) const = default;                                        \
  auto operator<=>(const Type&) const = default

namespace Selto {

constexpr size_t mixHash(size_t seed, uint64_t bits) {
  const uint64_t product = (seed ^ bits) * 0x9e3779b97f4a7c15 + 1;
  return product ^ (product >> 32);
}

/// Mixes one value into `seed`. No hash depends on an address.
template <class T>
size_t hashOf(size_t seed, const T& value) {
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return mixHash(seed, static_cast<uint64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return mixHash(seed, value == 0 ? 0 : std::bit_cast<uint64_t>(double{value}));
  } else if constexpr (isOptional<T>) {
    return value ? hashOf(seed + 1, *value) : mixHash(seed, 0);
  } else if constexpr (requires { value.hash(); }) {
    return mixHash(seed, value.hash());
  } else {
    for (const auto& element : value) seed = hashOf(seed, element);
    return seed;
  }
}

template <class... Values>
size_t hashAll(size_t seed, const Values&... values) {
  ((seed = hashOf(seed, values)), ...);
  return seed;
}

template <Record T>
size_t hashFields(size_t seed, const T& record) {
  return record.withFields([seed](const auto&... fields) { return hashAll(seed, fields...); });
}

/// The hasher for standard containers. Being noexcept, it also keeps them from storing each entry's hash.
struct Hash {
  template <class T>
  size_t operator()(const T& value) const noexcept {
    return hashOf(0, value);
  }
};

/// A value or an entity that has a printed form.
template <class T>
concept Describable = Record<T> || requires(const T& value) {
  { value.strDesc() } -> std::same_as<String>;
} || requires(const T& value) {
  { value.stringValue() } -> std::same_as<String>;
};

template <Describable T>
String describe(const T& value) {
  if constexpr (requires { value.strDesc(); }) {
    return value.strDesc();
  } else if constexpr (requires { value.stringValue(); }) {
    return value.stringValue();
  } else {
    return toText(value);
  }
}

}  // namespace Selto

template <Selto::Describable T>
struct fmt::formatter<T> : fmt::formatter<Selto::String> {
  auto format(const T& value, fmt::format_context& context) const {
    return fmt::formatter<Selto::String>::format(Selto::describe(value), context);
  }
};

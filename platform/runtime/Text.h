#pragma once

#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/runtime/Enum.h"
#include "platform/runtime/Node.h"
#include "platform/runtime/String.h"

// The text form of values, which reads back what it writes:
//
//   {policy: {name: "web", vrf: ""}, option: matchMacAccessGroup, ports: [80, 443], behavior: null}
//
// A pointer is written as its node's serial number, and only a null one can be read.

namespace Selto {

/// A type declared with SELTO_FIELDS.
template <class T>
concept Record = requires {
  T::fieldNames;
};

/// A type with a spelling of its own, such as an address.
template <class T>
concept Spelled = requires(const T& value) {
  value.stringValue();
  { T::parse(std::string_view()) } -> std::same_as<std::optional<T>>;
};

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

/// The number that all of `text` spells, if it fits.
template <class Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

/// Takes a text apart, passing over blanks. What does not fit raises std::range_error.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : rest_(text) {}

  bool atEnd();
  bool accept(char punctuation);
  void expect(char punctuation);
  bool acceptWord(std::string_view expected);
  void expectWord(std::string_view expected);
  /// A name or a number.
  std::string_view word();
  std::string quoted();

  template <class T>
  T require(std::optional<T> parsed) const {
    if (!parsed) fail("a valid value");
    return *std::move(parsed);
  }
  [[noreturn]] void fail(std::string_view expected) const;

 private:
  std::string_view rest_;
};

void writeQuoted(std::string& out, std::string_view text);
/// Takes the first name off a list "a, b, c".
std::string_view takeFieldName(std::string_view& names);
[[noreturn]] void raiseUnreadableField(std::string_view type, std::string_view field, const std::exception& cause);

template <class T>
void writeText(std::string& out, const T& value) {
  if constexpr (std::is_arithmetic_v<T> || NamedEnum<T>) {
    out += fmt::format("{}", value);
  } else if constexpr (std::derived_from<T, String>) {
    writeQuoted(out, value);
  } else if constexpr (Spelled<T>) {
    writeQuoted(out, value.stringValue());
  } else if constexpr (isPtr<T>) {
    out += value ? fmt::format("@{}", value.serial()) : "null";
  } else if constexpr (isOptional<T>) {
    value ? writeText(out, *value) : void(out += "null");
  } else if constexpr (Record<T>) {
    std::string_view names = T::fieldNames;
    [[maybe_unused]] const auto writeField = [&](const auto& field) {
      out.append(takeFieldName(names)).append(": ");
      writeText(out, field);
      if (!names.empty()) out += ", ";
    };
    out += '{';
    value.withFields([&](const auto&... fields) { (writeField(fields), ...); });
    out += '}';
  } else {
    out += '[';
    for (const char* separator = ""; const auto& element : value) {
      out += std::exchange(separator, ", ");
      writeText(out, element);
    }
    out += ']';
  }
}

template <class T>
void readText(TextReader& in, T& value);

template <Record T>
void readFields(TextReader& in, T& record) {
  std::string_view names = T::fieldNames;
  [[maybe_unused]] const auto readField = [&](auto& field) {
    const std::string_view name = takeFieldName(names);
    try {
      in.expectWord(name);
      in.expect(':');
      readText(in, field);
      if (!names.empty()) in.accept(',');
    } catch (const std::exception& cause) {
      raiseUnreadableField(T::typeName, name, cause);
    }
  };
  in.expect('{');
  record.withFields([&](auto&... fields) { (readField(fields), ...); });
  in.expect('}');
}

template <class T>
void readText(TextReader& in, T& value) {
  if constexpr (std::same_as<T, bool>) {
    value = in.acceptWord("true");
    if (!value) in.expectWord("false");
  } else if constexpr (std::is_arithmetic_v<T>) {
    value = in.require(parseNumber<T>(in.word()));
  } else if constexpr (NamedEnum<T>) {
    value = static_cast<T>(in.require(enumNames(value).number(in.word())));
  } else if constexpr (std::derived_from<T, String>) {
    value = in.quoted();
  } else if constexpr (Spelled<T>) {
    value = in.require(T::parse(in.quoted()));
  } else if constexpr (isPtr<T>) {
    in.expectWord("null");
    value = nullptr;
  } else if constexpr (isOptional<T>) {
    in.acceptWord("null") ? value.reset() : readText(in, value.emplace());
  } else if constexpr (Record<T>) {
    readFields(in, value);
  } else {
    value.clear();
    for (in.expect('['); !in.accept(']'); in.accept(',')) {
      typename T::value_type element{};
      readText(in, element);
      value.insert(value.end(), std::move(element));
    }
  }
}

template <class T>
String toText(const T& value) {
  std::string out;
  writeText(out, value);
  return out;
}

/// Raises std::range_error, naming the field that could not be read.
template <class T>
T fromText(std::string_view text) {
  TextReader in(text);
  T value{};
  readText(in, value);
  if (!in.atEnd()) in.fail("the end");
  return value;
}

}  // namespace Selto

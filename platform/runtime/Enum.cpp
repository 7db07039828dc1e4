/*
 * Turns the source text of an enumerator list into a table of numbers and names, which lookups in
 * both directions scan in declaration order.
 */
#include "platform/runtime/Enum.h"

#include "platform/runtime/Assert.h"
#include "platform/runtime/Text.h"

namespace Selto {

const EnumNames* EnumNames::declare(std::string_view enumerators) {
  auto* declared = new EnumNames;
  uint8_t next = 0;
  for (TextReader reader(enumerators); !reader.atEnd(); reader.accept(',')) {
    const std::string_view name = reader.word();
    if (reader.accept('=')) {
      const auto number = parseNumber<uint8_t>(reader.word());
      VEK_ASSERT_MSG(number, "the value of enumerator {} is not a decimal number", name);
      next = *number;
    }
    // A name without a value gets its predecessor's plus one: "unknown = 0, installed = 2,
    // partlyInstalled" gives 0, 2 and 3.
    declared->names_.emplace_back(next++, name);
  }
  return declared;
}

String EnumNames::name(uint8_t number) const {
  for (const auto& [candidate, name] : names_) {
    if (candidate == number) return name;
  }
  return format("{}", number);
}

std::optional<uint8_t> EnumNames::number(std::string_view text) const {
  for (const auto& [number, name] : names_) {
    if (name == text) return number;
  }
  // Reads back what name() prints for an unnamed number.
  return parseNumber<uint8_t>(text);
}

}  // namespace Selto

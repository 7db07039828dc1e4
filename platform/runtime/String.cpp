#include "platform/runtime/String.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace Selto {

String::Shared* String::allocate(std::string_view head, std::string_view tail) {
  const size_t size = head.size() + tail.size();
  if (size == 0) return nullptr;
  if (size > std::numeric_limits<uint32_t>::max()) raiseStringTooLong();

  void* memory = ::operator new(sizeof(Shared) + size + 1);
  char* characters = static_cast<char*>(memory) + sizeof(Shared);
  *std::ranges::copy(tail, std::ranges::copy(head, characters).out).out = '\0';
  return new (memory) Shared{1, static_cast<uint32_t>(size), std::hash<std::string_view>()({characters, size})};
}

void String::deallocate(Shared* shared) { ::operator delete(shared); }

String operator+(const String& a, const String& b) {
  String joined;
  joined.shared_ = String::allocate(a, b);
  return joined;
}

std::ostream& operator<<(std::ostream& stream, const String& text) { return stream << text.view(); }

String formatToString(fmt::string_view format, fmt::format_args arguments) {
  fmt::memory_buffer buffer;
  fmt::vformat_to(fmt::appender(buffer), format, arguments);
  return std::string_view(buffer.data(), buffer.size());
}

void raiseStringTooLong() { throw std::length_error("Vek::String::bytes > maxLength() not allowed"); }

}  // namespace Selto

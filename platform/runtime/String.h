#pragma once

#include <fmt/format.h>

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace Selto {

class String;

/// Characters that are not yet a String: a literal, a std::string or a view.
template <class T>
concept PlainText =
    !std::derived_from<T, String> && !std::is_null_pointer_v<T> && std::convertible_to<const T&, std::string_view>;

/// An immutable string, one pointer wide. Copies share the characters and their hash, so copying, hashing and nearly
/// every test for equality take constant time. The order is that of the bytes.
class String {
 public:
  String() = default;
  template <PlainText T>
  String(const T& text) : shared_(allocate(text)) {}
  String(const String& other) : shared_(other.shared_) {
    if (shared_) ++shared_->references;
  }
  String(String&& other) noexcept : shared_(std::exchange(other.shared_, nullptr)) {}
  ~String() {
    if (shared_ && --shared_->references == 0) deallocate(shared_);
  }
  String& operator=(String other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }

  bool empty() const { return shared_ == nullptr; }
  size_t size() const { return shared_ ? shared_->size : 0; }
  const char* c_str() const { return shared_ ? reinterpret_cast<const char*>(shared_ + 1) : ""; }
  std::string_view view() const { return {c_str(), size()}; }
  operator std::string_view() const { return view(); }
  bool startsWith(std::string_view prefix) const { return view().starts_with(prefix); }
  size_t hash() const { return shared_ ? shared_->hash : 0; }

  friend bool operator==(const String& a, const String& b) {
    return a.shared_ == b.shared_ || (a.hash() == b.hash() && a.view() == b.view());
  }
  template <PlainText T>
  friend bool operator==(const String& a, const T& b) {
    return a.view() == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const String& a, const String& b) {
    return a.shared_ == b.shared_ ? std::strong_ordering::equal : a.view() <=> b.view();
  }
  friend String operator+(const String& a, const String& b);
  friend std::ostream& operator<<(std::ostream& stream, const String& text);

 private:
  /// The characters and a terminating zero follow this header.
  struct Shared {
    uint32_t references;
    uint32_t size;
    size_t hash;
  };

  static Shared* allocate(std::string_view head, std::string_view tail = {});
  static void deallocate(Shared* shared);

  Shared* shared_ = nullptr;
};

String formatToString(fmt::string_view format, fmt::format_args arguments);

/// fmt::format, straight into a String.
template <class... Args>
String format(fmt::format_string<Args...> format, Args&&... arguments) {
  return formatToString(format, fmt::make_format_args(arguments...));
}

[[noreturn]] void raiseStringTooLong();

/// A String of at most `maximum` bytes. A longer one raises std::length_error.
template <size_t maximum>
class BoundedString : public String {
 public:
  BoundedString() = default;
  BoundedString(String text) : String(std::move(text)) {
    if (size() > maximum) raiseStringTooLong();
  }
  template <PlainText T>
  BoundedString(const T& text) : BoundedString(String(text)) {}

  static constexpr size_t maxLength() { return maximum; }
};

}  // namespace Selto

template <std::derived_from<Selto::String> T>
struct fmt::formatter<T> : fmt::formatter<fmt::string_view> {
  auto format(const T& text, fmt::format_context& context) const {
    return fmt::formatter<fmt::string_view>::format({text.c_str(), text.size()}, context);
  }
};

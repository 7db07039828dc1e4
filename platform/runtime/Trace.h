#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

/// Names, at the top of a source file, the facility that its VEK_TRACE lines go to.
#define VEK_TRACE_FACILITY(facility) using VekDefaultFacility = ::Vek::Facility<facility>

/// VEK_TRACE(5, "no policies use {}", alias). The arguments are evaluated only if the level, 0 to 9, is on.
#define VEK_TRACE(level, ...) VEK_TRACE_TO(VekDefaultFacility::handle(), level, __VA_ARGS__)

#define VEK_TRACE_TO(handle, level, ...)                                                       \
  do {                                                                                         \
    if (const ::Vek::TraceHandle& vekHandle = (handle); vekHandle.enabled(level)) [[unlikely]] \
      vekHandle.write({__FILE__, __LINE__, __func__}, level, __VA_ARGS__);                     \
  } while (false)

namespace Vek {

struct SourcePlace {
  const char* file{};
  int line{};
  const char* function{};
};

struct TraceLine {
  std::string_view facility{};
  int level{};
  SourcePlace place{};
  std::string_view text{};
};

/// A trace facility. All its levels are off until they are switched on by name:
///
///   Vek::TraceHandle::named("Varediz").levelMaskIs(Vek::TraceHandle::allLevels);
class TraceHandle {
 public:
  static constexpr uint16_t allLevels = 0x3ff;

  /// The one handle of that name. It lives as long as the process.
  static TraceHandle& named(std::string_view facility);

  explicit TraceHandle(std::string facility) : facility_(std::move(facility)) {}

  /// Bit n stands for level n.
  uint16_t levelMask() const { return levelMask_; }
  void levelMaskIs(uint16_t mask) { levelMask_ = mask; }
  bool enabled(int level) const { return levelMask_ >> level & 1; }

  template <class... Args>
  void write(SourcePlace place, int level, fmt::format_string<Args...> format, Args&&... arguments) const {
    vwrite(place, level, format, fmt::make_format_args(arguments...));
  }

 private:
  void vwrite(SourcePlace place, int level, fmt::string_view format, fmt::format_args arguments) const;

  const std::string facility_;
  uint16_t levelMask_ = 0;
};

/// A string literal as a template argument.
template <size_t size>
struct FacilityName {
  constexpr FacilityName(const char (&name)[size]) { std::copy_n(name, size, text); }
  char text[size];
};

/// A facility as a type, so that source files which are compiled together may each declare the same one.
template <FacilityName name>
struct Facility {
  static TraceHandle& handle() {
    static TraceHandle& named = TraceHandle::named(name.text);
    return named;
  }
};

/// Where trace lines go. Without a sink they go to standard error.
void traceSinkIs(std::function<void(const TraceLine&)> sink);

}  // namespace Vek

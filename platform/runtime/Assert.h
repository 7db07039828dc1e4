#pragma once

#include <fmt/format.h>

#include <string_view>

// Assertions guard invariants and the preconditions of calling code. They are fatal in every build.

#define VEK_ASSERT(condition) VEK_ASSERT_AS(condition, #condition)

/// With a message, which is formatted only on failure: VEK_ASSERT_MSG(sm, "no machine for {}", key).
#define VEK_ASSERT_MSG(condition, ...) VEK_ASSERT_AS(condition, #condition, __VA_ARGS__)

/// With `text` reported in place of the condition's source, and optionally a message.
#define VEK_ASSERT_AS(condition, text, ...)                                                    \
  do {                                                                                         \
    if (!(condition)) [[unlikely]]                                                             \
      ::Vek::failAssertion(__FILE__, __LINE__, text __VA_OPT__(, ::fmt::format(__VA_ARGS__))); \
  } while (false)

/// For a place that must not be reached.
#define VEK_FAIL(...) ::Vek::failAssertion(__FILE__, __LINE__, "false", ::fmt::format(__VA_ARGS__))

namespace Vek {

[[noreturn]] void failAssertion(const char* file, int line, std::string_view text, std::string_view message = {});

}  // namespace Vek

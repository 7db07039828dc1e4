#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string_view>

#include "platform/runtime/Time.h"

namespace Vek {

/// A message for operators. Each "%s" of its format takes one argument.
struct LogDescriptor {
  const char* name{};
  const char* format{};
  const char* explanation{};
  const char* recommendedAction{};
  uint32_t severity;  // as in syslog
  uint32_t reserved = 0;
};

/// Logs one message, and holds back its repetitions.
class LogHandle {
 public:
  /// After `burst` free repetitions the message is held back for `holdTime`, which grows by the factor `backoff` each
  /// time that it is let through. Bit n of `argumentMask` makes messages that differ in argument n count separately.
  LogHandle(const LogDescriptor* descriptor, Selto::Duration holdTime, double backoff, unsigned burst,
            unsigned argumentMask)
      : descriptor_(descriptor), holdTime_(holdTime), backoff_(backoff), burst_(burst), argumentMask_(argumentMask) {}

  const LogDescriptor& descriptor() const { return *descriptor_; }
  void log(std::initializer_list<std::string_view> arguments);

 private:
  struct History {
    unsigned count = 0;
    Selto::Time heldUntil = 0;
  };

  bool admit(std::initializer_list<std::string_view> arguments);

  const LogDescriptor* const descriptor_;
  const Selto::Duration holdTime_;
  const double backoff_;
  const unsigned burst_;
  const unsigned argumentMask_;
  std::map<size_t, History> history_;
};

template <class... Texts>
void log(LogHandle& handle, const Texts&... arguments) {
  handle.log({std::string_view(arguments)...});
}

/// Where messages go. Without a sink they go to syslog.
void logSinkIs(std::function<void(const LogDescriptor&, std::string_view text)> sink);

}  // namespace Vek

/*
 * Renders operator messages and hands them to the installed sink, or to syslog without one. Each
 * handle first consults its own history, so a held-back message is never formatted.
 */
#include "platform/runtime/Log.h"

#include <syslog.h>

#include <cmath>
#include <string>

#include "platform/runtime/Value.h"

namespace Vek {
namespace {

auto& logSink() {
  static std::function<void(const LogDescriptor&, std::string_view)> sink;
  return sink;
}

std::string fillIn(std::string_view format, std::initializer_list<std::string_view> arguments) {
  constexpr std::string_view placeholder = "%s";
  std::string text;
  for (const std::string_view argument : arguments) {
    const size_t position = format.find(placeholder);
    // Surplus arguments are dropped, and a surplus "%s" stays in the text.
    if (position == std::string_view::npos) break;
    text.append(format.substr(0, position)).append(argument);
    format.remove_prefix(position + placeholder.size());
  }
  return text.append(format);
}

}  // namespace

void LogHandle::log(std::initializer_list<std::string_view> arguments) {
  if (!admit(arguments)) return;
  const std::string text = fillIn(descriptor_->format, arguments);
  if (logSink()) return logSink()(*descriptor_, text);
  ::syslog(static_cast<int>(descriptor_->severity), "%s: %s", descriptor_->name, text.c_str());
}

bool LogHandle::admit(std::initializer_list<std::string_view> arguments) {
  size_t identity = 0;
  for (unsigned mask = argumentMask_; const std::string_view argument : arguments) {
    // With mask 2 only argument 1 selects the history; with mask 0 all messages share one.
    if (mask & 1) identity = Selto::mixHash(identity, std::hash<std::string_view>()(argument));
    mask >>= 1;
  }

  History& history = history_[identity];
  const Selto::Time now = System::currentTime();
  if (now < history.heldUntil) return false;
  // With burst 3, hold time 10 and backoff 2, three messages pass freely, the fourth passes and
  // starts a hold of 10, and the next one admitted starts a hold of 20.
  if (history.count >= burst_) history.heldUntil = now + holdTime_ * std::pow(backoff_, history.count - burst_);
  ++history.count;
  return true;
}

void logSinkIs(std::function<void(const LogDescriptor&, std::string_view)> sink) { logSink() = std::move(sink); }

}  // namespace Vek

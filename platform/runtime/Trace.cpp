/*
 * Keeps one handle for each facility name and sends formatted lines to the sink, or to standard
 * error if none is set.
 */
#include "platform/runtime/Trace.h"

#include <cstdio>
#include <map>

namespace Vek {
namespace {

struct Tracing {
  std::map<std::string, TraceHandle> facilities;
  std::function<void(const TraceLine&)> sink;
};

// Never destroyed, since static destructors may trace.
Tracing& tracing() {
  static auto& instance = *new Tracing;
  return instance;
}

}  // namespace

TraceHandle& TraceHandle::named(std::string_view facility) {
  const std::string name(facility);
  // An existing handle is returned with its level mask untouched. Map entries do not move, so
  // callers may keep the reference.
  return tracing().facilities.try_emplace(name, name).first->second;
}

void TraceHandle::vwrite(SourcePlace place, int level, fmt::string_view format, fmt::format_args arguments) const {
  const std::string text = fmt::vformat(format, arguments);
  // The line only views the local text, so a sink must copy what it keeps.
  if (tracing().sink) return tracing().sink({facility_, level, place, text});
  const std::string line =
      fmt::format("{}:{} {} [{}/{}] {}\n", place.file, place.line, place.function, facility_, level, text);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void traceSinkIs(std::function<void(const TraceLine&)> sink) { tracing().sink = std::move(sink); }

}  // namespace Vek

/*
 * Scoped helpers set up a resource or sink in their constructor and undo it in their destructor.
 * The trace and log sinks are process-wide, so a new capture takes over from the one before.
 */
#include "tests/support/Diagnostics.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/runtime/Assert.h"
#include "platform/runtime/Log.h"

namespace Testing {

ScratchFolder::ScratchFolder() : path_(SCRATCH_FOLDER "/XXXXXX") {
  // mkdtemp creates just the last path component, so the parent must exist first. It writes the
  // chosen name over the X's in path_.
  std::filesystem::create_directories(SCRATCH_FOLDER);
  VEK_ASSERT(::mkdtemp(path_.data()));
}

ScratchFolder::~ScratchFolder() { std::filesystem::remove_all(path_); }

TraceCapture::TraceCapture(std::string_view facility)
    : handle_(Vek::TraceHandle::named(facility)), formerMask_(handle_.levelMask()) {
  handle_.levelMaskIs(Vek::TraceHandle::allLevels);
  Vek::traceSinkIs([this](const Vek::TraceLine& line) { lines.emplace_back(line.text); });
}

TraceCapture::~TraceCapture() {
  handle_.levelMaskIs(formerMask_);
  Vek::traceSinkIs(nullptr);
}

LogCapture::LogCapture() {
  Vek::logSinkIs([this](const Vek::LogDescriptor& descriptor, std::string_view text) {
    messages.push_back(fmt::format("{}: {}", descriptor.name, text));
  });
}

LogCapture::~LogCapture() { discardLogs(); }

// Ending a log capture installs this sink, so that later messages don't reach the destroyed
// object.
void discardLogs() {
  Vek::logSinkIs([](const Vek::LogDescriptor&, std::string_view) {});
}

void traceFacilitiesNamedInEnvironment() {
  const char* names = std::getenv("TRACE");
  std::istringstream facilities(names ? names : "");
  for (std::string name; facilities >> name;) Vek::TraceHandle::named(name).levelMaskIs(Vek::TraceHandle::allLevels);
}

}  // namespace Testing

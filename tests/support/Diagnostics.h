#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Trace.h"

namespace Testing {

/// A new, empty folder under the build folder, removed with this object.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ~ScratchFolder();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// Switches a facility on, and collects the texts that are traced while it lives.
class TraceCapture {
 public:
  explicit TraceCapture(std::string_view facility);
  TraceCapture(const TraceCapture&) = delete;
  ~TraceCapture();

  std::vector<std::string> lines;

 private:
  Vek::TraceHandle& handle_;
  const uint16_t formerMask_;
};

/// Collects the messages that are logged while it lives, each as "NAME: text".
class LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  ~LogCapture();

  std::vector<std::string> messages;
};

void discardLogs();

/// For debugging a test: TRACE="Varediz PolicyProgrammer" prints those facilities to standard error.
void traceFacilitiesNamedInEnvironment();

}  // namespace Testing

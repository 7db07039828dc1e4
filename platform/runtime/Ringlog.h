#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// RINGLOG(handle, 0, "COMMIT returned error={}", error). The arguments are evaluated only while the file is open.
#define RINGLOG(handle, level, ...)                            \
  do {                                                         \
    if ((handle).isOpen()) (handle).write(level, __VA_ARGS__); \
  } while (false)

/// The same, and when the enclosing block ends, the record is given the time that the block took.
#define RINGLOG_BLOCK(handle, level, ...)                            \
  const ::Ringlog::BlockTimer RINGLOG_JOIN_(ringlogBlock, __LINE__)( \
      (handle), (handle).isOpen() ? (handle).write(level, __VA_ARGS__) : ::Ringlog::Record())

#define RINGLOG_JOIN_(a, b) RINGLOG_PASTE_(a, b)
#define RINGLOG_PASTE_(a, b) a##b

namespace Ringlog {

inline constexpr size_t levelCount = 10;
/// How many records each level keeps.
using LevelSizes = std::array<uint32_t, levelCount>;

/// Where trace files are opened from now on. The default is "/var/log".
void traceFolderIs(std::string folder);

/// A record that has been written, for as long as its ring has not come round.
struct Record {
  char* line = nullptr;
  uint64_t nanoseconds = 0;
  size_t level = 0;
  uint64_t number = 0;
};

/// A flight recorder: a file of fixed size with one ring of text lines for each level.
///
/// The file is mapped into memory, so a record costs no system call and survives a crash of the process. A line holds
/// the time in nanoseconds on the monotonic clock, the level, a block's duration in nanoseconds and the text, which is
/// cut to fit. `sort FILE` puts the lines in the order of events.
class TraceHandle {
 public:
  static constexpr size_t lineSize = 256;

  constexpr TraceHandle() = default;
  TraceHandle(const TraceHandle&) = delete;
  ~TraceHandle() { close(); }

  /// Opens `fileName` in the trace folder and empties it. A "/" in the name becomes "_", and a symbolic link is
  /// refused. On failure it says why on standard error, and the handle stays closed.
  bool open(std::string_view fileName, const LevelSizes& sizes);
  void close();
  bool isOpen() const { return file_ != nullptr; }

  /// Requires isOpen().
  template <class... Args>
  Record write(size_t level, fmt::format_string<Args...> format, Args&&... arguments) {
    return vwrite(level, format, fmt::make_format_args(arguments...));
  }
  void noteDuration(const Record& record);

 private:
  struct Ring {
    char* lines = nullptr;
    uint32_t size = 0;
    uint32_t next = 0;
    uint64_t written = 0;
  };

  Record vwrite(size_t level, fmt::string_view format, fmt::format_args arguments);

  char* file_ = nullptr;
  size_t fileSize_ = 0;
  uint64_t openedAt_ = 0;
  std::array<Ring, levelCount> rings_{};
};

class BlockTimer {
 public:
  BlockTimer(TraceHandle& handle, const Record& record) : handle_(handle), record_(record) {}
  BlockTimer(const BlockTimer&) = delete;
  ~BlockTimer() {
    if (record_.line) handle_.noteDuration(record_);
  }

 private:
  TraceHandle& handle_;
  const Record record_;
};

}  // namespace Ringlog

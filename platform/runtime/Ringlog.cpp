/*
 * Keeps each trace in a memory-mapped file, divided into one ring of 256-byte lines for each
 * level. Opening blanks the lines and shares them out among the rings; writing fills the next line
 * of its level's ring, overwriting the oldest once the ring is full. The returned record lets a
 * block add its duration later, provided that the line still holds that record.
 */
#include "platform/runtime/Ringlog.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <utility>

#include "platform/runtime/Assert.h"

namespace Ringlog {
namespace {

// The columns of a line.
constexpr size_t timeWidth = 19;
constexpr size_t levelColumn = timeWidth + 1;
constexpr size_t durationColumn = levelColumn + 2;
constexpr size_t durationWidth = 12;
constexpr size_t textColumn = durationColumn + durationWidth + 1;
// The text starts at column 22 + 12 + 1 = 35, which leaves 256 - 35 - 1 = 220 bytes before the
// newline.
constexpr size_t textWidth = TraceHandle::lineSize - textColumn - 1;

std::string& traceFolder() {
  static std::string folder = "/var/log";
  return folder;
}

uint64_t nanosecondsNow() {
  return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The columns left of the digits stay as they are, so they must be blank beforehand.
void writeRightAligned(char* column, size_t width, uint64_t number) {
  const fmt::format_int digits(number);
  const size_t size = std::min(digits.size(), width);
  std::memcpy(column + width - size, digits.data(), size);
}

/// Null, with errno set, on failure. The space is reserved now, so that a full disk cannot fault a later write.
char* mapFile(const std::string& path, size_t size) {
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (file < 0) return nullptr;
  void* mapping = MAP_FAILED;
  // posix_fallocate returns its error instead of setting errno, hence the assignment.
  if (::ftruncate(file, size) == 0 && (errno = ::posix_fallocate(file, 0, size)) == 0) {
    mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
  }
  // Closing may change errno, which open() prints.
  const int error = errno;
  ::close(file);
  errno = error;
  return mapping == MAP_FAILED ? nullptr : static_cast<char*>(mapping);
}

}  // namespace

void traceFolderIs(std::string folder) { traceFolder() = std::move(folder); }

bool TraceHandle::open(std::string_view fileName, const LevelSizes& sizes) {
  close();
  std::string name(fileName);
  std::ranges::replace_if(
      name, [](char character) { return character == '/' || character == '\0'; }, '_');
  const std::string path = traceFolder() + "/" + name;

  fileSize_ = std::accumulate(sizes.begin(), sizes.end(), size_t{0}) * lineSize;
  file_ = mapFile(path, fileSize_);
  if (!file_) {
    std::fprintf(stderr, "Cannot open the trace file %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }

  std::memset(file_, ' ', fileSize_);
  for (size_t end = lineSize; end <= fileSize_; end += lineSize) file_[end - 1] = '\n';
  char* lines = file_;
  for (size_t level = 0; level < levelCount; ++level) {
    rings_[level] = {.lines = lines, .size = sizes[level]};
    lines += sizes[level] * lineSize;
  }
  openedAt_ = nanosecondsNow();
  return true;
}

// Clearing file_ makes a second close do nothing, and stops noteDuration from touching lines that
// are no longer mapped.
void TraceHandle::close() {
  if (file_) ::munmap(std::exchange(file_, nullptr), fileSize_);
}

Record TraceHandle::vwrite(size_t level, fmt::string_view format, fmt::format_args arguments) {
  VEK_ASSERT(level < levelCount);
  Ring& ring = rings_[level];
  // A level of size 0 drops its records; the empty record makes BlockTimer skip the duration.
  if (ring.size == 0) return {};
  const Record record{ring.lines + ring.next * lineSize, nanosecondsNow(), level, ring.written++};
  if (++ring.next == ring.size) ring.next = 0;

  fmt::memory_buffer text;
  fmt::vformat_to(fmt::appender(text), format, arguments);
  const size_t size = std::min(text.size(), textWidth);
  // A configured name must not be able to forge a line.
  for (char* at = text.data(); (at = static_cast<char*>(std::memchr(at, '\n', text.data() + size - at)));) *at = ' ';

  // The newline at the line's end is left alone.
  std::memset(record.line, ' ', lineSize - 1);
  writeRightAligned(record.line, timeWidth, record.nanoseconds);
  record.line[levelColumn] = static_cast<char>('0' + level);
  std::memcpy(record.line + textColumn, text.data(), size);
  return record;
}

void TraceHandle::noteDuration(const Record& record) {
  const Ring& ring = rings_[record.level];
  // The ring must not have come round: with size 4, record 0 is still there when written is 4, and
  // overwritten when it is 5. Records from before the latest open are refused too.
  if (!isOpen() || record.nanoseconds < openedAt_ || ring.written - record.number > ring.size) return;
  writeRightAligned(record.line + durationColumn, durationWidth, nanosecondsNow() - record.nanoseconds);
}

}  // namespace Ringlog

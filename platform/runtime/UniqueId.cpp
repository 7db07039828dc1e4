/*
 * Counts up from the start time in seconds, placed in the upper 32 bits.
 */
#include "platform/runtime/UniqueId.h"

#include <ctime>

namespace Kesh {

UniqueId generateUniqueId() {
  static uint64_t last = static_cast<uint64_t>(std::time(nullptr)) << 32;
  ++last;
  return {static_cast<uint32_t>(last >> 32), static_cast<uint32_t>(last)};
}

}  // namespace Kesh

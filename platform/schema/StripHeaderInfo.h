#pragma once

#include <cstdint>

#include "platform/runtime/Value.h"

namespace PolicyMap {

/// Which headers to take off a tapped packet. Only a platform knows the meaning of the bits; 0 strips nothing.
struct StripHeaderInfo {
  uint32_t headers = 0;

  SELTO_FIELDS(StripHeaderInfo, headers);
};

}  // namespace PolicyMap

#pragma once

#include <cstdint>

#include "platform/runtime/Value.h"

namespace Bridging {

using VlanId = uint16_t;

/// The tags that tell a tool where a tapped packet came from. 0 means no tag.
struct IdentityTuple {
  VlanId outerVid = 0;
  VlanId innerVid = 0;

  SELTO_FIELDS(IdentityTuple, outerVid, innerVid);
};

}  // namespace Bridging

/*
 * Bounds VRF names and shares one default that is never destroyed.
 */
#pragma once

#include "platform/runtime/String.h"

namespace L3 {

using VrfName = Selto::BoundedString<100>;

/// "default"
inline const VrfName& defaultVrf() {
  static const auto& name = *new VrfName("default");
  return name;
}

}  // namespace L3

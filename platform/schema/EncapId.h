#pragma once

#include <cstdint>

namespace PolicyVpn {

/// Names the encapsulation that a rule's packets get on their way into a tunnel.
using EncapId = uint32_t;
inline constexpr EncapId noEncapId = 0xffffffff;

}  // namespace PolicyVpn

/*
 * Holds an optional VNI in 32 bits; real ones need 24.
 */
#pragma once

#include <cstdint>

namespace Vxlan {

using VniExtOrNone = uint32_t;
inline constexpr VniExtOrNone vniNone = 0xffffffff;

}  // namespace Vxlan

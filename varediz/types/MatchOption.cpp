/*
 * Turns a map type into its display text; a value outside the three cases falls through to
 * `VEK_FAIL`.
 */
#include "varediz/types/MatchOption.h"

#include "platform/runtime/Assert.h"

namespace PolicyMap {

Selto::String getMapTypeDesc(MapType type) {
  switch (type) {
    case MapType::qos:
      return "QOS";
    case MapType::pbr:
      return "PBR";
    case MapType::tapAgg:
      return "TapAgg";
  }
  VEK_FAIL("Unknown type {}", type);
}

}  // namespace PolicyMap

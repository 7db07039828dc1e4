#pragma once

#include <cstdint>

#include "platform/runtime/Value.h"

namespace PolicyMap {

/// The units of a group policer. Only the platform knows what they stand for. The rate units are not numbered as
/// Qos::RateUnit is.
SELTO_ENUM(PolicerRateUnit, unit0, unit1, unit2, unit3, unit4);
SELTO_ENUM(PolicerBurstUnit, unit0, unit1, unit2, unit3);

/// The parameters of a policer that several classes share.
struct GroupPolicer {
  Selto::String name{};
  uint64_t rate = 0;
  PolicerRateUnit rateUnit = PolicerRateUnit::unit1;
  uint64_t burst = 0;
  PolicerBurstUnit burstUnit = PolicerBurstUnit::unit0;

  SELTO_FIELDS(GroupPolicer, name, rate, rateUnit, burst, burstUnit);
};

}  // namespace PolicyMap

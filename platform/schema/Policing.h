#pragma once

#include <cstdint>
#include <optional>

#include "platform/runtime/Entity.h"

// Named policers, and the profiles from which they take their parameters.

namespace Qos {

/// Only the platform knows what the units stand for.
SELTO_ENUM(RateUnit, unit0, unit1, unit2, unit3, invalid);
SELTO_ENUM(BurstUnit, unit0, unit1, unit2, unit3);

class PolicerConfig : public Selto::Node {
 public:
  SELTO_VALUE(rate, 258, uint64_t);
  SELTO_VALUE(burst, 260, uint64_t);
  SELTO_VALUE(rateUnit, 265, RateUnit);
  SELTO_VALUE(burstUnit, 267, BurstUnit);
};

}  // namespace Qos

namespace InterfacePolicing {

using PolicerName = Selto::BoundedString<64>;

class PolicerProfile : public Selto::Node {
 public:
  explicit PolicerProfile(PolicerName name) : name_(std::move(name)) {}

  SELTO_FIXED(name, PolicerName);
  /// May be null.
  SELTO_VALUE(profileConfig, 259, Selto::Ptr<Qos::PolicerConfig>);
};

class PolicerInstance : public Selto::Node {
 public:
  explicit PolicerInstance(PolicerName name) : name_(std::move(name)) {}

  SELTO_FIXED(name, PolicerName);
  SELTO_VALUE(profile, 259, std::optional<PolicerName>);
};

}  // namespace InterfacePolicing

namespace Qos {

class PolicingConfig : public Selto::Node {
 public:
  SELTO_OWNED_MAP(profile, 258, InterfacePolicing::PolicerName, InterfacePolicing::PolicerProfile);
  SELTO_OWNED_MAP(policerInstance, 259, InterfacePolicing::PolicerName, InterfacePolicing::PolicerInstance);
};

}  // namespace Qos

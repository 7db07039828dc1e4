#pragma once

#include <cstdint>

#include "platform/net/IntfId.h"
#include "platform/runtime/Value.h"

namespace Krelt::Fib {

SELTO_ENUM(AdjType, hierarchicalIntf = 1, intfNexthop = 30);

/// Identifies a forwarding equivalence class: its type in the top byte, and a number below. The default is none.
struct FecId {
  uint64_t value = 0;

  static FecId fecIdForAdjType(AdjType type, uint64_t number) {
    return {uint64_t{Selto::numberOf(type)} << 56 | number};
  }
  static FecId hierarchicalIntfIdToFecId(Ovnet::IntfId intf) {
    return fecIdForAdjType(AdjType::hierarchicalIntf, intf.id());
  }

  explicit operator bool() const { return value != 0; }
  Selto::String stringValue() const { return Selto::format("{}", value); }

  SELTO_FIELDS(FecId, value);
};

}  // namespace Krelt::Fib

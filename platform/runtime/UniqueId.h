#pragma once

#include <cstdint>

#include "platform/runtime/Value.h"

namespace Kesh {

/// Identifies a request, a rule or a version. The default is null; generateUniqueId gives a fresh one.
struct UniqueId {
  uint32_t firstWord = 0;
  uint32_t secondWord = 0;

  SELTO_FIELDS(UniqueId, firstWord, secondWord);

  explicit operator bool() const { return firstWord != 0 || secondWord != 0; }
  /// Of the second word alone, which is the same in every run.
  size_t hash() const { return secondWord; }
  Selto::String strDesc() const { return Selto::format("{:08x}-{:08x}", firstWord, secondWord); }
};

/// Never null, and greater than all before it. The first word tells this process from its earlier runs.
UniqueId generateUniqueId();

}  // namespace Kesh

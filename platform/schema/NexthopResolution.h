#pragma once

#include "platform/runtime/Entity.h"
#include "platform/schema/Nexthop.h"

// The tables through which the forwarding agent is asked to resolve nexthop addresses, and answers.

namespace Umo {

/// A set is resolved for as long as it is requested. All its users share the one request.
class NexthopConfig : public Selto::Node {
 public:
  SELTO_SET(nexthopRequest, Selto::unnumbered, NexthopSet);
};

/// The answer to one request.
class NexthopIndexAndL2AdjKey : public Selto::Node {
 public:
  explicit NexthopIndexAndL2AdjKey(NexthopSet key) : key_(std::move(key)) {}

  SELTO_FIXED(key, NexthopSet);
  /// Invalid while the set is unresolved.
  SELTO_VALUE(nexthopIndex, 259, NexthopIndex);
  SELTO_SET(viasActive, 263, NexthopVia);
};

class NexthopStatus : public Selto::Node {
 public:
  SELTO_OWNED_MAP(nexthopIndexAndL2AdjKey, 258, NexthopSet, NexthopIndexAndL2AdjKey);
};

}  // namespace Umo

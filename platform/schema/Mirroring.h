#pragma once

#include "platform/runtime/Entity.h"

namespace Mirroring {

class Session : public Selto::Node {
 public:
  explicit Session(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  /// By which the hardware knows it.
  SELTO_VALUE(sessionId, 275, uint32_t);
};

/// The sessions that the mirroring agent has set up in the hardware.
class Config : public Selto::Node {
 public:
  SELTO_OWNED_MAP(session, 258, Selto::String, Session);
};

}  // namespace Mirroring

#pragma once

#include "platform/net/Address.h"
#include "platform/schema/Bridging.h"
#include "platform/schema/StripHeaderInfo.h"

namespace PolicyMap {

/// How the packets to one destination of an action set are edited.
struct PacketEditingActions {
  Selto::String name{};
  Bridging::IdentityTuple idTag{};
  Ovnet::EthAddrTuple macAddress{};
  StripHeaderInfo stripHeaderInfo{};

  explicit operator bool() const { return *this != PacketEditingActions(); }

  SELTO_FIELDS(PacketEditingActions, name, idTag, macAddress, stripHeaderInfo);
};

}  // namespace PolicyMap

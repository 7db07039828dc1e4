#pragma once

#include "platform/net/IntfId.h"
#include "platform/runtime/Entity.h"
#include "platform/schema/Interface.h"

namespace Lag {

/// The port-channel membership of one physical interface.
class EthPhyIntfLagConfig : public Selto::Node {
 public:
  explicit EthPhyIntfLagConfig(Ovnet::IntfId intfId) : intfId_(intfId) {}

  SELTO_FIXED(intfId, Ovnet::IntfId);
  /// Null when the interface belongs to none.
  SELTO_VALUE(lag, 260, Selto::Ptr<const Interface::EthLagIntfConfig>);
};

namespace Input {

class Config : public Selto::Node {
 public:
  SELTO_OWNED_MAP(phyIntf, 258, Ovnet::IntfId, EthPhyIntfLagConfig);
};

}  // namespace Input
}  // namespace Lag

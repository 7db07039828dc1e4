#pragma once

#include "platform/net/IntfId.h"
#include "platform/runtime/Entity.h"

namespace Interface {

/// A port-channel.
class EthLagIntfConfig : public Selto::Node {
 public:
  explicit EthLagIntfConfig(Ovnet::IntfId intfId) : intfId_(intfId) {}

  SELTO_FIXED(intfId, Ovnet::IntfId);
};

/// The VLAN interfaces that one agent has created.
class VlanIntfConfigDir : public Selto::Node {
 public:
  SELTO_SET(intfConfig, Selto::unnumbered, Ovnet::IntfId);
};

namespace Interlock {
/// Which features exclude each other on an interface. Policies only hold it for their platform.
class IntfFeatureStatus : public Selto::Node {};
}  // namespace Interlock

}  // namespace Interface

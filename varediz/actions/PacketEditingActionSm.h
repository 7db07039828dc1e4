#pragma once

#include "platform/net/Address.h"
#include "platform/schema/Bridging.h"
#include "varediz/actions/ActionSm.h"

namespace PolicyMap {

/// The base of the kinds that write a value into the packet. They kick only when that value changes, and it starts as
/// zero.
class PacketEditingActionSm : public ActionSm {
 public:
  using ActionSm::ActionSm;

  void handleAction() override;
  void handleInitialized() override;

 private:
  virtual ActionType servedType() const = 0;
  /// Takes the action's value over, and says whether that is a change.
  virtual bool takeValue() = 0;
};

class SetMacAddressActionSm : public PacketEditingActionSm {
 public:
  using PacketEditingActionSm::PacketEditingActionSm;
  POLICY_ACTION_CREATOR(SetMacAddressActionSm);

  const Ovnet::EthAddrTuple& macAddress() const { return macAddress_; }

 private:
  ActionType servedType() const override { return ActionType::setMacAddress; }
  bool takeValue() override;

  Ovnet::EthAddrTuple macAddress_;
};

class SetIdentityTagActionSm : public PacketEditingActionSm {
 public:
  using PacketEditingActionSm::PacketEditingActionSm;
  POLICY_ACTION_CREATOR(SetIdentityTagActionSm);

  const Bridging::IdentityTuple& idTag() const { return idTag_; }

 private:
  ActionType servedType() const override { return ActionType::setIdentityTag; }
  bool takeValue() override;

  Bridging::IdentityTuple idTag_;
};

}  // namespace PolicyMap

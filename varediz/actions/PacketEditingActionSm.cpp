#include "varediz/actions/PacketEditingActionSm.h"

#include "platform/schema/PolicyActionKinds.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

void PacketEditingActionSm::handleInitialized() {
  traceEntry();
  assertActionOfType(servedType());
  initializedIs(true);
  PacketEditingActionSm::handleAction();
}

void PacketEditingActionSm::handleAction() {
  if (!initialized()) return;
  VEK_TRACE(8, "{}::{}::{}", *this, __func__, actionType());
  if (takeValue()) kick();
}

bool SetMacAddressActionSm::takeValue() {
  const auto configured = actionAs<SetMacAddress>()->macAddress();
  return std::exchange(macAddress_, configured) != configured;
}

bool SetIdentityTagActionSm::takeValue() {
  const auto configured = actionAs<SetIdentityTag>()->idTag();
  return std::exchange(idTag_, configured) != configured;
}

}  // namespace PolicyMap

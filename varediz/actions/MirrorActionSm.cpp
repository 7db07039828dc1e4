#include "varediz/actions/MirrorActionSm.h"

#include "platform/schema/PolicyActionKinds.h"
#include "varediz/notify/MirrorChangeNotificationRegistry.h"
#include "varediz/types/PolicyMapGlobalData.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

void MirrorActionSm::handleInitialized() {
  traceEntry();
  assertActionOfType(ActionType::mirror);
  initializedIs(true);
  MirrorActionSm::handleAction();
}

void MirrorActionSm::handleAction() {
  if (!initialized()) return;
  const Selto::String newName = actionAs<MirrorAction>()->sessionName();
  VEK_TRACE(8, "{}::{} actionType: {}, old session: {}, new session: {}", *this, __func__, actionType(), sessionName(),
            newName);
  if (newName == sessionName()) return;

  leaveRegistry();
  sessionName_.set(*this, newName);
  enterRegistry();
  kick();
}

void MirrorActionSm::cleanup() {
  VEK_TRACE(8, "{}::{} actionType: {}", *this, __func__, actionType());
  leaveRegistry();
  kick();
}

void MirrorActionSm::addToRegistry() {
  const auto registry = globalCommonData()->mirrorChangeNotificationRegistry();
  if (registry) registry->addNotifiee(sessionName(), this);
}

void MirrorActionSm::deleteFromRegistry() {
  const auto registry = globalCommonData()->mirrorChangeNotificationRegistry();
  if (registry) registry->deleteNotifiee(sessionName(), this);
}

}  // namespace PolicyMap

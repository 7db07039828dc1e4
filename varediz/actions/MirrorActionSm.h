#pragma once

#include "varediz/actions/ActionSm.h"

namespace PolicyMap {

/// Registers the class as a user of its mirror session, and kicks when the action names another one.
class MirrorActionSm : public ActionSm {
 public:
  using ActionSm::ActionSm;
  POLICY_ACTION_CREATOR(MirrorActionSm);

  SELTO_READABLE(sessionName, Selto::silent, Selto::String);

  void cleanup() override;
  void handleAction() override;
  void handleInitialized() override;

 private:
  void addToRegistry() override;
  void deleteFromRegistry() override;
};

POLICY_ACTION_FACTORY(mirrorActionSmFactory, MirrorActionSm);

}  // namespace PolicyMap

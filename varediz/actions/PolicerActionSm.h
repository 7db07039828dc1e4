#pragma once

#include <optional>

#include "varediz/actions/ActionSm.h"

namespace PolicyMap {

/// Kicks for each new police action, and registers the class as a user of the action's group policer, if it has one.
class PolicerActionSm : public ActionSm {
 public:
  using ActionSm::ActionSm;
  POLICY_ACTION_CREATOR(PolicerActionSm);

  /// Absent or empty when the policer is the class's own.
  SELTO_READABLE(groupPolicer, Selto::silent, std::optional<Selto::String>);

  void cleanup() override;
  void handleAction() override;
  void handleInitialized() override;

 private:
  void addToRegistry() override;
  void deleteFromRegistry() override;
  Selto::String policerName() const { return groupPolicer().value_or(""); }
};

POLICY_ACTION_FACTORY(policerActionSmFactory, PolicerActionSm);

}  // namespace PolicyMap

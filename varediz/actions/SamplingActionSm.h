#pragma once

#include "varediz/actions/ActionSm.h"

namespace PolicyMap {

class ActiveClasses;

/// The base of the sFlow and flow-tracking kinds. It keeps the class in the policy's set of classes with that action,
/// from which a collector finds the interfaces on which the feature must run.
class SamplingActionSm : public ActionSm {
 public:
  using ActionSm::ActionSm;

  void cleanup() override;
  void handleInitialized() override;

  /// Adds the class to the set, or takes it out.
  void populateActiveClass(bool add);

 private:
  virtual ActionType servedType() const = 0;
  /// May be null, unless it is for adding.
  virtual Selto::Ptr<ActiveClasses> activeClasses(bool add) const = 0;
};

class SflowActionSm : public SamplingActionSm {
 public:
  using SamplingActionSm::SamplingActionSm;
  POLICY_ACTION_CREATOR(SflowActionSm);

 private:
  ActionType servedType() const override { return ActionType::sflow; }
  Selto::Ptr<ActiveClasses> activeClasses(bool add) const override;
};

class FlowTrackingActionSm : public SamplingActionSm {
 public:
  using SamplingActionSm::SamplingActionSm;
  POLICY_ACTION_CREATOR(FlowTrackingActionSm);

 private:
  ActionType servedType() const override { return ActionType::flowTracking; }
  Selto::Ptr<ActiveClasses> activeClasses(bool add) const override;
};

POLICY_ACTION_FACTORY(sflowActionSmFactory, SflowActionSm);
POLICY_ACTION_FACTORY(flowTrackingActionSmFactory, FlowTrackingActionSm);

}  // namespace PolicyMap

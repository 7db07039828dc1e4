#pragma once

#include "platform/runtime/Entity.h"
#include "platform/schema/PolicyEnums.h"

namespace PolicyMap {

/// A configured action. It does not change once a configuration holds it. The kinds that have settings are in
/// PolicyActionKinds.h; one without, such as sFlow, is a plain Action.
class Action : public Selto::Node {
 public:
  explicit Action(ActionType actionType) : actionType_(actionType) {}

  SELTO_FIXED(actionType, ActionType);

  /// The same type, and equal settings.
  virtual bool equalTo(const Action& other) const;
};

/// The actions of one class of one policy.
class ClassAction : public Selto::Node {
 public:
  SELTO_SHARED_MAP(policyAction, Selto::silent, ActionType, const Action, actionType);

  /// By value: the same types, with equal actions.
  bool equalTo(const ClassAction& other) const;
};

/// The actions that every class of one match option has, unless it configures that type itself.
class DefaultActions : public Selto::Node {
 public:
  explicit DefaultActions(ClassMapMatchOption option) : option_(option) {}

  SELTO_FIXED(option, ClassMapMatchOption);
  SELTO_SHARED_MAP(action, Selto::silent, ActionType, const Action, actionType);
};

}  // namespace PolicyMap

#pragma once

#include "platform/runtime/Node.h"
#include "platform/runtime/String.h"

namespace PolicyMap {

/// A platform's check of a configuration's actions. The library keeps it for the agent, and never calls it: the
/// argument and the meaning of the result are the platform's.
class SupportedActions : public Selto::Node {
 public:
  virtual Selto::String checkUnsupportedActions(const Selto::Ptr<const Selto::Node>& configuration) const = 0;
};

}  // namespace PolicyMap

#pragma once

#include "platform/runtime/Node.h"
#include "platform/schema/Forward.h"
#include "varediz/types/Keys.h"

namespace PolicyMap {

/// What an in-place programmer needs to know of the policy's state machine, which owns it.
class ProgrammedPolicy {
 public:
  virtual PolicyMapSmKey policyKey() const = 0;
  /// The class's configured actions. Null when it has none, or no state machine.
  virtual Selto::Ptr<const ClassAction> classActionOf(const Selto::String& className) const = 0;

 protected:
  ~ProgrammedPolicy() = default;
};

}  // namespace PolicyMap

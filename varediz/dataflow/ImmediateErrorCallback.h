#pragma once

#include "platform/net/IntfId.h"
#include "varediz/dataflow/ClassMapMatches.h"

namespace PolicyMap {

/// How a platform hears of the failures that an ImmediateErrorSm writes.
class ImmediateErrorCallback : public Selto::Node {
 public:
  /// Called each time a failure is written for an interface, even an unchanged one, and perhaps before the state
  /// machine's creator has returned. The interface's status is already in place. It must not throw.
  virtual void onError(Ovnet::IntfId intfId, const Selto::String& policyName, ClassMapMatches matches) = 0;
};

}  // namespace PolicyMap

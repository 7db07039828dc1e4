#pragma once

#include "platform/runtime/Entity.h"
#include "varediz/types/Keys.h"

// What a policy tells the collectors that find the interfaces on which sFlow and flow tracking must run.

namespace PolicyMap {

/// Where one policy is active. Its policy-map state machine owns it, and the service policy writes it.
class PolicyActive : public Selto::Node {
 public:
  SELTO_MAP(activeIntf, 130, Ovnet::IntfId, MatchTypes);
};

/// The names of a policy's classes that have one kind of action.
class ActiveClasses : public Selto::Node {
 public:
  SELTO_SET(classColl, 130, Selto::String);
};

inline Selto::Ptr<PolicyActive> policyActiveFactory() { return Selto::make<PolicyActive>(); }
inline Selto::Ptr<ActiveClasses> activeClassesFactory() { return Selto::make<ActiveClasses>(); }

}  // namespace PolicyMap

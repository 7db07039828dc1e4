#pragma once

#include "platform/schema/PolicyActionKinds.h"

namespace PolicyMap {

struct RedirectIntfGroupName {
  Selto::String policyName{};
  Selto::String className{};

  SELTO_FIELDS(RedirectIntfGroupName, policyName, className);
};

/// It does not change once the configuration holds it.
class GroupNameToRedirectIntf : public Selto::Node {
 public:
  SELTO_SET(redirectIntfList, Selto::silent, Ovnet::IntfId);

  bool equalTo(const SetAggGroup& action) const { return redirectIntfList().entries() == action.aggIntf().entries(); }
};

inline Selto::Ptr<GroupNameToRedirectIntf> groupNameToRedirectIntfFactory() {
  return Selto::make<GroupNameToRedirectIntf>();
}

/// The interfaces to which each class redirects at egress.
class PolicyMapRedirectIntfActionConfig : public Selto::Node {
 public:
  SELTO_MAP(groupNameToIntfIdMap, Selto::unnumbered, RedirectIntfGroupName, Selto::Ptr<const GroupNameToRedirectIntf>);
};

}  // namespace PolicyMap

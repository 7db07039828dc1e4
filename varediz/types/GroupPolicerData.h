#pragma once

#include "platform/runtime/Entity.h"
#include "platform/schema/GroupPolicer.h"

namespace PolicyMap {

/// The current parameters of the group policers. The policer notifier writes them, and the hardware helper reads them.
class GroupPolicerData : public Selto::Node {
 public:
  SELTO_MAP(groupPolicer, Selto::silent, Selto::String, GroupPolicer);

  void groupPolicerIs(const GroupPolicer& policer) { groupPolicerIs(policer.name, policer); }
};

inline Selto::Ptr<GroupPolicerData> groupPolicerDataFactory() { return Selto::make<GroupPolicerData>(); }

}  // namespace PolicyMap

#pragma once

#include "platform/schema/Forward.h"
#include "varediz/actions/ActionSm.h"

namespace PolicyMap {

/// The base of the kinds that keep internal groups in the tap-aggregation configuration. The machines of all the
/// class's ingress VRFs write the same groups.
class TapAggActionSm : public ActionSm {
 public:
  using ActionSm::ActionSm;

 protected:
  /// Null if the agent has none.
  Selto::Ptr<TapAgg::PmapGroupConfig> groupConfig() const;
  /// Requires a `groupConfig`.
  Selto::String classGroupName() const;
  /// Whether any of the class's actions has kicked for this VRF. Until then, a group that is right is no reason to
  /// skip.
  bool kickedBefore() const;
};

}  // namespace PolicyMap

#include "varediz/actions/TapAggActionSm.h"

#include "varediz/actions/TapAggGroups.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace PolicyMap {

Selto::Ptr<TapAgg::PmapGroupConfig> TapAggActionSm::groupConfig() const {
  return globalCommonData()->tapAggPmapGroupConfig();
}

Selto::String TapAggActionSm::classGroupName() const {
  return TapAgg::classGroupName(groupConfig()->policyFeatureType(), policyCommonData()->name(),
                                classCommonData()->name());
}

bool TapAggActionSm::kickedBefore() const { return classCommonData()->updateAclActionsHas(ingressVrfName()); }

}  // namespace PolicyMap

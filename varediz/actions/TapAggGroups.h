#pragma once

#include "platform/schema/TapAgg.h"

// What the tap-aggregation kinds of action share.

namespace TapAgg {

// The names of internal groups. Their parts are joined by "%", which is not escaped within a part, and none holds a
// VRF. Readers of the configuration rely on these forms. The feature type must be `tapAgg` or `ossin`.

/// "grpmap" or "grossin".
Selto::String getGroupPrefix(PolicyFeatureType featureType);
/// "grpmap%policy%class".
Selto::String classGroupName(PolicyFeatureType featureType, const Selto::String& policyName,
                             const Selto::String& className);
/// "graset%policy%class%set", but for `ossin` the name of the set alone, so that classes share its group.
Selto::String actionSetGroupName(PolicyFeatureType featureType, const Selto::String& policyName,
                                 const Selto::String& className, const Selto::String& actionSetName);
/// "grpmap%group".
Selto::String nexthopGroupName(PolicyFeatureType featureType, const Selto::String& nexthopGroup);

// Aggregation groups. Readers see a change as a whole: the group is emptied, filled, withdrawn and announced again.

void emptyGroup(TapAggInternalGroupToIdMap& group);
void refillGroup(TapAggInternalGroupToIdMap& group, const PolicyMap::SetAggGroup& members);
void announceGroup(PmapGroupConfig& config, const Selto::Ptr<TapAggInternalGroupToIdMap>& group);
/// Says whether there was one.
bool deleteGroup(PmapGroupConfig& config, const Selto::String& name);

}  // namespace TapAgg

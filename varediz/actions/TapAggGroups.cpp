#include "varediz/actions/TapAggGroups.h"

namespace TapAgg {
namespace {

void assertSupported(PolicyFeatureType featureType) {
  VEK_ASSERT_MSG(featureType == PolicyFeatureType::tapAgg || featureType == PolicyFeatureType::ossin,
                 "Unsupported PolicyFeatureType: {}", featureType);
}

}  // namespace

Selto::String getGroupPrefix(PolicyFeatureType featureType) {
  assertSupported(featureType);
  return featureType == PolicyFeatureType::tapAgg ? "grpmap" : "grossin";
}

Selto::String classGroupName(PolicyFeatureType featureType, const Selto::String& policyName,
                             const Selto::String& className) {
  return Selto::format("{}%{}%{}", getGroupPrefix(featureType), policyName, className);
}

Selto::String actionSetGroupName(PolicyFeatureType featureType, const Selto::String& policyName,
                                 const Selto::String& className, const Selto::String& actionSetName) {
  assertSupported(featureType);
  if (featureType == PolicyFeatureType::ossin) return actionSetName;
  return Selto::format("graset%{}%{}%{}", policyName, className, actionSetName);
}

Selto::String nexthopGroupName(PolicyFeatureType featureType, const Selto::String& nexthopGroup) {
  return Selto::format("{}%{}", getGroupPrefix(featureType), nexthopGroup);
}

void emptyGroup(TapAggInternalGroupToIdMap& group) {
  group.aggGroupDelAll();
  group.aggIntfDelAll();
}

void refillGroup(TapAggInternalGroupToIdMap& group, const PolicyMap::SetAggGroup& members) {
  emptyGroup(group);
  for (const auto& name : members.aggGroup()) group.aggGroupIs(name);
  for (const auto& intf : members.aggIntf()) group.aggIntfIs(intf);
}

void announceGroup(PmapGroupConfig& config, const Selto::Ptr<TapAggInternalGroupToIdMap>& group) {
  config.tapAggInternalGroupToIdMapDel(group->name());
  config.tapAggInternalGroupToIdMapIs(group->name(), group);
}

bool deleteGroup(PmapGroupConfig& config, const Selto::String& name) {
  const bool announced = config.tapAggInternalGroupToIdMapDel(name) != nullptr;
  const bool owned = config.tapAggInternalGroupToIdMapEntityDel(name) != nullptr;
  return announced || owned;
}

}  // namespace TapAgg

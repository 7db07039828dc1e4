#pragma once

#include "platform/runtime/Time.h"
#include "platform/schema/PolicyActionKinds.h"

// The groups that policies ask of the tap-aggregation agent.

namespace TapAgg {

SELTO_ENUM(PolicyFeatureType, none, tapAgg, ossin);

/// An internal aggregation group: where the packets of a class, or of an action set, go.
class TapAggInternalGroupToIdMap : public Selto::Node {
 public:
  explicit TapAggInternalGroupToIdMap(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_SET(aggGroup, Selto::unnumbered, Selto::String);
  SELTO_SET(aggIntf, Selto::unnumbered, Ovnet::IntfId);

  bool equalToSetAggGroup(const PolicyMap::SetAggGroup& action) const {
    return aggGroup().entries() == action.aggGroup().entries() && aggIntf().entries() == action.aggIntf().entries();
  }
};

/// The groups of one class's action sets.
class TapAggInternalGroupToActionSetIdMap : public Selto::Node {
 public:
  explicit TapAggInternalGroupToActionSetIdMap(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_MAP(tapAggInternalGroupToIdMap, Selto::unnumbered, Selto::String, Selto::Ptr<TapAggInternalGroupToIdMap>);
  /// Rises when a round of changes is complete.
  SELTO_COUNTER(version, Selto::unnumbered, uint32_t);
};

/// An internal group of nexthop groups.
class TapAggInternalNexthopGroupMap : public Selto::Node {
 public:
  explicit TapAggInternalNexthopGroupMap(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_SET(nexthopGroup, Selto::unnumbered, Selto::String);
  SELTO_VALUE(pmapCmapName, Selto::unnumbered, Selto::String);
  /// When its members were last written.
  SELTO_VALUE(kickTime, Selto::unnumbered, Selto::Time);
};

/// A group is made and filled in an `...Entity` collection. Readers follow the map beside it, in which it then appears.
class PmapGroupConfig : public Selto::Node {
 public:
  explicit PmapGroupConfig(PolicyFeatureType policyFeatureType) : policyFeatureType_(policyFeatureType) {}

  SELTO_FIXED(policyFeatureType, PolicyFeatureType);

  SELTO_OWNED_MAP(tapAggInternalGroupToIdMapEntity, Selto::unnumbered, Selto::String, TapAggInternalGroupToIdMap);
  SELTO_MAP(tapAggInternalGroupToIdMap, Selto::unnumbered, Selto::String, Selto::Ptr<TapAggInternalGroupToIdMap>);
  /// By the name of the class's own group.
  SELTO_OWNED_MAP(tapAggInternalGroupToActionSetIdMap, Selto::unnumbered, Selto::String,
                  TapAggInternalGroupToActionSetIdMap);

  SELTO_OWNED_MAP(tapAggInternalNexthopGroupMapEntity, Selto::unnumbered, Selto::String, TapAggInternalNexthopGroupMap);
  SELTO_SHARED_MAP(tapAggInternalNexthopGroupMap, Selto::unnumbered, Selto::String, TapAggInternalNexthopGroupMap,
                   name);
};

}  // namespace TapAgg

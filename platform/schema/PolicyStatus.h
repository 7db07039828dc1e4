#pragma once

#include "platform/net/IntfId.h"
#include "platform/runtime/Entity.h"
#include "platform/runtime/UniqueId.h"
#include "platform/schema/ClassMapStatus.h"
#include "platform/schema/PolicyCounters.h"
#include "platform/schema/PolicyResult.h"

// The status that an agent publishes of its policies. PolicyPublicStatus.h has the summary for outside readers.

namespace PolicyMap {

class IntfStatus : public Selto::Node {
 public:
  explicit IntfStatus(Ovnet::IntfId intfId) : intfId_(intfId) {}

  SELTO_FIXED(intfId, Ovnet::IntfId);
  SELTO_MAP(installed, 259, ClassMapMatchOption, InstalledStatus);

  bool isEmpty() const { return installed().empty(); }
};

/// The statuses of the members of a port-channel, or of a subinterface of one.
class MemberIntfStatus : public Selto::Node {
 public:
  explicit MemberIntfStatus(Ovnet::IntfId intfId) : intfId_(intfId) {}

  SELTO_FIXED(intfId, Ovnet::IntfId);
  SELTO_OWNED_MAP(intfStatus, Selto::unnumbered, Ovnet::IntfId, IntfStatus);
};

class PolicyMapStatus : public Selto::Node {
 public:
  PolicyMapStatus(Selto::String name, MapType type);

  SELTO_FIXED(name, Selto::String);
  SELTO_FIXED(type, MapType);
  SELTO_SHARED_MAP(cmap, Selto::unnumbered, Selto::String, ClassMapStatus, name);
  /// The interfaces to which the policy is applied.
  SELTO_MAP(intf, Selto::unnumbered, Ovnet::IntfId, bool);
  SELTO_OWNED_MAP(intfStatus, 260, Ovnet::IntfId, IntfStatus);
  SELTO_OWNED_MAP(lagMemberStatus, Selto::unnumbered, Ovnet::IntfId, MemberIntfStatus);
  SELTO_OWNED_MAP(lagSubIntfMemberStatus, Selto::unnumbered, Ovnet::IntfId, MemberIntfStatus);
  /// The time of the last request for counters that has been served.
  SELTO_VALUE(counterUpdateTime, Selto::unnumbered, Selto::Time);
  SELTO_FIXED(packetDataStatus, Selto::Ptr<PolicyPacketDataStatus>);
};

class FieldSetAppliedPolicy : public Selto::Node {
 public:
  explicit FieldSetAppliedPolicy(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_SET(policyColl, Selto::unnumbered, Selto::String);
};

class FieldSetToPolicyNameMap : public Selto::Node {
 public:
  explicit FieldSetToPolicyNameMap(FsType fsType) : fsType_(fsType) {}

  SELTO_FIXED(fsType, FsType);
  SELTO_OWNED_MAP(fieldSetAppliedPolicy, Selto::unnumbered, Selto::String, FieldSetAppliedPolicy);
};

/// The status of all the policies of one map type.
class PolicyMapTypeStatus : public Selto::Node {
 public:
  SELTO_VALUE(type, Selto::unnumbered, MapType);
  SELTO_VALUE(countersPerInterface, Selto::unnumbered, bool);
  /// By policy name: `statusIs(name, mapType)`.
  SELTO_OWNED_MAP(status, Selto::unnumbered, Selto::String, PolicyMapStatus);
  /// By status version.
  SELTO_SHARED_MAP(classMapStatus, Selto::unnumbered, Kesh::UniqueId, ClassMapStatus, statusVersion);
  /// The answers to status requests.
  SELTO_MAP(result, Selto::unnumbered, Kesh::UniqueId, OperationResult);
  /// Which policies use which field set.
  SELTO_OWNED_MAP(fieldSetToPolicy, Selto::unnumbered, FsType, FieldSetToPolicyNameMap);

  /// The class status of that version, made if there is none.
  Selto::Ptr<ClassMapStatus> classMapStatusIs(const Selto::String& name, Kesh::UniqueId version);
};

/// The type status of an agent that resolves nexthops or VXLAN redirects. Its class statuses are of the PBR kind, and
/// are filed in `classMapStatus` like any other.
class Status : public PolicyMapTypeStatus {
 public:
  Selto::Ptr<PbrClassMapStatus> pbrClassMapStatus(Kesh::UniqueId version) const;
  Selto::Ptr<PbrClassMapStatus> pbrClassMapStatusIs(const Selto::String& name, Kesh::UniqueId version);
  void pbrClassMapStatusDel(Kesh::UniqueId version);
};

/// Removes the status of every policy and class. Accepts null.
void clearPolicyStatuses(const Selto::Ptr<PolicyMapTypeStatus>& status);

}  // namespace PolicyMap

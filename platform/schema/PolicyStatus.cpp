/*
 * Creates, finds and removes the class statuses that a type status files by version.
 */
#include "platform/schema/PolicyStatus.h"

namespace PolicyMap {

// The counter tree is made with the status, so readers find one before anything is counted.
PolicyMapStatus::PolicyMapStatus(Selto::String name, MapType type)
    : name_(std::move(name)), type_(type), packetDataStatus_(Selto::make<PolicyPacketDataStatus>()) {}

Selto::Ptr<ClassMapStatus> PolicyMapTypeStatus::classMapStatusIs(const Selto::String& name, Kesh::UniqueId version) {
  // The name matters only on creation; a version already present is returned as it is.
  if (!classMapStatusHas(version)) classMapStatusIs(Selto::make<ClassMapStatus>(name, version));
  return classMapStatus(version);
}

Selto::Ptr<PbrClassMapStatus> Status::pbrClassMapStatus(Kesh::UniqueId version) const {
  return classMapStatus(version).as<PbrClassMapStatus>();
}

Selto::Ptr<PbrClassMapStatus> Status::pbrClassMapStatusIs(const Selto::String& name, Kesh::UniqueId version) {
  // Tests through the PBR lookup, not classMapStatusHas, because the result must be of the PBR
  // kind.
  if (!pbrClassMapStatus(version)) classMapStatusIs(Selto::make<PbrClassMapStatus>(name, version));
  return pbrClassMapStatus(version);
}

void Status::pbrClassMapStatusDel(Kesh::UniqueId version) { classMapStatusDel(version); }

void clearPolicyStatuses(const Selto::Ptr<PolicyMapTypeStatus>& status) {
  if (!status) return;
  // Policies and class statuses are separate maps, so each needs its own clearing.
  status->statusDelAll();
  status->classMapStatusDelAll();
}

}  // namespace PolicyMap

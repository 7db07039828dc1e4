#pragma once

#include "platform/net/IntfId.h"
#include "platform/net/VrfName.h"
#include "platform/runtime/Entity.h"
#include "platform/schema/PolicyResult.h"

/// Where each policy is installed, for readers outside the switch. Several names here also exist in PolicyMap.
namespace PolicyMapPublic {

SELTO_ENUM(ClassMapMatch, ipv4 = 0, ipv6 = 1, mac = 2, mpls = 3);

class BaseStatus : public Selto::Node {
 public:
  SELTO_MAP(status, Selto::unnumbered, ClassMapMatch, PolicyMap::InstalledStatus);
};

class IntfStatus : public BaseStatus {
 public:
  explicit IntfStatus(Ovnet::IntfId intfId) : intfId_(intfId) {}

  SELTO_FIXED(intfId, Ovnet::IntfId);
};

class VrfStatus : public BaseStatus {
 public:
  explicit VrfStatus(L3::VrfName vrfName) : vrfName_(std::move(vrfName)) {}

  SELTO_FIXED(vrfName, L3::VrfName);
};

class PolicyMapStatus : public Selto::Node {
 public:
  explicit PolicyMapStatus(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_OWNED_MAP(intfStatus, Selto::unnumbered, Ovnet::IntfId, IntfStatus);
  SELTO_OWNED_MAP(vrfStatus, Selto::unnumbered, L3::VrfName, VrfStatus);
};

class Status : public Selto::Node {
 public:
  SELTO_VALUE(type, Selto::unnumbered, PolicyMap::MapType);
  SELTO_OWNED_MAP(status, Selto::unnumbered, Selto::String, PolicyMapStatus);
};

/// Removes the status of every policy. Accepts null.
inline void clearPolicyStatuses(const Selto::Ptr<Status>& status) {
  if (status) status->statusDelAll();
}

}  // namespace PolicyMapPublic

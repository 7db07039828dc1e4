#pragma once

#include "platform/net/Address.h"
#include "platform/net/IntfId.h"
#include "platform/net/VrfName.h"
#include "platform/runtime/Entity.h"

// The configuration and status of routed interfaces. Each refers to a layer-3 part, which the address families of one
// interface may share.

namespace L3::Intf {

class Config : public Selto::Node {
 public:
  SELTO_VALUE(vrf, 259, VrfName, defaultVrf());
};

class Status : public Selto::Node {
 public:
  SELTO_VALUE(vrf, 259, VrfName, defaultVrf());
};

/// The VRF of an IPv4 or IPv6 interface status. It is empty when the status is null or has no layer-3 part.
template <class IpIntfStatusPointer>
VrfName vrfOf(const IpIntfStatusPointer& status) {
  return status && status->l3Status() ? status->l3Status()->vrf() : VrfName();
}

}  // namespace L3::Intf

namespace Ip {

/// With `global`, IPv4 is forwarded on an IPv6 interface that has no IPv4 address.
SELTO_ENUM(AddresslessForwarding, off = 0, global = 2);

class IpIntfConfig : public Selto::Node {
 public:
  explicit IpIntfConfig(Ovnet::IntfId intfId, Selto::Ptr<L3::Intf::Config> l3Config = nullptr)
      : intfId_(intfId), l3Config_(std::move(l3Config)) {}

  SELTO_FIXED(intfId, Ovnet::IntfId);
  SELTO_VALUE(addrWithMask, 259, Ovnet::IpAddrWithMask);
  /// May be null.
  SELTO_VALUE(l3Config, 290, Selto::Ptr<L3::Intf::Config>);
};

class IpIntfStatus : public Selto::Node {
 public:
  explicit IpIntfStatus(Ovnet::IntfId intfId, Selto::Ptr<L3::Intf::Status> l3Status = nullptr)
      : intfId_(intfId), l3Status_(std::move(l3Status)) {}

  SELTO_FIXED(intfId, Ovnet::IntfId);
  /// May be null.
  SELTO_FIXED(l3Status, Selto::Ptr<L3::Intf::Status>);
  /// All zeros when the interface has no address.
  SELTO_VALUE(activeAddrWithMask, 259, Ovnet::IpAddrWithMask);
  SELTO_VALUE(addresslessForwarding, 278, AddresslessForwarding);
};

class Config : public Selto::Node {
 public:
  SELTO_OWNED_MAP(ipIntfConfig, 258, Ovnet::IntfId, IpIntfConfig);
};

class Status : public Selto::Node {
 public:
  SELTO_OWNED_MAP(ipIntfStatus, 258, Ovnet::IntfId, IpIntfStatus);
};

}  // namespace Ip

namespace Ip6 {

class IntfConfig : public Selto::Node {
 public:
  explicit IntfConfig(Ovnet::IntfId intfId, Selto::Ptr<L3::Intf::Config> l3Config = nullptr)
      : intfId_(intfId), l3Config_(std::move(l3Config)) {}

  SELTO_FIXED(intfId, Ovnet::IntfId);
  SELTO_SET(addr, 259, Ovnet::IpAddrWithMask);
  /// May be null.
  SELTO_VALUE(l3Config, 283, Selto::Ptr<L3::Intf::Config>);
};

class IntfStatus : public Selto::Node {
 public:
  explicit IntfStatus(Ovnet::IntfId intfId, Selto::Ptr<L3::Intf::Status> l3Status = nullptr)
      : intfId_(intfId), l3Status_(std::move(l3Status)) {}

  SELTO_FIXED(intfId, Ovnet::IntfId);
  /// May be null.
  SELTO_FIXED(l3Status, Selto::Ptr<L3::Intf::Status>);
  SELTO_SET(addr, 263, Ovnet::IpAddrWithMask);
};

class Config : public Selto::Node {
 public:
  SELTO_OWNED_MAP(intf, 258, Ovnet::IntfId, IntfConfig);
};

class Status : public Selto::Node {
 public:
  SELTO_OWNED_MAP(intf, 259, Ovnet::IntfId, IntfStatus);
};

}  // namespace Ip6

#pragma once

#include <array>

#include "platform/runtime/String.h"
#include "platform/schema/AclRule.h"
#include "platform/schema/PolicyEnums.h"

namespace PolicyMap {

/// Short names for the values of ClassMapMatchOption.
namespace Option {
inline constexpr auto ipv4 = ClassMapMatchOption::matchIpv4AccessGroup;
inline constexpr auto ipv6 = ClassMapMatchOption::matchIpv6AccessGroup;
inline constexpr auto mac = ClassMapMatchOption::matchMacAccessGroup;
inline constexpr auto mpls = ClassMapMatchOption::matchMplsAccessGroup;

inline constexpr std::array all = {ipv4, ipv6, mac, mpls};
/// Those that have access lists.
inline constexpr std::array withAcls = {ipv4, ipv6, mac};
inline constexpr std::array ip = {ipv4, ipv6};
}  // namespace Option

/// MPLS has no type of its own, and shares that of MAC.
constexpr Acl::AclType aclTypeOf(ClassMapMatchOption option) {
  return option == Option::ipv4 ? Acl::AclType::ipv4 : option == Option::ipv6 ? Acl::AclType::ipv6 : Acl::AclType::mac;
}

constexpr ClassMapMatchOption optionOf(Acl::AclType type) {
  return type == Acl::AclType::ipv4 ? Option::ipv4 : type == Acl::AclType::ipv6 ? Option::ipv6 : Option::mac;
}

/// "QOS", "PBR" or "TapAgg".
Selto::String getMapTypeDesc(MapType type);

}  // namespace PolicyMap

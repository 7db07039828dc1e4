#pragma once

#include "platform/runtime/Enum.h"

// The enumerations of policy configuration and status. Their numbers are shared with other agents.

namespace PolicyMap {

SELTO_ENUM(MapType, qos = 0, pbr = 1, tapAgg = 2);

SELTO_ENUM(ClassMapMatchOption, matchIpv4AccessGroup = 0, matchIpv6AccessGroup = 1, matchMacAccessGroup = 2,
           matchMplsAccessGroup = 3);

/// A class's actions are walked in this order.
SELTO_ENUM(ActionType, none = 0, classWidePlain = 5, setTtl = 8, setAggregationGroup = 9, setIdentityTag = 10,
           police = 13, count = 14, sflow = 15, setNexthop = 20, setNexthopGroup = 21, redirectTunnel = 22,
           actionSet = 26, setMacAddress = 33, mirror = 34, redirectVxlan = 38, flowTracking = 39);

/// Why a policy is updated. The reason's key names the list, class, policy, interface, field set, profile or
/// application. `policy` also serves for UDF aliases, mirror sessions, policers and tunnels, whose key is the item's.
SELTO_ENUM(PolicyUpdateReason, none = 0, acl = 1, classMap = 2, policy = 3, intf = 4, fieldSetIpv4Prefix = 5,
           fieldSetIpv6Prefix = 6, fieldSetL4Port = 7, fieldSetVlan = 8, fieldSetInteger = 9, fieldSetMacAddr = 10,
           fieldSetService = 11, appProfile = 12, application = 13);

/// `ignored` says that there was nothing to do.
SELTO_ENUM(OperationProgress, none = 0, inProgress = 1, failed = 2, succeeded = 3, ignored = 4);

SELTO_ENUM(InstalledState, none = 0, installed = 1, failed = 2);

SELTO_ENUM(ClassState, unknown = 0, installed = 2, partlyInstalled = 3, notInstalled = 4);

SELTO_ENUM(FallbackBehavior, behaviorA = 0, behaviorB = 1);

/// What a class's status says of its forwarding action. The numbers are not those of Umo::PbrActionType.
SELTO_ENUM(PbrActionType, noAction = 0, drop = 1, setNexthop = 2, setNexthopGroup = 3);

/// What a class does while its nexthop is unresolved.
SELTO_ENUM(PbrUnresolvedNexthopAction, noAction = 0, drop = 1, dropImmediate = 2);

/// The kinds of field set, as status names them.
SELTO_ENUM(FsType, ipv4Prefix = 0, ipv6Prefix = 1, l4Port = 2, vlan = 3, integer = 4, macAddr = 5, service = 6);

}  // namespace PolicyMap

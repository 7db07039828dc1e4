/*
 * Declares types without defining them, so that a header can name them in pointers and references
 * without including their schema headers. The types stay incomplete here: a source file that
 * creates such an object, calls its members or reads its fields must include the defining header
 * first. Each declaration has to sit in the same namespace as its definition, or it would
 * introduce a separate type that is never completed.
 */
#pragma once

// The entities of other agents, for headers that only hold pointers to them. Declare them here and nowhere else.

// clang-format off
namespace Acl { class AclConfig; class AclDiff; class AclSubConfig; class AclTypeConfig; class Config; }
namespace Classification { class AppRecognitionConfig; class FieldSetConfig; class StructuredFilter; class UdfConfig; }
namespace Cli::Session { class Status; }
namespace FlowTracking::Client { class FlowTrackerIntfConfigs; }
namespace Interface { class EthLagIntfConfig; }
namespace Interface::Interlock { class IntfFeatureStatus; }
namespace Ip { class Config; class Status; }
namespace Ip6 { class Config; class Status; }
namespace Kesh { class NumAllocator; class TimerWheel; }
namespace Lag::Input { class Config; }
namespace Mirroring { class Config; }
namespace NexthopDiscovery { class AllNexthopDiscoveryRequest; class AllNexthopDiscoveryResponse; }
namespace PolicyMap::Counters { class PolicyMapTypeCounters; }
namespace PolicyMapPublic { class Status; }
namespace PolicyVpn { class TunnelIntfEncapIdTable; class TunnelIntfRuleTable; }
namespace Sflow { class InterfaceCollector; }
namespace TapAgg { class PmapGroupConfig; }
// clang-format on

namespace PolicyMap {
class AclStatus;
// Not to be confused with `Acl::Action`, which is the permit or deny of a rule.
class Action;
class ClassAction;
class ClassMapConfig;
class ClassMapMatch;
class ClassMapMatchStatus;
class ClassMapStatus;
class ClassMapSubConfig;
class DefaultActions;
class IntfStatus;
class NexthopAction;
class PbrClassMapVrfStatus;
class PoliceAction;
class PolicyMapConfig;
class PolicyMapRedirectIntfActionConfig;
class PolicyMapStatus;
class PolicyMapSubConfig;
class PolicyMapTypeStatus;
class RedirectVxlan;
class SetAggGroup;
class SetMacAddress;
class VrfConfig;
}  // namespace PolicyMap

namespace Umo {
class FecIdToHwFecIdRequest;
class FecIdToHwFecIdResponse;
// A plain record rather than a node, hence `struct`. `FecIdToHwFecIdResponse` files it by its own
// `fecId`.
struct FecToHwFecId;
class NexthopConfig;
class NexthopGroupConfig;
class NexthopGroupStatus;
class NexthopStatus;
class UmoTunnelConfig;
class UmoTunnelStatus;
}  // namespace Umo

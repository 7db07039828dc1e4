#pragma once

// Other agents' entities, for headers that only hold pointers to them.

// clang-format off
namespace Acl { class AclDiff; class Config; }
namespace Classification { class AppRecognitionConfig; class FieldSetConfig; class UdfConfig; }
namespace FlowTracking::Client { class FlowTrackerIntfConfigs; }
namespace Kesh { class TimerWheel; }
namespace Mirroring { class Config; }
namespace NexthopDiscovery { class AllNexthopDiscoveryRequest; class AllNexthopDiscoveryResponse; }
namespace PolicyMap { class PolicyMapRedirectIntfActionConfig; class PolicyMapTypeStatus; class VrfConfig; }
namespace PolicyMapPublic { class Status; }
namespace PolicyVpn { class TunnelIntfEncapIdTable; class TunnelIntfRuleTable; }
namespace Sflow { class InterfaceCollector; }
namespace TapAgg { class PmapGroupConfig; }
// clang-format on

namespace Umo {
class FecIdToHwFecIdRequest;
class FecIdToHwFecIdResponse;
class NexthopConfig;
class NexthopGroupConfig;
class NexthopGroupStatus;
class NexthopStatus;
class UmoTunnelConfig;
class UmoTunnelStatus;
}  // namespace Umo

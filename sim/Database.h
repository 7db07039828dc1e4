#pragma once

#include <optional>
#include <vector>

#include "platform/runtime/Dir.h"
#include "platform/schema/Forward.h"
#include "platform/schema/Policing.h"
#include "platform/schema/PolicyResult.h"
#include "platform/schema/PolicyStatus.h"
#include "platform/schema/TapAgg.h"
#include "sim/Config.h"

namespace PolicyMap {
class PmapGroupConfigSharingInfo;
class VrfApplicationInfo;
}  // namespace PolicyMap

namespace Sim {

/// The policies of one interface. An empty name means none.
struct Binding {
  Selto::String primary{};
  Selto::String fallback{};
  std::optional<PolicyMap::FallbackBehavior> behavior{};
};

inline const PolicyMap::InstalledStatus installedOk{PolicyMap::InstalledState::installed};
inline PolicyMap::InstalledStatus failed(Selto::String reason) {
  return {PolicyMap::InstalledState::failed, std::move(reason)};
}

/// A switch's state database: the entities that an agent mounts, and short calls that do what the command line and the
/// other agents would. None of them runs the event loop.
class Database {
 public:
  explicit Database(PolicyMap::MapType mapType, TapAgg::PolicyFeatureType tapAggFeature = {});
  Database(const Database&) = delete;
  ~Database();

  // Configuration. Each `set` creates the item or gives it a new version.

  void setAcl(const Selto::String& name, const Rules& rules, Acl::AclType type = Acl::AclType::ipv4);
  /// The same, with a version made beforehand by makeAcl.
  void setAclVersion(const Selto::String& name, const Selto::Ptr<Acl::AclSubConfig>& version,
                     Acl::AclType type = Acl::AclType::ipv4);
  void deleteAcl(const Selto::String& name, Acl::AclType type = Acl::AclType::ipv4);
  void setClassMap(const Selto::String& name, const Matches& matches);
  void deleteClassMap(const Selto::String& name);
  void setPolicy(const Selto::String& name, const Policy& policy);
  void deletePolicy(const Selto::String& name);
  /// Replaces the interface's binding. `{}` removes it.
  void apply(Ovnet::IntfId intf, const Binding& binding);

  /// Makes `member` part of the port-channel, or of none if that is empty.
  void setLag(Ovnet::IntfId member, Ovnet::IntfId portChannel);
  /// Gives the interface an IPv4 and an IPv6 address in the VRF, and turns routing on there.
  void setRouted(Ovnet::IntfId intf, const L3::VrfName& vrf = L3::defaultVrf());
  void setUnrouted(Ovnet::IntfId intf);
  /// Gives the interface new IP status entities, as a platform may that writes them whole: the IPv4 one, the IPv6 one,
  /// or both, on one new L3 status in the VRF, and turns routing on there. One that is not replaced keeps its own, and
  /// its VRF.
  void replaceIpStatus(Ovnet::IntfId intf, const L3::VrfName& vrf, bool ipv4, bool ipv6);
  /// For both address families.
  void setRouting(const L3::VrfName& vrf, bool enabled);

  // What actions name. Each `set` creates the item or changes it in place.

  void setMirrorSession(const Selto::String& name, uint32_t sessionId);
  void setPolicerProfile(const Selto::String& name, uint64_t rate, uint64_t burst = 0);
  void setPolicer(const Selto::String& name, const Selto::String& profile);

  // Status.

  /// The default status when there is none.
  PolicyMap::InstalledStatus installed(const Selto::String& policy, Ovnet::IntfId intf,
                                       PolicyMap::ClassMapMatchOption option = Option::ipv4) const;
  /// Null when there is none.
  Selto::Ptr<PolicyMap::ClassMapStatus> classStatus(const Selto::String& policy, const Selto::String& className) const;
  /// Leaves a status request standing. Its answer is `status->result(id)`.
  Kesh::UniqueId ask(PolicyMap::PolicyUpdateReason reason, const Selto::String& key);
  /// Asks, takes the answer that comes at once, and withdraws the request.
  PolicyMap::OperationResult result(PolicyMap::PolicyUpdateReason reason, const Selto::String& key);
  /// Has the policy's counters read from the hardware, at once.
  void requestCounters(const Selto::String& policy);

  // The entities, for whatever the calls above do not cover.

  const Selto::Ptr<PolicyMap::PolicyMapTypeConfig> policyConfig;
  const Selto::Ptr<PolicyMap::ClassMapTypeConfig> classTypeConfig;
  const Selto::Ptr<PolicyMap::IntfConfig> intfConfig;
  const Selto::Ptr<PolicyMap::VrfConfig> vrfConfig;
  const Selto::Ptr<PolicyMap::VrfApplicationInfo> vrfApplicationInfo;
  const Selto::Ptr<Acl::Config> aclConfig;
  const Selto::Ptr<Classification::FieldSetConfig> fieldSetConfig;
  const Selto::Ptr<Classification::UdfConfig> udfConfig;
  const Selto::Ptr<Classification::AppRecognitionConfig> appRecConfig;
  const Selto::Ptr<Mirroring::Config> mirroringConfig;
  const Selto::Ptr<Qos::PolicingConfig> policingConfig;

  const Selto::Ptr<Lag::Input::Config> lagConfig;
  const Selto::Ptr<Ip::Config> ipConfig;
  const Selto::Ptr<Ip6::Config> ip6Config;
  const Selto::Ptr<Ip::Status> ipStatus;
  const Selto::Ptr<Ip6::Status> ip6Status;
  const Selto::Ptr<Vek::Dir> routingVrfInfoDir;
  const Selto::Ptr<Vek::Dir> routing6VrfInfoDir;
  const Selto::Ptr<Vek::Dir> dynVlanIntfDir;

  const Selto::Ptr<Vek::Dir> statusRequestDir;
  /// The one client in `statusRequestDir`.
  const Selto::Ptr<PolicyMap::PolicyMapStatusRequestDir> client;
  const Selto::Ptr<PolicyMap::Status> status;
  const Selto::Ptr<PolicyMapPublic::Status> publicStatus;
  const Selto::Ptr<PolicyMap::Counters::PolicyMapTypeCounters> sharedCounters;
  const Selto::Ptr<Sflow::InterfaceCollector> sflowIntfCollector;
  const Selto::Ptr<FlowTracking::Client::FlowTrackerIntfConfigs> flowTrackerIntfConfigs;
  const Selto::Ptr<TapAgg::PmapGroupConfig> tapAggGroups;
  const Selto::Ptr<PolicyMap::PmapGroupConfigSharingInfo> tapAggSharing;
  const Selto::Ptr<PolicyMap::PolicyMapRedirectIntfActionConfig> egressRedirects;
};

}  // namespace Sim

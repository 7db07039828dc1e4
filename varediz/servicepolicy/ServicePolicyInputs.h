#pragma once

#include "platform/runtime/Dir.h"
#include "platform/runtime/Timer.h"
#include "platform/schema/Forward.h"
#include "platform/schema/PolicyConfig.h"
#include "platform/schema/PolicyStatus.h"
#include "varediz/servicepolicy/OptionalConsArgs.h"

namespace PolicyMap {

class PolicyMapAclHelper;

/// What a service-policy state machine is constructed with, each under its own name. None of it changes afterwards.
class ServicePolicyInputs {
 public:
  /// Construction requires `policyConfig`, `statusRequestDir`, `status`, `lagConfig` and `aclHelper`, and raises
  /// std::invalid_argument naming the first one missing. Start-up requires `intfConfig` (the assertion "intfConfig()").
  /// Leaving out another entity switches off what depends on it.
  struct Inputs {
    Selto::Ptr<const IntfConfig> intfConfig{};
    Selto::Ptr<const PolicyMapTypeConfig> policyConfig{};
    Selto::Ptr<const ClassMapTypeConfig> classTypeConfig{};
    /// Holds one PolicyMapStatusRequestDir for each client.
    Selto::Ptr<const Vek::Dir> statusRequestDir{};
    /// Must be a PolicyMap::Status if nexthops or VXLAN redirects are resolved.
    Selto::Ptr<PolicyMapTypeStatus> status{};
    /// Required as soon as a class matches IPv4, IPv6 or MAC, even by inline rules.
    Selto::Ptr<const Acl::Config> aclConfig{};
    Selto::Ptr<const Classification::FieldSetConfig> fieldSetConfig{};
    Selto::Ptr<const Lag::Input::Config> lagConfig{};
    Selto::Ptr<const Ip::Config> ipConfig{};
    Selto::Ptr<const Ip6::Config> ip6Config{};
    Selto::Ptr<const Ip::Status> ipStatus{};
    Selto::Ptr<const Ip6::Status> ip6Status{};
    Selto::Ptr<const Vek::Dir> routingVrfInfoDir{};
    Selto::Ptr<const Vek::Dir> routing6VrfInfoDir{};
    Selto::Ptr<PolicyMapAclHelper> aclHelper{};
    /// Must be left out.
    Selto::Ptr<Acl::AclDiff> aclDiff{};
    Selto::Ptr<Interface::Interlock::IntfFeatureStatus> intfFeatureStatus{};
    Selto::Ptr<const Cli::Session::Status> cliSessionStatus{};
    bool allowL2Intf = false;
    /// Requires both IP statuses and both routing directories.
    bool allowL3Intf = false;
    bool allowMgmtIntf = false;
    /// Whether MAC rules are matched within the IP rule tables.
    bool matchMacInIpDb = false;
    Selto::Ptr<Umo::NexthopConfig> nexthopConfig{};
    Selto::Ptr<const Umo::NexthopStatus> nexthopStatus{};
    Selto::Ptr<const Kesh::TimerWheel> timerWheel{};
    Selto::Ptr<Umo::NexthopGroupConfig> nexthopGroupConfig{};
    Selto::Ptr<const Umo::NexthopGroupStatus> nexthopGroupStatus{};
    /// Its Interface::VlanIntfConfigDir entities list the VLAN interfaces that were created dynamically.
    Selto::Ptr<const Vek::Dir> dynVlanIntfDir{};
    Selto::Ptr<const Mirroring::Config> mirroringHwConfig{};
  };

 private:
  const Inputs inputs_;
  const OptionalConsArgs args_;

 public:
  const auto& intfConfig() const { return inputs_.intfConfig; }
  const auto& policyConfig() const { return inputs_.policyConfig; }
  const auto& classTypeConfig() const { return inputs_.classTypeConfig; }
  const auto& statusRequestDir() const { return inputs_.statusRequestDir; }
  const auto& status() const { return inputs_.status; }
  const auto& aclConfig() const { return inputs_.aclConfig; }
  const auto& fieldSetConfig() const { return inputs_.fieldSetConfig; }
  const auto& lagConfig() const { return inputs_.lagConfig; }
  const auto& ipConfig() const { return inputs_.ipConfig; }
  const auto& ip6Config() const { return inputs_.ip6Config; }
  const auto& ipStatus() const { return inputs_.ipStatus; }
  const auto& ip6Status() const { return inputs_.ip6Status; }
  const auto& routingVrfInfoDir() const { return inputs_.routingVrfInfoDir; }
  const auto& routing6VrfInfoDir() const { return inputs_.routing6VrfInfoDir; }
  const auto& aclHelper() const { return inputs_.aclHelper; }
  const auto& aclDiff() const { return inputs_.aclDiff; }
  const auto& intfFeatureStatus() const { return inputs_.intfFeatureStatus; }
  const auto& cliSessionStatus() const { return inputs_.cliSessionStatus; }
  bool allowL3Intf() const { return inputs_.allowL3Intf; }
  bool allowMgmtIntf() const { return inputs_.allowMgmtIntf; }
  bool matchMacInIpDb() const { return inputs_.matchMacInIpDb; }
  const auto& nexthopConfig() const { return inputs_.nexthopConfig; }
  const auto& nexthopStatus() const { return inputs_.nexthopStatus; }
  const auto& timerWheel() const { return inputs_.timerWheel; }
  const auto& nexthopGroupConfig() const { return inputs_.nexthopGroupConfig; }
  const auto& nexthopGroupStatus() const { return inputs_.nexthopGroupStatus; }
  const auto& dynVlanIntfDir() const { return inputs_.dynVlanIntfDir; }
  const auto& mirroringHwConfig() const { return inputs_.mirroringHwConfig; }

  const OptionalConsArgs& args() const { return args_; }
  const auto& sflowIntfCollector() const { return args_.sflowIntfCollector; }
  const auto& udfConfig() const { return args_.udfConfig; }
  const auto& hwFecIdReq() const { return args_.hwFecIdReq; }
  const auto& hwFecIdResp() const { return args_.hwFecIdResp; }
  const auto& appRecConfig() const { return args_.appRecConfig; }
  const auto& tunnelIntfRuleTable() const { return args_.tunnelIntfRuleTable; }
  const auto& tunnelIntfEncapIdTable() const { return args_.tunnelIntfEncapIdTable; }
  const auto& vxlanHwFecReq() const { return args_.vxlanHwFecReq; }
  const auto& vxlanHwFecResp() const { return args_.vxlanHwFecResp; }
  const auto& publicStatus() const { return args_.publicStatus; }
  const auto& vrfConfig() const { return args_.vrfConfig; }
  const auto& vrfApplicationInfo() const { return args_.vrfApplicationInfo; }
  bool groupPolicerSupported() const { return args_.groupPolicerSupported; }
  const auto& tunnelConfig() const { return args_.tunnelConfig; }
  const auto& tunnelStatus() const { return args_.tunnelStatus; }
  const auto& greTunnelConfig() const { return args_.greTunnelConfig; }
  const auto& greTunnelStatus() const { return args_.greTunnelStatus; }
  const auto& nexthopDiscoveryRequest() const { return args_.nexthopDiscoveryRequest; }
  const auto& nexthopDiscoveryResponse() const { return args_.nexthopDiscoveryResponse; }
  const auto& flowTrackerIntfConfigs() const { return args_.flowTrackerIntfConfigs; }

 protected:
  ServicePolicyInputs(Inputs inputs, OptionalConsArgs args) : inputs_(std::move(inputs)), args_(std::move(args)) {}
  ~ServicePolicyInputs() = default;
};

}  // namespace PolicyMap

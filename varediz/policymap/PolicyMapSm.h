#pragma once

#include <array>
#include <memory>
#include <optional>

#include "platform/runtime/Dir.h"
#include "platform/runtime/Reactor.h"
#include "platform/runtime/Timer.h"
#include "platform/schema/PolicyConfig.h"
#include "platform/schema/PolicyStatus.h"
#include "varediz/types/Enums.h"
#include "varediz/types/Keys.h"

namespace Ip {
class Status;
}
namespace Ip6 {
class Status;
}

namespace PolicyMap {

class ClassMapSm;
class PolicyActive;
class PolicyMapGlobalData;
class PolicyMapSmCommonData;
class PolicyProgrammer;
class RulePriorityData;
struct PolicyUpdateRequest;

/// The state machine of one policy. The service-policy state machine owns it.
class PolicyMapSm : public Vek::Reactor {
 public:
  PolicyMapSm(Selto::Ptr<PolicyMapGlobalData> globalCommonData, PolicyMapSmKey key,
              Selto::Ptr<const PolicyMapConfig> policyMapConfig, Selto::Ptr<const ClassMapTypeConfig> classTypeConfig,
              Selto::Ptr<PolicyMapStatus> status, Selto::Ptr<const PolicyMapTypeConfig> policyConfig,
              Selto::Ptr<const IntfConfig> intfConfig);
  ~PolicyMapSm() override;

  static Selto::Ptr<PolicyMapSm> PolicyMapSmIs(Selto::Ptr<PolicyMapGlobalData> globalCommonData, PolicyMapSmKey key,
                                               Selto::Ptr<const PolicyMapConfig> policyMapConfig,
                                               Selto::Ptr<const ClassMapTypeConfig> classTypeConfig,
                                               Selto::Ptr<PolicyMapStatus> status,
                                               Selto::Ptr<const PolicyMapTypeConfig> policyConfig,
                                               Selto::Ptr<const IntfConfig> intfConfig);

  SELTO_FIXED(globalCommonData, Selto::Ptr<PolicyMapGlobalData>);
  SELTO_FIXED(key, PolicyMapSmKey);
  SELTO_FIXED(policyMapConfig, Selto::Ptr<const PolicyMapConfig>);
  SELTO_FIXED(classTypeConfig, Selto::Ptr<const ClassMapTypeConfig>);
  SELTO_FIXED(status, Selto::Ptr<PolicyMapStatus>);
  SELTO_FIXED(policyConfig, Selto::Ptr<const PolicyMapTypeConfig>);
  SELTO_FIXED(intfConfig, Selto::Ptr<const IntfConfig>);
  const Selto::String& name() const { return key_.name; }
  const Selto::String& vrf() const { return key_.vrf; }

  /// The owner writes here on which interfaces, and for which match options, the policy is to be active.
  SELTO_FIXED(policyActive, Selto::Ptr<PolicyActive>);

  /// Set these before `initialized`. A VRF-aware policy requires the two directories.
  SELTO_VALUE(ipStatus, Selto::silent, Selto::Ptr<const Ip::Status>);
  SELTO_VALUE(ip6Status, Selto::silent, Selto::Ptr<const Ip6::Status>);
  SELTO_VALUE(routingVrfInfoDir, Selto::silent, Selto::Ptr<const Vek::Dir>);
  SELTO_VALUE(routing6VrfInfoDir, Selto::silent, Selto::Ptr<const Vek::Dir>);
  SELTO_HANDLED_VALUE(initialized, Selto::silent, bool, handleInitialized);

  /// Each new time has the counters read.
  SELTO_HANDLED_VALUE(counterUpdateRequestTime, Selto::silent, Selto::Time, handleCounterUpdateTime);

  /// Null until `initialized`. It outlives this machine for as long as requests refer to it.
  SELTO_READABLE(policyCommonData, Selto::silent, Selto::Ptr<PolicyMapSmCommonData>);
  /// The version of the configuration that is in force.
  SELTO_READABLE(policyMap, Selto::silent, Selto::Ptr<const PolicyMapSubConfig>);
  SELTO_SHARED_MAP(classMapSm, Selto::silent, Selto::String, ClassMapSm, name);
  /// The programming run in progress, or null.
  SELTO_VALUE(policyProgrammer, Selto::silent, Selto::Ptr<PolicyProgrammer>);

  /// "PolicyMapSm(name)"
  Selto::String strDesc() const;

  /// Requests the policy's removal from the hardware, and lets go of its classes. Call it before the release.
  virtual void cleanup();
  void removePolicy(bool deleteStateMachines);

  /// Programs the request's match option. False means that an earlier programming has covered the request. A failure
  /// is left in the global `error`.
  bool programPolicy(const PolicyUpdateRequest& request);
  /// Requires a run in progress.
  void cancelPolicyProgramming();

  void doHandleActiveIntf(Ovnet::IntfId intf, bool requestUpdate);
  /// `intf` is a physical interface that carries `logicalIntf`.
  void processSingleActiveIntf(Ovnet::IntfId intf, Ovnet::IntfId logicalIntf, MatchTypes matchTypes,
                               bool requestUpdate);
  void updateVrfMap(Ovnet::IntfId intf);
  Selto::String policyConfigIntf(Ovnet::IntfId intf, AttachType attachType) const;
  std::optional<FallbackBehavior> policyConfigFallbackBehavior(Ovnet::IntfId intf, AttachType attachType) const;

  void handlePolicyInstalledStatus(ClassMapMatchOption option, const InstalledStatus& installed);
  void handleIntfInstalledStatus(Ovnet::IntfId intfId, Ovnet::IntfId logicalIntf, ClassMapMatchOption option,
                                 const InstalledStatus& installed);
  void handleLagIntfInstalledStatus(Ovnet::IntfId lagIntf, ClassMapMatchOption option,
                                    const InstalledStatus& installed);

  void showAcls(uint32_t fd, uint32_t n, bool detail);

 protected:
  virtual void handleInitialized();

 private:
  void handleCounterUpdateTime();
};

}  // namespace PolicyMap

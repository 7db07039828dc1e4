#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/runtime/Reactor.h"
#include "platform/schema/Forward.h"
#include "platform/schema/PolicyPublicStatus.h"
#include "varediz/types/Keys.h"

namespace PolicyMap {

class VrfApplicationInfo;
class VrfMembers;

/// An ordered list of match options.
using ClassMapMatchOptions = std::vector<ClassMapMatchOption>;

PolicyMapPublic::ClassMapMatch toPublicMatchOption(ClassMapMatchOption option);

struct IntfToVrfKey {
  Ovnet::IntfId intfId{};
  ClassMapMatchOption option = Option::ipv4;

  SELTO_FIELDS(IntfToVrfKey, intfId, option);
};

/// Publishes where one policy is installed. Its policy-map state machine owns it.
///
/// An interface's status is copied as it changes, unless the policy applies to the interface's whole VRF. The VRF then
/// gets one status for all its members, which is brought up to date by `processPublicVrfStatus`. Only changes are
/// published: construction scans nothing, and destruction removes nothing.
class PolicyMapPublicStatusSm : public Vek::Reactor {
 public:
  /// `vrfConfig` and `vrfApplicationInfo` may be null; every interface is then reported by itself.
  PolicyMapPublicStatusSm(Selto::String policyName, Selto::Ptr<const VrfConfig> vrfConfig,
                          Selto::Ptr<const VrfApplicationInfo> vrfApplicationInfo,
                          Selto::Ptr<const PolicyMapStatus> status,
                          Selto::Ptr<PolicyMapPublic::PolicyMapStatus> publicStatus);
  ~PolicyMapPublicStatusSm() override;

  SELTO_FIXED(policyName, Selto::String);
  SELTO_FIXED(vrfConfig, Selto::Ptr<const VrfConfig>);
  SELTO_FIXED(vrfApplicationInfo, Selto::Ptr<const VrfApplicationInfo>);
  SELTO_FIXED(status, Selto::Ptr<const PolicyMapStatus>);
  SELTO_FIXED(publicStatus, Selto::Ptr<PolicyMapPublic::PolicyMapStatus>);
  /// For the agent; the library neither reads nor raises it.
  SELTO_COUNTER(updatePublicVrfStatus, 135, uint32_t);

  bool builtFrom(const Selto::String& policyName, const Selto::Ptr<const VrfConfig>& vrfConfig,
                 const Selto::Ptr<const VrfApplicationInfo>& vrfApplicationInfo,
                 const Selto::Ptr<const PolicyMapStatus>& status,
                 const Selto::Ptr<PolicyMapPublic::PolicyMapStatus>& publicStatus) const {
    return policyName == policyName_ && vrfConfig == vrfConfig_ && vrfApplicationInfo == vrfApplicationInfo_ &&
           status == status_ && publicStatus == publicStatus_;
  }

  /// Recomputes, for these options, the VRFs whose members have changed since the last call.
  void processPublicVrfStatus(const ClassMapMatchOptions& options);

  Selto::String strDesc() const;

 private:
  using Match = PolicyMapPublic::ClassMapMatch;

  void watchIntfStatus(Ovnet::IntfId intf);
  void handleIntfStatus(Ovnet::IntfId intf, const Selto::Ptr<IntfStatus>* previous);
  void handleIntfToVrfChange(Ovnet::IntfId intf, const L3::VrfName* previous);
  void handleFallbackIntfsChange(Ovnet::IntfId intf);
  void republish(Ovnet::IntfId intf);

  void handlePublicStatus(Ovnet::IntfId intf, ClassMapMatchOption option,
                          const std::optional<InstalledStatus>& installed);
  void processPublicIntfStatus(Ovnet::IntfId intf, Match match, const InstalledStatus& installed);
  void removeVrfStatus(const L3::VrfName& vrf, Match match);

  std::optional<InstalledStatus> aggregate(const L3::VrfName& vrf, ClassMapMatchOption option);
  bool awaitsAMember(const VrfMembers& members, ClassMapMatchOption option);
  std::optional<InstalledStatus> getInstalledStatus(Ovnet::IntfId intf, ClassMapMatchOption option) const;
  std::optional<InstalledStatus> reportedStatus(Ovnet::IntfId intf, ClassMapMatchOption option) const;
  /// The interface's VRF, if the policy applies to all of it.
  std::optional<L3::VrfName> coveringVrf(Ovnet::IntfId intf) const;
  bool isPolicyAppliedOnVrf(const L3::VrfName& vrf) const;

  /// The statuses that a VRF's status stands for.
  std::map<IntfToVrfKey, L3::VrfName> intfToVrf_;
  std::set<L3::VrfName> vrfStatusToUpdate_;
  /// The member that each VRF and option was last seen to wait for.
  std::map<std::pair<L3::VrfName, ClassMapMatchOption>, Ovnet::IntfId> awaitedMember_;

  Selto::Watch intfToVrfWatch_;
  Selto::Watch fallbackIntfsWatch_;
  Selto::Watch intfStatusWatch_;
  std::map<Ovnet::IntfId, Selto::Watch> installedWatches_;
};

Selto::Ptr<PolicyMapPublicStatusSm> policyMapPublicStatusSmFactory(
    Selto::String policyName, Selto::Ptr<const VrfConfig> vrfConfig,
    Selto::Ptr<const VrfApplicationInfo> vrfApplicationInfo, Selto::Ptr<const PolicyMapStatus> status,
    Selto::Ptr<PolicyMapPublic::PolicyMapStatus> publicStatus);

}  // namespace PolicyMap

#pragma once

#include <optional>

#include "platform/runtime/Dir.h"
#include "platform/schema/PolicyConfig.h"
#include "platform/schema/PolicyPublicStatus.h"
#include "platform/schema/PolicyStatus.h"
#include "varediz/dataflow/ImmediateErrorCallback.h"
#include "varediz/dataflow/PolicyIntfMap.h"
#include "varediz/dataflow/engine/Converter.h"

namespace PolicyMap {

/// Serves a map type that the platform cannot program at all, in place of a ServicePolicySm. It fails every application
/// of every policy at once with one text, and answers status requests accordingly. The agent makes it with
/// `immediateErrorSmFactory`, and drops it to stop; what it has written then stays.
///
/// It works in two steps. The configuration of interfaces and VRFs is turned into a PolicyIntfMap, and that map, which
/// it watches like any other input, is turned into status. A policy counts only while its inline class maps use a match
/// option. At its start it clears the statuses and the answers of an earlier run, and it answers nothing until it is
/// ready. An answer is never revised.
class ImmediateErrorSm final : public Dataflow::Converter {
 public:
  /// The last four pointers may be null. `vrfConfig` is read when another input changes, but is not watched.
  ImmediateErrorSm(Selto::Ptr<const IntfConfig> intfConfig, Selto::Ptr<const PolicyMapTypeConfig> policyConfig,
                   Selto::Ptr<const Vek::Dir> statusRequestDir, Selto::Ptr<PolicyMapTypeStatus> status,
                   Selto::String errorMsg, MapType mapType, Selto::Ptr<ImmediateErrorCallback> callback,
                   Selto::Ptr<const VrfConfig> vrfConfig, Selto::Ptr<const VrfApplicationInfo> vrfApplicationInfo,
                   Selto::Ptr<PolicyMapPublic::Status> publicStatus, const Qox::SmControl& control);
  ~ImmediateErrorSm() override;

  static Selto::Ptr<ImmediateErrorSm> ImmediateErrorSmIs(
      const Selto::Ptr<const IntfConfig>& intfConfig, const Selto::Ptr<const PolicyMapTypeConfig>& policyConfig,
      const Selto::Ptr<const Vek::Dir>& statusRequestDir, const Selto::Ptr<PolicyMapTypeStatus>& status,
      const Selto::String& errorMsg, MapType mapType, const Selto::Ptr<ImmediateErrorCallback>& callback,
      const Selto::Ptr<const VrfConfig>& vrfConfig, const Selto::Ptr<const VrfApplicationInfo>& vrfApplicationInfo,
      const Selto::Ptr<PolicyMapPublic::Status>& publicStatus, const Qox::SmControl& control);

  SELTO_FIXED(intfConfig, Selto::Ptr<const IntfConfig>);
  SELTO_FIXED(policyConfig, Selto::Ptr<const PolicyMapTypeConfig>);
  SELTO_FIXED(statusRequestDir, Selto::Ptr<const Vek::Dir>);
  SELTO_FIXED(status, Selto::Ptr<PolicyMapTypeStatus>);
  SELTO_FIXED(errorMsg, Selto::String);
  SELTO_FIXED(mapType, MapType);
  SELTO_FIXED(callback, Selto::Ptr<ImmediateErrorCallback>);
  SELTO_FIXED(vrfConfig, Selto::Ptr<const VrfConfig>);
  SELTO_FIXED(vrfApplicationInfo, Selto::Ptr<const VrfApplicationInfo>);
  SELTO_FIXED(publicStatus, Selto::Ptr<PolicyMapPublic::Status>);

  Selto::Ptr<const PolicyIntfMap> policyIntfMap() const { return policyIntfMap_; }

 private:
  using InputPtr = Selto::Ptr<Dataflow::Input>;
  using NameOutput = Dataflow::KeyedOutput<Selto::String>;
  using IntfOutput = Dataflow::PerEntityOutput<PolicyMapStatus, Ovnet::IntfId>;
  using OptionalName = std::optional<Selto::String>;

  /// A policy that is failed, and where its failures go. It holds the statuses across the platform's callback.
  struct FailingPolicy {
    Selto::String name;
    ClassMapMatches matches;
    Selto::Ptr<PolicyMapStatus> status;
    Selto::Ptr<PolicyMapPublic::PolicyMapStatus> publicStatus;
  };

  // The start.
  void handleInitialized();
  void addOutputs();
  Dataflow::Program program();
  void clearStatus();
  void clearPublicStatus();

  // From the configuration of interfaces and VRFs to the map of applications.
  InputPtr applicationsInput();
  InputPtr overridesInput();
  InputPtr membershipsInput();
  void handleApplication(Ovnet::IntfId intfId, const std::optional<IntfApplicationDetail>& old,
                         const std::optional<IntfApplicationDetail>& now);
  void removeApplication(Ovnet::IntfId intfId, const Selto::String& policyName);
  void addApplication(Ovnet::IntfId intfId, const Selto::String& policyName);
  void handleOverride(Ovnet::IntfId intfId, const OptionalName& old, const OptionalName& now);
  void setOverride(Ovnet::IntfId intfId, const Selto::String& overridingPolicy);
  void removeOverride(Ovnet::IntfId intfId, const OptionalName& old);
  void handleMembership(Ovnet::IntfId intfId, const std::optional<L3::VrfName>& vrfName);
  /// `policyAs` and `vrfAs` are what the trace calls the keys.
  void recordExplicit(const Selto::String& policyName, Ovnet::IntfId intfId, std::string_view policyAs);
  void eraseExplicit(const Selto::String& policyName, Ovnet::IntfId intfId, std::string_view policyAs);
  void recordInVrf(const Selto::String& policyName, const L3::VrfName& vrfName, Ovnet::IntfId intfId,
                   std::string_view policyAs);
  void eraseFromVrf(const Selto::String& policyName, const L3::VrfName& vrfName, Ovnet::IntfId intfId,
                    std::string_view policyAs, std::string_view vrfAs);
  void cacheVrf(Ovnet::IntfId intfId, const std::optional<L3::VrfName>& vrfName);
  bool isRecorded(const Selto::String& policyName, Ovnet::IntfId intfId) const;
  OptionalName policyAppliedOn(Ovnet::IntfId intfId) const;
  std::optional<L3::VrfName> vrfOf(Ovnet::IntfId intfId) const;
  /// Absent without a VRF, and empty for a VRF without a policy.
  OptionalName policyOfVrf(const std::optional<L3::VrfName>& vrfName) const;

  // From that map and the configuration of policies to status.
  InputPtr explicitIntfsInput();
  InputPtr vrfIntfsInput();
  InputPtr vrfsInput();
  InputPtr policiesInput();
  void handleExplicitIntf(const Selto::String& policyName, Ovnet::IntfId intfId, bool added);
  void handleVrfIntf(const Selto::String& policyName, Ovnet::IntfId intfId, bool added);
  void updateIntfStatus(const Selto::String& policyName, Ovnet::IntfId intfId, bool added);
  void updatePublicIntfStatus(const Selto::String& policyName, Ovnet::IntfId intfId, bool added);
  void updatePublicVrfStatus(const Selto::String& policyName, const L3::VrfName& vrfName,
                             const std::optional<Selto::Ptr<VrfMembers>>& members);
  void handlePolicy(const Selto::String& policyName, const Selto::Ptr<const PolicyMapSubConfig>& currCfg);
  FailingPolicy addPolicy(const Selto::String& policyName, ClassMapMatches matches);
  void removePolicy(const Selto::String& policyName);
  void removePublicPolicy(const Selto::String& policyName);
  void failExplicitIntfs(const FailingPolicy& policy);
  void failVrfs(const FailingPolicy& policy);
  void failIntf(const FailingPolicy& policy, Ovnet::IntfId intfId);
  void clearIntf(const Selto::String& policyName, Ovnet::IntfId intfId);
  void clearIntfs(const FailingPolicy& policy);
  std::optional<FailingPolicy> failingPolicy(const Selto::String& policyName) const;
  InstalledStatus failure() const { return {InstalledState::failed, errorMsg()}; }

  // Status requests.
  InputPtr requestsInput();
  void handleReady() override;
  void answerClient(const Selto::Ptr<const PolicyMapStatusRequestDir>& client);
  void handleStatusRequest(Kesh::UniqueId requestId, const std::optional<PolicyUpdateType>& requestType);
  void updateAnswer(Kesh::UniqueId requestId, const std::optional<PolicyUpdateType>& requestType);
  OperationProgress progressOf(Kesh::UniqueId requestId, const PolicyUpdateType& requestType) const;
  OperationProgress progressOf(const OptionalName& policyName) const;
  void answer(Kesh::UniqueId requestId, OperationProgress progress);
  void deleteAnswer(Kesh::UniqueId requestId);

  const Selto::Ptr<PolicyIntfMap> policyIntfMap_ = Selto::make<PolicyIntfMap>();
  /// Of the policies whose configuration uses a match option.
  Selto::Hashed<Selto::String, ClassMapMatches> classMapMatchCache_;
  /// The VRF under which an interface is recorded, if it is.
  Selto::Hashed<Ovnet::IntfId, L3::VrfName> intfToVrfCache_;

  NameOutput* statusOutput_ = nullptr;
  NameOutput* publicStatusOutput_ = nullptr;
  IntfOutput* intfOutput_ = nullptr;
  IntfOutput* intfStatusOutput_ = nullptr;
};

inline Selto::Ptr<ImmediateErrorSm> immediateErrorSmFactory(
    const Selto::Ptr<const IntfConfig>& intfConfig, const Selto::Ptr<const PolicyMapTypeConfig>& policyConfig,
    const Selto::Ptr<const Vek::Dir>& statusRequestDir, const Selto::Ptr<PolicyMapTypeStatus>& status,
    const Selto::String& errorMsg, MapType mapType, const Selto::Ptr<ImmediateErrorCallback>& callback,
    const Selto::Ptr<const VrfConfig>& vrfConfig, const Selto::Ptr<const VrfApplicationInfo>& vrfApplicationInfo,
    const Selto::Ptr<PolicyMapPublic::Status>& publicStatus, const Qox::SmControl& control) {
  return ImmediateErrorSm::ImmediateErrorSmIs(intfConfig, policyConfig, statusRequestDir, status, errorMsg, mapType,
                                              callback, vrfConfig, vrfApplicationInfo, publicStatus, control);
}

}  // namespace PolicyMap

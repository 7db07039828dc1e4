#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

#include "platform/net/Address.h"
#include "platform/runtime/Reactor.h"
#include "platform/runtime/SmControl.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/Timer.h"
#include "platform/schema/Forward.h"
#include "varediz/servicepolicy/ServicePolicyInputs.h"
#include "varediz/types/Enums.h"
#include "varediz/types/Keys.h"

namespace PolicyMap {

class FallbackReviews;
class FieldSetToPolicyMergeSm;
class GroupPolicerData;
class InstalledStatusMirror;
class NexthopSm;
class PolicyMapCounterStatusWriterBase;
class PolicyMapGlobalData;
class PolicyMapSm;
class PolicyMapSmCommonData;
class RedirectTunnelSm;
class RedirectVxlanConverterSm;
class UpdateProcessor;
class UpdateQueue;
class UpdateResults;
class VrfRouting6InfoSm;
class VrfRoutingInfoSm;

/// The library's entry point: it keeps the hardware in step with the policies of one map type.
///
///   const auto sm = ServicePolicySm::ServicePolicySmIs({.intfConfig = intfConfig, ...});
///   sm->allowMacAclIs(true);
///   sm->initializedIs(true);
///   ...  // run the event loop
///   sm->cleanup();
///
/// It creates one PolicyMapSm for each configured policy, and tells it on which interfaces to be active. The policies
/// post update requests, which this machine queues, carries out through the hardware helper, and answers.
///
/// An interface may also name a fallback policy. That runs while the interface is under review, which is while its
/// primary policy is missing, or is being rewritten and has not yet been programmed with success: FallbackReviews
/// decides when.
///
/// A platform adapts it by overriding the virtual operations, and creates its subclass with Vek::makeActive.
class ServicePolicySm : public Vek::Reactor, public ServicePolicyInputs {
 public:
  class ReadySm;

  static constexpr Selto::Duration policyQueueTimeLimitInitial = 1;
  static constexpr Selto::Duration pendingOperationTimeoutDefault = 300;
  static constexpr Selto::Duration counterPollDefaultInterval = 0;
  static constexpr Selto::Duration sweeperIntervalDefault = 120;
  static constexpr Selto::Duration sweeperRunTimeLimitDefault = 1;

  /// Programs nothing: the work begins with `initializedIs(true)`. A missing `policyConfig`, `statusRequestDir`,
  /// `status`, `lagConfig` or `aclHelper` raises std::invalid_argument "null pointer given for " and its name.
  explicit ServicePolicySm(Inputs inputs, OptionalConsArgs args = {});
  /// Call `cleanup` first.
  ~ServicePolicySm() override;

  static Selto::Ptr<ServicePolicySm> ServicePolicySmIs(Inputs inputs, OptionalConsArgs args = {});

  /// "ServicePolicySm(QOS)"
  Selto::String strDesc() const;

  // Settings. Choose the switches and the agent's name before start-up.

  SELTO_VALUE(allowIpAcl, 148, bool, true);
  SELTO_VALUE(allowIpv6Acl, 149, bool, true);
  /// Only held for the platform. `allowMplsMatch` is what admits MPLS.
  SELTO_VALUE(allowMplsAcl, 150, bool, true);
  SELTO_VALUE(allowMacAcl, 151, bool);
  SELTO_VALUE(allowMplsMatch, 152, bool, true);
  /// Only held for the platform. The switch that counts is that of the global data.
  SELTO_VALUE(structuredAcl, 153, bool);
  SELTO_VALUE(allowL2Intf, 154, bool);
  SELTO_VALUE(schedulerRoot, 158, Selto::Ptr<Kesh::TaskSchedulerRoot>);
  /// Whether tunnel interfaces may carry IPv4 policies.
  SELTO_VALUE(allowTunnelIntf, 159, bool);
  /// Admits interfaces of every kind, routed or not.
  SELTO_VALUE(isConfigDriven, 190, bool);
  /// Begins the name of the ring-buffer trace file.
  SELTO_VALUE(agentName, 191, Selto::String);
  /// How long one run of the update queue goes on taking requests.
  SELTO_VALUE(policyQueueTimeLimit, 254, Selto::Duration, policyQueueTimeLimitInitial);
  /// How long an asynchronous hardware operation may take. A change applies from the next operation on.
  SELTO_VALUE(pendingOperationTimeout, 265, Selto::Duration, pendingOperationTimeoutDefault);
  /// The pause between two polls of all counters. 0 turns polling off.
  SELTO_HANDLED_VALUE(counterPollInterval, 271, Selto::Duration, scheduleCounterPoll, counterPollDefaultInterval);
  /// The pause between two sweeps of old results. 0 turns the sweeper off.
  SELTO_HANDLED_VALUE(sweeperInterval, 301, Selto::Duration, handleSweeperInterval, sweeperIntervalDefault);
  /// The age at which a result is swept.
  SELTO_VALUE(sweeperDeleteThreshold, 302, Selto::Duration, 403);
  SELTO_VALUE(sweeperRunTimeLimit, 304, Selto::Duration, sweeperRunTimeLimitDefault);

  // Life cycle.

  /// True starts the machine and false stops it. It can be started again.
  SELTO_HANDLED_VALUE(initialized, 322, bool, handleInitialized);
  /// Rises once the backlog of start-up has been worked off, after a minute at the latest.
  SELTO_VALUE(smReady, 314, bool);

  /// Removes every policy and stops the machine. The hardware is cleared as the event loop goes on running.
  virtual void cleanup();
  void vekDoZombieReactors(bool zombie) override;
  void setSmReady();

  // State.

  /// Null before start-up. Every change of `initialized` brings a new one.
  SELTO_READABLE(commonData, 200, Selto::Ptr<PolicyMapGlobalData>);
  SELTO_VALUE(counterStatusHelper, 201, Selto::Ptr<PolicyMapCounterStatusWriterBase>);
  SELTO_SHARED_MAP(policyMapSm, 202, PolicyMapSmKey, PolicyMapSm, key);
  /// The policies whose state machines are still to be created or deleted.
  SELTO_SET(pendingPolicyExistence, 208, Selto::String);
  SELTO_OWNED_MAP(vrfRoutingInfoSm, 229, L3::VrfName, VrfRoutingInfoSm);
  SELTO_OWNED_MAP(vrfRouting6InfoSm, 230, L3::VrfName, VrfRouting6InfoSm);
  /// The primary and the fallback policies that are bound now.
  SELTO_MAP(intfPolicy, 231, Ovnet::IntfId, IntfApplicationDetail);
  SELTO_MAP(intfFallbackPolicy, 232, Ovnet::IntfId, Selto::String);
  /// The number of the latest request that was taken in.
  SELTO_COUNTER(enqueueNumber, 188, uint64_t);
  /// The identifier of the next batch.
  SELTO_COUNTER(requestBatchId, 259, uint64_t, 1);
  /// Where the next sweep resumes.
  SELTO_VALUE(sweeperBookmark, 306, PolicyUpdateType);
  SELTO_OWNED(redirectVxlanConverterSm, 185, RedirectVxlanConverterSm);
  /// Exists from start-up on, if there are both `nexthopConfig` and `nexthopStatus`.
  SELTO_OWNED(nexthopSm, 309, NexthopSm);
  SELTO_OWNED(readySm, 316, ReadySm);
  SELTO_OWNED(redirectTunnelSm, 319, RedirectTunnelSm);

  /// The state machine of the policy of that name, or null.
  Selto::Ptr<PolicyMapSm> policyMapSmNamed(const Selto::String& name) const { return policyMapSm({name, {}}); }

  /// A new converter, the caller's to keep, that publishes in a status which policies use which field set. Requires a
  /// started machine that has a `fieldSetConfig`.
  Selto::Ptr<FieldSetToPolicyMergeSm> makeFieldSetToPolicyMergeSm(const Qox::SmControl& control) const;
  Selto::Ptr<FieldSetToPolicyMergeSm> makeFieldSetToPolicyMergeSmForStatus(
      const Qox::SmControl& control, const Selto::Ptr<PolicyMapTypeStatus>& target) const;

  // What a platform may replace.

  /// Asks the hardware helper.
  virtual bool intfExists(Ovnet::IntfId intf) const;
  /// Empty. Otherwise it ends the name of the ring-buffer trace file.
  virtual Selto::String sliceName() const;
  /// Whether `allowedIntfForType` holds for any match option.
  virtual bool allowedIntf(Ovnet::IntfId intf);
  /// Whether a policy may match traffic of that option on the interface.
  virtual bool allowedIntfForType(Ovnet::IntfId intf, ClassMapMatchOption option);
  /// Whether the interface routes traffic of that option.
  virtual bool allowedL3IntfForType(Ovnet::IntfId intf, ClassMapMatchOption option) const;
  virtual Selto::Ptr<PolicyMapSm> createPolicyMapSm(const PolicyMapSmKey& key,
                                                    const Selto::Ptr<const PolicyMapConfig>& policyMapConfig,
                                                    const Selto::Ptr<PolicyMapStatus>& policyMapStatus);
  /// Empty global data. Override it to set the inputs and switches that start-up does not hand on.
  virtual Selto::Ptr<PolicyMapGlobalData> createCommonData();
  /// A writer into `status`. An override must not return null.
  virtual Selto::Ptr<PolicyMapCounterStatusWriterBase> createCounterStatusWriter();
  virtual void initializeCounterPollClock();

  // Policies.

  /// Creates, deletes or replaces the policy's state machine, as its configuration demands.
  virtual void handlePolicyMap(const Selto::String& name);
  /// Has `handlePolicyMap` called from the event loop, if there is anything for it to do.
  virtual void handlePolicyMapConfig(const Selto::String& name);
  /// Removes one match option of a policy from the hardware, and returns the helper's error text.
  Selto::String deletePolicy(const Selto::Ptr<PolicyMapSmCommonData>& policyData, ClassMapMatchOption option);
  Selto::Ptr<GroupPolicerData> initGroupPolicerData();

  // Bindings. `policyChange` says that the interface's configured policies have changed, rather than its own state, so
  // that a client may be waiting for an answer.

  virtual void handleIntfConfig(Ovnet::IntfId intf, bool policyChange, AttachType attachType);
  /// Brings one binding in line with the configuration.
  virtual void handleIntf(Ovnet::IntfId intf, bool policyChange, AttachType attachType);
  /// `handleIntf`, if the interface is in that VRF for the address family.
  virtual void handleVrfIntf(const L3::VrfName& vrf, Ovnet::AddressFamily af, Ovnet::IntfId intf, bool policyChange,
                             AttachType attachType);
  /// Binds the named policy, if the interface is eligible. The empty name unbinds.
  virtual void doHandleIntf(Ovnet::IntfId intf, bool policyChange, AttachType attachType,
                            const Selto::String& policyName);
  virtual void handleIntfAndIntfFallback(Ovnet::IntfId intf, bool policyChange);

  /// Whether the interface names a primary policy that is configured.
  bool hasPrimaryPolicy(Ovnet::IntfId intf) const;
  /// The configured policy's name, or the empty one.
  Selto::String policyConfigIntf(Ovnet::IntfId intf, AttachType attachType) const;
  /// The bound policy. A fallback binding has no behaviour.
  IntfApplicationDetail policyIntf(Ovnet::IntfId intf, AttachType attachType) const;
  void policyIntfIs(Ovnet::IntfId intf, AttachType attachType, const Selto::String& policyName,
                    std::optional<FallbackBehavior> behavior);
  void policyIntfDel(Ovnet::IntfId intf, AttachType attachType);

  /// Record in the policy's data that a request to add or remove an interface has been carried out.
  static void updatePolicyIntf(const Selto::Ptr<PolicyMapSmCommonData>& policyData, Ovnet::IntfId intf,
                               Ovnet::IntfId activeIntf, ClassMapMatchOption option, bool remove);
  static void updatePolicyIntfVrfName(const Selto::Ptr<PolicyMapSmCommonData>& policyData, Ovnet::IntfId intf,
                                      Ovnet::IntfId activeIntf, const L3::VrfName& vrf, ClassMapMatchOption option,
                                      bool remove);

  // Changes of the inputs. A change of status has the interface's bindings evaluated again. A change of configuration
  // is only traced, and is there for a platform to override.

  virtual void handleIpIntfStatus(Ovnet::IntfId intf, bool policyChange, bool entryDelete);
  virtual void handleIpIntfConfig(Ovnet::IntfId intf, bool policyChange, bool entryDelete);
  virtual void handleIpv6IntfStatus(Ovnet::IntfId intf, bool policyChange, bool entryDelete);
  virtual void handleIpv6IntfConfig(Ovnet::IntfId intf, bool policyChange, bool entryDelete);
  virtual void handleVrfStatus(Ovnet::IntfId intf, bool policyChange);
  virtual void handleVrfConfig(Ovnet::IntfId intf, bool policyChange);

  /// Evaluates again the bindings of the VRF's interfaces.
  void handleRouting(const L3::VrfName& vrf, Ovnet::AddressFamily af);
  /// Makes the physical interface a member of `lag`, or of no port-channel if that is null.
  void handleIntfLag(Ovnet::IntfId intf, const Selto::Ptr<const Interface::EthLagIntfConfig>& lag);
  /// A change of the port-channel's members asked for the primary's binding of a member that joins, or of all its
  /// members again, in the VRF that it has `moved` into since (FallbackReviews::primaryBoundAMember).
  void primaryBoundAMember(Ovnet::IntfId member, Ovnet::IntfId intf, bool moved);
  /// Switch the policies that use the list or the class to their fallbacks, ahead of their rewrite.
  void handleAcl(const Selto::String& name, Acl::AclType type);
  void handleClass(const Selto::String& name);

  /// Tell those who use a nexthop group that it resolves differently. Without a name, they do so for every group.
  void handleNexthopIndexForNexthopGroup(const Selto::String& group);
  void handleV4HFecNexthopIndexForNexthopGroup(const Selto::String& group);
  void handleV6HFecNexthopIndexForNexthopGroup(const Selto::String& group);
  void handleNexthopIndexForNexthopGroup();
  void handleV4HFecNexthopIndexForNexthopGroup();
  void handleV6HFecNexthopIndexForNexthopGroup();

  // Requests and results.

  /// The requests that wait for the hardware.
  const UpdateQueue& updateQueue() const;
  /// Whether a request that has been carried out waits for the helper to report its batch, or for the commit of its
  /// run. Until then it is unanswered, and its interfaces have no new installed status.
  bool awaitsBatchResult() const;
  /// Records the outcome of a change, and answers the status requests for it.
  void updateStatus(const PolicyUpdateType& type, OperationProgress progress, const Selto::String& error = {});

 protected:
  /// Start-up, and its counterpart when `initialized` has gone back to false.
  virtual void handleInitialized();
  void handleNotificationSwitch(bool active) override;
  void commonDataIs(Selto::Ptr<PolicyMapGlobalData> commonData);

 private:
  // ServicePolicySm.cpp
  void watchInputs();
  void openTraceFile();
  void handOnInputs();
  void resetStatus();
  void resetHardware();
  void start();
  void startCounters();
  void createRegistries();
  void startNexthopSm();
  void startTunnelMachines();
  void createFeatureRegistries();
  void handOnFlowTracking();
  void stop();
  void handleSweeperInterval();
  /// Whether a policy, a request or an asynchronous operation is still pending.
  bool hasBacklog() const;

  // ServicePolicySmPolicies.cpp
  void handlePolicyExistenceClock();
  void createPolicy(const PolicyMapSmKey& key, const Selto::Ptr<const PolicyMapConfig>& config);
  void destroyPolicy(const PolicyMapSmKey& key);
  void removeAllPolicies();
  void handleCounterUpdateTime(const Selto::String& name);
  void scheduleCounterPoll();
  void handleCounterPollingClock();
  void watchNexthopGroups();
  void handleHFecNexthopIndexForNexthopGroup(const Selto::String& group, Acl::AclType type);

  // ServicePolicySmEligibility.cpp
  /// None, if the interface does not exist.
  MatchTypes allowedMatchTypes(Ovnet::IntfId intf);

  // ServicePolicySmBinding.cpp
  void answerNothingToProgram(Ovnet::IntfId intf);
  void handlePrimaryIntf(Ovnet::IntfId intf, bool policyChange, const Selto::String& configured);
  /// Says whether the interface was taken out of the old policy.
  bool leavePolicy(Ovnet::IntfId intf, AttachType attachType, const IntfApplicationDetail& old,
                   const IntfApplicationDetail& wanted);
  void recordBinding(Ovnet::IntfId intf, AttachType attachType, const IntfApplicationDetail& binding);
  void enterPolicy(Ovnet::IntfId intf, AttachType attachType, const Selto::String& name, MatchTypes allowed);
  void bindNewPolicy(PolicyMapSm& sm);
  void handleReviewIntfFallbackPolicy(Ovnet::IntfId intf);
  void activateFallbackPolicy(const Selto::String& policyName);
  /// Says whether any policy has the class. `caller` is for the trace.
  bool switchPoliciesWithClass(const Selto::String& className, std::string_view caller);

  // ServicePolicySmRouting.cpp
  void readRoutingDirs();
  void handleRoutingDir(const Selto::String& name);
  void followRouting(const L3::VrfName& vrf);
  void handleRoutingV6Dir(const Selto::String& name);

  const std::unique_ptr<FallbackReviews> reviews_;
  const std::unique_ptr<UpdateResults> results_;
  const std::unique_ptr<UpdateProcessor> processor_;
  const std::unique_ptr<InstalledStatusMirror> statusMirror_;

  std::vector<Selto::Watch> inputWatches_;
  Selto::Watch reviewWatch_;
  std::vector<Selto::Ptr<Vek::Reactor>> entryWatchers_;
  Vek::Timer policyExistenceClock_{*this, &ServicePolicySm::handlePolicyExistenceClock};
  /// Absent until the first start-up.
  std::optional<Vek::Timer> counterPollingClock_;
};

std::ostream& operator<<(std::ostream& stream, const ServicePolicySm* sm);

/// The fallback behaviour that is configured with the interface's primary policy, if any.
std::optional<FallbackBehavior> policyConfigFallbackBehaviorImpl(Ovnet::IntfId intf,
                                                                 const Selto::Ptr<const IntfConfig>& intfConfig);

/// Whether `intf` is a VLAN interface that an entity of `dir` lists. Accepts null.
bool isDynamicVlanIntf(Ovnet::IntfId intf, const Selto::Ptr<const Vek::Dir>& dir);

/// `intf`, and then the bound interfaces under it: its subinterfaces, and itself once more.
std::vector<Ovnet::IntfId> getActiveIntf(Ovnet::IntfId intf, const Selto::Ptr<const PolicyMapGlobalData>& globalData);

}  // namespace PolicyMap

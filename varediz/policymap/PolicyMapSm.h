#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/runtime/Dir.h"
#include "platform/runtime/Reactor.h"
#include "platform/runtime/Timer.h"
#include "platform/schema/Forward.h"
#include "platform/schema/PolicyConfig.h"
#include "platform/schema/PolicyStatus.h"
#include "varediz/policymap/VrfCounts.h"
#include "varediz/programming/ProgrammedPolicy.h"
#include "varediz/types/ClassMapInfoCache.h"
#include "varediz/types/Enums.h"
#include "varediz/types/Keys.h"

namespace Qox {
struct SmControl;
}

namespace PolicyMap {

class AclSm;
class ActiveClasses;
class ClassMapSm;
class FlowTrackerInterfaceSm;
class PolicyActive;
class PolicyMapAclHelper;
class PolicyMapCounterStatusWriterBase;
class PolicyMapGlobalData;
class PolicyMapPublicStatusSm;
class PolicyMapSmCommonData;
class PolicyProgrammer;
class RulePriorityData;
class SflowInterfaceCollectorSm;
struct PolicyUpdateRequest;

/// The state machine of one policy. The service-policy state machine owns it, and a platform that derives from it
/// substitutes its own kind in ServicePolicySm::createPolicyMapSm.
///
/// It works in two halves, with the service policy's queue between them. When the configuration or `policyActive`
/// changes, it brings its classes and its records of interfaces into line at once, and posts a request for each match
/// option whose hardware state is now wrong. When the queue comes to such a request, programPolicy records the option's
/// rules afresh and has a programmer push them through the hardware helper. The outcome comes back as the common data's
/// `policyUpdateStatus`, and goes from there into the policy's status.
class PolicyMapSm : public Vek::Reactor, private ProgrammedPolicy {
 public:
  PolicyMapSm(Selto::Ptr<PolicyMapGlobalData> globalCommonData, PolicyMapSmKey key,
              Selto::Ptr<const PolicyMapConfig> policyMapConfig, Selto::Ptr<const ClassMapTypeConfig> classTypeConfig,
              Selto::Ptr<PolicyMapStatus> status, Selto::Ptr<const PolicyMapTypeConfig> policyConfig,
              Selto::Ptr<const IntfConfig> intfConfig);
  ~PolicyMapSm() override;

  /// Takes the constructor's arguments.
  template <class... Args>
  static Selto::Ptr<PolicyMapSm> PolicyMapSmIs(Args&&... arguments) {
    return Vek::makeActive<PolicyMapSm>(std::forward<Args>(arguments)...);
  }

  SELTO_FIXED(globalCommonData, Selto::Ptr<PolicyMapGlobalData>);
  SELTO_FIXED(key, PolicyMapSmKey);
  SELTO_FIXED(policyMapConfig, Selto::Ptr<const PolicyMapConfig>);
  SELTO_FIXED(classTypeConfig, Selto::Ptr<const ClassMapTypeConfig>);
  SELTO_FIXED(status, Selto::Ptr<PolicyMapStatus>);
  SELTO_FIXED(policyConfig, Selto::Ptr<const PolicyMapTypeConfig>);
  SELTO_FIXED(intfConfig, Selto::Ptr<const IntfConfig>);
  const Selto::String& name() const { return key_.name; }
  const Selto::String& vrf() const { return key_.vrf; }
  /// "PolicyMapSm(name)"
  Selto::String strDesc() const;

  // Life cycle.

  /// Set these before `initialized`. A VRF-aware policy requires the two directories.
  SELTO_VALUE(ipStatus, Selto::silent, Selto::Ptr<const Ip::Status>);
  SELTO_VALUE(ip6Status, Selto::silent, Selto::Ptr<const Ip6::Status>);
  SELTO_VALUE(routingVrfInfoDir, Selto::silent, Selto::Ptr<const Vek::Dir>);
  SELTO_VALUE(routing6VrfInfoDir, Selto::silent, Selto::Ptr<const Vek::Dir>);
  SELTO_HANDLED_VALUE(initialized, Selto::silent, bool, handleInitialized);
  /// Null until `initialized`. It outlives this machine for as long as requests refer to it.
  SELTO_READABLE(policyCommonData, Selto::silent, Selto::Ptr<PolicyMapSmCommonData>);

  /// Requests the policy's removal from the hardware, and lets go of its classes. Call it before the release.
  virtual void cleanup();
  /// Posts the requests of the removal.
  void removePolicy(bool deleteStateMachines);

  // Classes.

  /// The version of the configuration that is in force.
  SELTO_READABLE(policyMap, Selto::silent, Selto::Ptr<const PolicyMapSubConfig>);
  /// Every position at which a class is listed.
  SELTO_MAP(classPrio, Selto::silent, ClassPriority, Selto::String);
  /// A listed class has a state machine once both its class map and its actions are configured.
  SELTO_SHARED_MAP(classMapSm, Selto::silent, Selto::String, ClassMapSm, name);

  /// The first position at which the class is listed, or 0. That listing shadows any later ones.
  ClassPriority programmedAt(const Selto::String& className) const;
  bool mplsRuleInPolicy() const;

  // Programming.

  /// The programming run in progress, or null.
  SELTO_VALUE(policyProgrammer, Selto::silent, Selto::Ptr<PolicyProgrammer>);

  /// Programs the request's match option, or returns false if an earlier programming has covered the request. A
  /// failure is left in the global `error`. A run that pauses goes on by itself, and ends in the hardware helper's
  /// `asyncOperationResult`.
  bool programPolicy(const PolicyUpdateRequest& request);
  /// Abandons the run in progress, of which there must be one, and ends its operation without an error.
  void cancelPolicyProgramming();
  /// Whether a run is between two slices.
  bool programmingPaused() const { return policyProgrammerTimer_.armed(); }

  // Interfaces and VRFs. A policy is applied to logical interfaces. Each is carried by physical ones: itself, its
  // parent, or the members of a port-channel.

  /// The owner writes here on which logical interfaces, and for which match options, the policy is to be active.
  SELTO_FIXED(policyActive, Selto::Ptr<PolicyActive>);
  /// The number of VRFs in which the policy is some interface's fallback. It stays 0 unless the policy is VRF-aware.
  SELTO_READABLE(fallbackVrfCount, Selto::silent, uint32_t);

  /// Follows the entry of `policyActive` for one logical interface. With `requestUpdate`, each change is requested of
  /// the hardware; without, it is recorded as if it had been carried out.
  void doHandleActiveIntf(Ovnet::IntfId intf, bool requestUpdate);
  /// Makes `matchTypes` the logical interface's entry of `policyActive`, and asks again what was asked of the hardware
  /// for it and not carried out, for the options that it still allows, even where the entry stays as it was: a
  /// fallback's installation is dropped once its primary has been programmed after it. An interface that has moved
  /// since it was last requested is moved instead, out of the VRF that it was requested in and into its new one.
  void requestAgainWhereNotCarriedOut(Ovnet::IntfId intf, MatchTypes matchTypes);
  /// The same for just one physical interface, `intf`, and the given options.
  void processSingleActiveIntf(Ovnet::IntfId intf, Ovnet::IntfId logicalIntf, MatchTypes matchTypes,
                               bool requestUpdate);
  /// Whether the logical interface is active, but was last requested in another VRF than the one it has now. Handling
  /// it again moves it: it leaves the policy in the old VRF, and is added in the new.
  bool movedToAnotherVrf(Ovnet::IntfId intf) const;
  /// Whether the last programming of the option began as an update in place that changes none of its rules, as one
  /// made only for an interface change does: until its run commits the table keeps its rules working, which are the
  /// policy's, and where the run is refused before then, it keeps them and its bindings as they were.
  bool keptRulesInPlace(ClassMapMatchOption option) const { return keptRulesInPlace_.contains(option); }
  /// Whether the option's last programming began as an update in place of its table: until its run commits, the old
  /// rules stay working, bound where they were, and a refusal leaves them so.
  bool updatedInPlace(ClassMapMatchOption option) const { return updatedInPlace_.contains(option); }

  /// Whether the policy's actions depend on the ingress VRF. If not, its only VRF is "default".
  virtual bool isVrfAware() const;
  /// Brings the VRF map up to date with what the active and fallback interfaces bring, counting `intf` again because
  /// it has changed.
  void updateVrfMap(Ovnet::IntfId intf);
  /// What the VRF map follows. The counts are kept as interfaces change, and are worked out anew only when the policy
  /// may have missed a change: before it is initialized, or while it is not VRF-aware.
  const VrfCounts& vrfCounts() const { return vrfCounts_; }
  /// The same counts, worked out from all the interfaces.
  VrfCounts vrfCountsFromScratch() const;
  /// Brings the map up to date if the VRF's routing has changed whether it belongs there, and no interface has done
  /// that yet. An interface that names the policy as its fallback, but is not bound, may be the only one in the VRF.
  void handleVrfRouting(const L3::VrfName& vrfName);
  /// Whether the interface's VRF is counted because it names the policy as its fallback.
  bool countsAsFallback(Ovnet::IntfId intf) const;
  /// Empty when no such policy is configured.
  Selto::String policyConfigIntf(Ovnet::IntfId intf, AttachType attachType) const;
  std::optional<FallbackBehavior> policyConfigFallbackBehavior(Ovnet::IntfId intf, AttachType attachType) const;

  // What the policy publishes. InstalledStatusWriter describes the three kinds of report.

  void handlePolicyInstalledStatus(ClassMapMatchOption option, const InstalledStatus& installed,
                                   Selto::Time programmed);
  void handleIntfInstalledStatus(Ovnet::IntfId intfId, Ovnet::IntfId logicalIntf, ClassMapMatchOption option,
                                 const InstalledStatus& installed);
  void handleLagIntfInstalledStatus(Ovnet::IntfId lagIntf, ClassMapMatchOption option,
                                    const InstalledStatus& installed);

  /// Each new time has the counters read. Requires `initialized`.
  SELTO_HANDLED_VALUE(counterUpdateRequestTime, Selto::silent, Selto::Time, handleCounterUpdateTime);

  /// Writes to the file descriptor `fd` the frame of a listing that the hardware helper fills: with `detail` rule by
  /// rule, and otherwise option by option. `argument` is passed on to the helper.
  void showAcls(uint32_t fd, uint32_t argument, bool detail);
  static constexpr uint8_t rulesToDisplayPerHeader = 5;

  /// Start-up creates each of these if the agent has its output. A creator keeps a machine that has the same inputs.
  SELTO_OWNED(publicStatusSm, Selto::silent, PolicyMapPublicStatusSm);
  SELTO_READABLE(activeIntfMergeSm, Selto::silent, Selto::Ptr<SflowInterfaceCollectorSm>);
  SELTO_READABLE(activeIntfFtMergeSm, Selto::silent, Selto::Ptr<FlowTrackerInterfaceSm>);

  Selto::Ptr<SflowInterfaceCollectorSm> activeIntfMergeSmIs(const Selto::Ptr<const PolicyActive>& policyActive,
                                                            const Selto::Ptr<const ActiveClasses>& activeClasses,
                                                            const Selto::Ptr<Sflow::InterfaceCollector>& sflowCollector,
                                                            const Qox::SmControl& control);
  Selto::Ptr<FlowTrackerInterfaceSm> activeIntfFtMergeSmIs(
      const Selto::Ptr<const PolicyMapConfig>& policyMapConfig, const Selto::Ptr<const PolicyActive>& policyActive,
      const Selto::Ptr<const ActiveClasses>& activeClasses, PolicyMapDirection direction,
      const Selto::Ptr<FlowTracking::Client::FlowTrackerIntfConfigs>& flowTrackerIntfConfigs,
      const Qox::SmControl& control);
  Selto::Ptr<SflowInterfaceCollectorSm> activeIntfMergeSmDel();
  Selto::Ptr<FlowTrackerInterfaceSm> activeIntfFtMergeSmDel();

 protected:
  virtual void handleInitialized();
  virtual void handleCurrCfg();
  /// Runs when the class map of that name is added to, replaced in or removed from the configuration.
  virtual void handleClassMap(const Selto::String& className);
  virtual void handleActiveIntf(Ovnet::IntfId intf, bool requestUpdate);
  /// Runs when the VRF has entered or left the policy.
  virtual void handleVrf(const L3::VrfName& vrfName);
  virtual void handleVrf();
  /// The base admits a VRF that routes IPv4 or IPv6.
  virtual bool allowedInVrfMap(const L3::VrfName& vrfName);

  // What these return is neither stored nor initialized yet.
  virtual Selto::Ptr<PolicyMapSmCommonData> createCommonData();
  virtual Selto::Ptr<ClassMapSm> createClassMapSm(const Selto::Ptr<const ClassMapConfig>& classMapConfig,
                                                  const Selto::Ptr<const ClassMapSubConfig>& rawClassMap,
                                                  const Selto::Ptr<const ClassAction>& classAction,
                                                  Kesh::UniqueId statusVersion);

  void handleNotificationSwitch(bool active) override;

 private:
  struct ClassConfig;
  using Rules = Selto::Ptr<RulePriorityData>;

  PolicyMapSmKey policyKey() const override { return key_; }
  Selto::Ptr<const ClassAction> classActionOf(const Selto::String& className) const override;

  PolicyMapGlobalData& global() const;
  PolicyMapSmCommonData& policy() const;
  PolicyMapAclHelper& aclHelper() const;
  PolicyMapCounterStatusWriterBase& counterWriter() const;

  // PolicyMapSm.cpp
  void policyCommonDataIs(const Selto::Ptr<PolicyMapSmCommonData>& commonData);
  void followVrfMap();
  void startCollectors();
  void handlePolicyMapActive();
  void handleRewritePolicy(ClassMapMatchOption option);
  void handleResult();
  bool hasOwnRequests(ClassMapMatchOption option) const;
  void deleteClassMapSms(const PolicyUpdateRequest& removal);

  // PolicyMapSmConfig.cpp
  void restartPolicyProgramming();
  void handleNamedCounters();
  void handleNamedCounter(const Selto::String& counterName, bool add);
  void dropCachedClassStatuses();

  // PolicyMapSmClasses.cpp
  void handleClass(ClassPriority priority);
  bool listClass(ClassPriority priority, const Selto::String& className);
  void unlistClass(ClassPriority priority, const Selto::String& className);
  ClassConfig configOf(const Selto::String& className) const;
  void addClass(ClassPriority priority, const Selto::String& className, const ClassConfig& config);
  void updateClass(ClassPriority priority, ClassMapSm& classSm, const ClassConfig& config);
  void deleteClass(ClassPriority priority, const Selto::String& className);
  void reinstallClass(const Selto::String& className);
  void rewriteMplsOf(const ClassMapSm& classSm);
  void cleanupClassMetadata(const Selto::String& className, std::string_view emptiedTrace);
  void maybeCreateClassActionSm(const L3::VrfName& vrfName);
  void maybeCreateClassActionSm();
  void maybeDeleteClassActionSm(const L3::VrfName& vrfName);
  /// Those that have a state machine, each once, in the order in which they match.
  std::vector<Selto::Ptr<ClassMapSm>> programmedClasses() const;
  static bool matchesMpls(const ClassMapSm& classSm);

  // PolicyMapSmProgramming.cpp
  bool skipPolicyUpdateRequest(const PolicyUpdateRequest& request) const;
  void pruneClassSummaries(ClassMapMatchOption option);
  Selto::String programRules(ClassMapMatchOption option, bool applied);
  Selto::String programMpls(bool applied);
  void recordRules(ClassMapMatchOption option, RulePriorityData& newRules);
  void keepMacRulesOfTheOtherTable(ClassMapMatchOption option, const Rules& macRulesBefore);
  void recordClassRules(const Selto::Ptr<ClassMapSm>& classSm, ClassMapMatchOption option, RulePriorityData& newRules);
  /// Returns the rules that the hardware holds afterwards: null if the creation has failed.
  Rules createPolicy(ClassMapMatchOption option, const Rules& oldRules, const Rules& newRules);
  void deleteStalePolicy(ClassMapMatchOption option);
  void clearUpFailedCreation(ClassMapMatchOption option, const Selto::String& error);
  Selto::String deleteUnusedPolicy(ClassMapMatchOption option);
  Selto::String deleteHardwarePolicy(ClassMapMatchOption option);
  Selto::String startRun(ClassMapMatchOption option, const Rules& oldRules, const Rules& newRules);
  Selto::String doProgramPolicy();

  // PolicyMapSmIntfs.cpp
  void updatePolicyMapActive();
  /// `previousVrf` is the VRF in which the logical interface was last requested.
  void processSingleActiveIntf(Ovnet::IntfId intf, Ovnet::IntfId logicalIntf, MatchTypes matchTypes, bool requestUpdate,
                               const L3::VrfName& previousVrf);
  bool requestedOn(ClassMapMatchOption option, Ovnet::IntfId intf, Ovnet::IntfId logicalIntf) const;
  void postIntfRequest(const PolicyUpdateRequest& request);
  void recordRequested(const PolicyUpdateRequest& request);
  void recordPresent(const PolicyUpdateRequest& request);
  void updateVrfMap();
  void countVrfOf(Ovnet::IntfId intf);
  void followVrfCounts();
  /// Those of the counted VRFs that may enter the map, and how many of them fallback interfaces bring.
  std::pair<std::set<L3::VrfName>, uint32_t> admittedVrfs();
  void syncVrfMap(const std::set<L3::VrfName>& wanted);
  L3::VrfName vrfConfiguredForIntf(Ovnet::IntfId intf) const;
  L3::VrfName requestVrfOf(Ovnet::IntfId intf) const;
  std::optional<L3::VrfName> routedVrfOf(Ovnet::IntfId intf) const;
  L3::VrfName vrfForMap(Ovnet::IntfId intf, AttachType attachType) const;

  // PolicyMapSmStatus.cpp
  void processInstalledStatus();
  void updateClassState();
  void handleCounterUpdateTime();
  void countPerInterface(ClassMapSm& classSm, const NamedCounterExt& counters);
  void countClass(ClassMapSm& classSm, const NamedCounterExt& counters);
  void showRules(uint32_t fd, uint32_t argument, const AclSm& aclSm);

  /// What deleted classes leave for a successor of the same name.
  std::map<Selto::String, ClassMapInfoCache> cMapInfoCache_;
  /// Those of which the counter writer has been told.
  std::set<Selto::String> namedCounter_;
  /// That of `policyProgrammer`.
  ClassMapMatchOption runOption_ = Option::ipv4;
  /// The options whose last programming began as an update in place that changes none of their rules.
  std::set<ClassMapMatchOption> keptRulesInPlace_;
  /// The options whose last programming began as an update in place.
  std::set<ClassMapMatchOption> updatedInPlace_;
  Vek::Timer policyProgrammerTimer_{*this, [this] { doProgramPolicy(); }};

  Selto::Watch currCfgWatch_;
  Selto::Watch classMapWatch_;
  Selto::Watch activeIntfWatch_;
  std::vector<Selto::Watch> commonDataWatches_;
  Selto::Watch vrfWatch_;

  VrfCounts vrfCounts_;
  /// False while some change may have gone uncounted.
  bool vrfCountsCurrent_ = false;
  /// The active interfaces that stand for a VRF by its number. The hardware names those VRFs, and tells no one when
  /// it does, so they are counted again at each update.
  std::set<Ovnet::IntfId> namedByHardware_;
};

std::ostream& operator<<(std::ostream& stream, const PolicyMapSm* policyMapSm);

}  // namespace PolicyMap

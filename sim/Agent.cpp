/*
 * Builds a service-policy state machine on a hardware helper and the database's tables, and drives
 * it through the event loop. The constructor assembles the inputs as the options ask, and the
 * nested machine hands the optional tables on to the global data it creates. After `start`,
 * `settle` runs what is due and naps while the hardware owes an answer; `stop`, `wait` and,
 * through `stop`, the destructor build on it. The option that selects the counter writer also
 * selects the reader and the source of the update time.
 */
#include "sim/Agent.h"

#include "platform/runtime/EventLoop.h"
#include "platform/schema/SharedCounters.h"
#include "sim/IntfNexthops.h"
#include "varediz/notify/PolicerChangeNotificationRegistry.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/status/TorvikCounterStatus.h"
#include "varediz/status/ZondbCounterStatus.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/RedirectVxlanHwFecColl.h"

namespace Sim {

using namespace PolicyMap;

/// What a platform overrides.
class Agent::Machine : public ServicePolicySm {
 public:
  Machine(const Agent& agent, Inputs inputs, OptionalConsArgs args)
      : ServicePolicySm(std::move(inputs), std::move(args)), agent_(agent) {}

  // The base class makes the global data, and the optional tables are copied into it from the
  // machine's own accessors. This has to happen here, and not once in the constructor, because new
  // global data starts without them.
  Selto::Ptr<PolicyMapGlobalData> createCommonData() override {
    const auto global = ServicePolicySm::createCommonData();
    global->udfConfigIs(udfConfig());
    global->appRecConfigIs(appRecConfig());
    global->nexthopGroupConfigIs(nexthopGroupConfig());
    global->nexthopGroupStatusIs(nexthopGroupStatus());
    global->hwFecIdReqIs(hwFecIdReq());
    global->hwFecIdRespIs(hwFecIdResp());
    global->nexthopDiscoveryRequestIs(nexthopDiscoveryRequest());
    global->nexthopDiscoveryResponseIs(nexthopDiscoveryResponse());
    global->tunnelIntfRuleTableIs(tunnelIntfRuleTable());
    global->tunnelIntfEncapIdTableIs(tunnelIntfEncapIdTable());
    global->greTunnelConfigIs(greTunnelConfig());
    global->greTunnelStatusIs(greTunnelStatus());
    global->vxlanHwFecReqIs(vxlanHwFecReq());
    global->vxlanHwFecRespIs(vxlanHwFecResp());
    global->tunnelConfigIs(tunnelConfig());
    global->tunnelStatusIs(tunnelStatus());
    if (agent_.options_.resolveNexthops) installFecIdAllocator(*global);
    handOnTapAggTables(*global);
    // Comes last, so that the hook finds the tables in place and can replace any of them.
    if (agent_.options_.adjustGlobalData) agent_.options_.adjustGlobalData(*global);
    return global;
  }

  void handleVrfStatus(Ovnet::IntfId intf, bool policyChange) override {
    if (agent_.options_.hearVrfStatus) ServicePolicySm::handleVrfStatus(intf, policyChange);
  }

  // `Agent::counters` and `Agent::counterUpdateTime` test the same option. The three must agree,
  // or reads would go to a backend that nothing writes.
  Selto::Ptr<PolicyMapCounterStatusWriterBase> createCounterStatusWriter() override {
    if (!agent_.options_.sharedMemoryCounters) return ServicePolicySm::createCounterStatusWriter();
    return policyMapTorvikCounterStatusWriterFactory(agent_.sharedCounters, loadIntervalConfigFactory());
  }

 private:
  // With `tapAgg` the global data gets the group config alone, with `ossin` the group config and
  // the egress redirects, and with `none` neither. Sharing of nexthop groups is a separate option
  // and does not depend on the feature.
  void handOnTapAggTables(PolicyMapGlobalData& global) const {
    const AgentOptions& options = agent_.options_;
    if (options.tapAggFeature != TapAgg::PolicyFeatureType::none) global.tapAggPmapGroupConfigIs(agent_.tapAggGroups);
    if (options.tapAggFeature == TapAgg::PolicyFeatureType::ossin)
      global.redirectIntfActionConfigIs(agent_.egressRedirects);
    if (options.shareNexthopGroups) global.tapAggPmapGroupSharingInfoIs(agent_.tapAggSharing);
  }

  // The hooks read the agent's options and tables whenever they run, so the agent must outlive the
  // machine's last call.
  const Agent& agent_;
};

// Members are initialised in the order of their declaration: the tables of the base and the two
// agents, then `options_`, `helper_` and `sm_`. `createMachine` reads all but the last, so `sm_`
// must stay declared after them. The base takes its arguments before `options` is moved from, and
// `helper` is copied before it is moved.
Agent::Agent(Selto::Ptr<PolicyMapAclHelper> helper, AgentOptions options)
    : Database(options.mapType, options.tapAggFeature),
      options_(std::move(options)),
      helper_(helper),
      sm_(createMachine(std::move(helper))) {
  sm_->allowMacAclIs(options_.allowMacAcl);
  // The forwarding agent can change its round count while there is no common data, hence the
  // check.
  answerWatch_ = Selto::subscribe(&forwarding, ForwardingAgent::roundsField, [this] {
    if (sm_->commonData()) followIntfNexthops(*sm_->commonData());
  });
}

// The body runs before any member is destroyed, so the work that `stop` still runs finds the
// tables, the helper and the machine alive.
Agent::~Agent() { stop(); }

// Fills the plain inputs first, then the groups of tables that the options ask for, and calls
// `adjustInputs` last, so that it can override everything set before. A table whose option is off
// keeps its default here.
Selto::Ptr<ServicePolicySm> Agent::createMachine(Selto::Ptr<PolicyMapAclHelper> helper) {
  ServicePolicySm::Inputs inputs{
      .intfConfig = intfConfig,
      .policyConfig = policyConfig,
      .classTypeConfig = classTypeConfig,
      .statusRequestDir = statusRequestDir,
      .status = status,
      .aclConfig = aclConfig,
      .fieldSetConfig = fieldSetConfig,
      .lagConfig = lagConfig,
      .ipConfig = ipConfig,
      .ip6Config = ip6Config,
      .ipStatus = ipStatus,
      .ip6Status = ip6Status,
      .routingVrfInfoDir = routingVrfInfoDir,
      .routing6VrfInfoDir = routing6VrfInfoDir,
      .aclHelper = std::move(helper),
      .allowL2Intf = options_.allowL2Intf,
      .allowL3Intf = options_.allowL3Intf,
      .matchMacInIpDb = options_.matchMacInIpDb,
      .timerWheel = Selto::make<Kesh::TimerWheel>(),
      .dynVlanIntfDir = dynVlanIntfDir,
  };
  OptionalConsArgs args{
      .sflowIntfCollector = sflowIntfCollector,
      .udfConfig = udfConfig,
      .appRecConfig = appRecConfig,
      .supportTwoColorCounterRate = options_.sharedMemoryCounters,
      .publicStatus = publicStatus,
      .vrfConfig = vrfConfig,
      .vrfApplicationInfo = vrfApplicationInfo,
      .groupPolicerSupported = options_.groupPolicers,
      .stashPerRequestSupported = options_.stashPerRequest,
      .policyMapDirection = PolicyMapDirection::ingress,
      .flowTrackerIntfConfigs = flowTrackerIntfConfigs,
  };
  if (options_.resolveNexthops) wireNexthopResolution(inputs, args);
  if (options_.resolveRedirects) wireRedirectResolution(args);
  if (options_.mirroring) inputs.mirroringHwConfig = mirroringConfig;
  if (options_.adjustInputs) options_.adjustInputs(inputs, args);
  return Vek::makeActive<Machine>(*this, std::move(inputs), std::move(args));
}

void Agent::wireNexthopResolution(ServicePolicySm::Inputs& inputs, OptionalConsArgs& args) const {
  inputs.nexthopConfig = forwarding.nexthopConfig;
  inputs.nexthopStatus = forwarding.nexthopStatus;
  inputs.nexthopGroupConfig = forwarding.nexthopGroupConfig;
  inputs.nexthopGroupStatus = forwarding.nexthopGroupStatus;
  args.hwFecIdReq = forwarding.hwFecIdReq;
  args.hwFecIdResp = forwarding.hwFecIdResp;
  args.nexthopDiscoveryRequest = forwarding.discoveryRequest;
  args.nexthopDiscoveryResponse = forwarding.discoveryResponse;
}

// The FEC tables are the same ones that `wireNexthopResolution` sets, so the two options can be
// combined in either order. The VXLAN FEC collections are made anew for this machine and do not
// belong to `tunnels`.
void Agent::wireRedirectResolution(OptionalConsArgs& args) const {
  args.hwFecIdReq = forwarding.hwFecIdReq;
  args.hwFecIdResp = forwarding.hwFecIdResp;
  args.tunnelIntfRuleTable = tunnels.ruleTable;
  args.tunnelIntfEncapIdTable = tunnels.encapIdTable;
  args.greTunnelStatus = tunnels.greStatus;
  args.vxlanHwFecReq = Selto::make<RedirectVxlanHwFecRequestColl>();
  args.vxlanHwFecResp = Selto::make<RedirectVxlanHwFecResponseColl>();
  args.tunnelConfig = tunnels.vxlanConfig;
  args.tunnelStatus = tunnels.vxlanStatus;
}

// The common data is used straight after, so `initializedIs` has to come first. If it has no
// policer registry, the policing config is not handed over. This is repeated at each start because
// the registry is reached through the common data.
void Agent::start() {
  sm_->initializedIs(true);
  if (const auto policers = sm_->commonData()->policerChangeNotificationRegistry()) {
    policers->policerChangeNotifierSmIs(policers.get())->policingConfigIs(policingConfig);
  }
}

void Agent::stop() {
  sm_->cleanup();
  settle();
}

bool Agent::settle(Selto::Duration patience) {
  constexpr size_t passesPerLook = 32;
  // Bounds work that keeps creating work: 100,000 looks of 32 passes make 3.2 million passes
  // before the answer is false.
  constexpr int maxLooks = 100'000;
  constexpr Selto::Duration nap = 0.1;

  // A queue that waits for the hardware polls, so the loop is not idle then. Only time can help it.
  for (int looks = 0; looks < maxLooks; ++looks) {
    const bool idle = Vek::EventLoop::runUntilIdle(passesPerLook);
    if (!awaitsHardware()) {
      if (idle) return true;
      continue;
    }
    // Remembers the request to tell progress from a stall. If another request is pending after the
    // second run, the first was dealt with, and the loop goes on without a nap.
    const auto awaited = sm_->commonData()->asyncRequest();
    Vek::EventLoop::runUntilIdle(passesPerLook);
    if (!awaitsHardware() || sm_->commonData()->asyncRequest() != awaited) continue;
    if (patience <= 0) return false;
    Vek::EventLoop::runFor(nap);
    patience -= nap;
  }
  return false;
}

// The first `settle` clears what is already due, so that it does not run as part of the waiting
// time; the second handles what the passing time has brought up. Their zero patience adds no naps,
// even if the hardware still owes an answer.
void Agent::wait(Selto::Duration duration) {
  settle(0);
  Vek::EventLoop::runFor(duration);
  settle(0);
}

bool Agent::awaitsHardware() const {
  // A queue held back by the helper's flow control waits for the answers of its open batches.
  return sm_->commonData() && (sm_->commonData()->asyncState() != AsyncOperationState::asyncNone ||
                               (helper_->batchOperations() && helper_->batchInProgress()));
}

Selto::Ptr<const PolicyMapCounterStatusReaderBase> Agent::counters() const {
  if (options_.sharedMemoryCounters) return policyMapTorvikCounterStatusReaderFactory(sharedCounters);
  return policyMapZondbCounterStatusReaderFactory(status);
}

uint64_t Agent::classHits(const Selto::String& policy, const Selto::String& className) {
  requestCounters(policy);
  const auto data = counters()->classCounterData({policy}, className);
  // A class without counter data gives 0, the same as one that has had no hits.
  return data ? data->totalCount().pktHits : 0;
}

Selto::Time Agent::counterUpdateTime(const Selto::String& policy) const {
  if (options_.sharedMemoryCounters) {
    // The key is built from the policy name alone, so its `vrf` stays empty. A policy that has no
    // entry yields a default time, in either backend.
    const auto counters = sharedCounters->policyMapCounters({policy});
    return counters ? counters->countLastUpdateTime() : Selto::Time();
  }
  const auto served = status->status(policy);
  return served ? served->counterUpdateTime() : Selto::Time();
}

}  // namespace Sim

// Construction, start-up, switching and tear-down.

#include "varediz/servicepolicy/ServicePolicySm.h"

#include <ostream>

#include "platform/schema/Acl.h"
#include "platform/schema/Lag.h"
#include "platform/schema/PolicyPublicStatus.h"
#include "varediz/actions/NexthopSm.h"
#include "varediz/dataflow/FieldSetToPolicyMergeSm.h"
#include "varediz/dataflow/RedirectVxlanConverterSm.h"
#include "varediz/notify/AclChangeNotificationRegistry.h"
#include "varediz/notify/AppProfileChangeNotificationRegistry.h"
#include "varediz/notify/FieldSetChangeNotificationRegistry.h"
#include "varediz/notify/MirrorChangeNotificationRegistry.h"
#include "varediz/notify/PolicerChangeNotificationRegistry.h"
#include "varediz/notify/RedirectVxlanChangeNotificationRegistry.h"
#include "varediz/notify/TunnelStatusChangeNotificationRegistry.h"
#include "varediz/notify/UdfChangeNotificationRegistry.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/servicepolicy/EntryWatchers.h"
#include "varediz/servicepolicy/FallbackReviews.h"
#include "varediz/servicepolicy/InstalledStatusMirror.h"
#include "varediz/servicepolicy/ReadySm.h"
#include "varediz/servicepolicy/RedirectTunnelSm.h"
#include "varediz/servicepolicy/Trace.h"
#include "varediz/servicepolicy/UpdateProcessor.h"
#include "varediz/servicepolicy/UpdateResults.h"
#include "varediz/servicepolicy/VrfRoutingInfoSm.h"
#include "varediz/status/ZondbCounterStatus.h"
#include "varediz/types/GroupPolicerData.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/Toggles.h"

// Runs the life cycle of the machine: construction checks the inputs and sets up watches, and the
// work starts when initialized changes. Each change, in either direction, passes through
// handleInitialized, which puts new global data in place, hands the inputs into it, and resets the
// status and the hardware helper before it branches into start or stop. The registries and helper
// machines that start creates read what they need from that global data, so the order of these
// steps matters. Queueing and answering requests is left to processor_ and results_, to which
// several methods here only forward. The destructor takes the parts down again, after it has
// silenced them.
VEK_TRACE_FACILITY("PolicyMapServicePolicySm");

namespace PolicyMap {

namespace {

constexpr uint32_t recordsPerTraceLevel = 64;

// Start-up uses these without asking, so a machine built without one could only crash later, far from the cause.
const ServicePolicySm::Inputs& requireInputs(const ServicePolicySm::Inputs& inputs) {
  // Each pointer is reduced to a bool so that entities of different types fit one table. The order
  // decides which name is raised: with both status and aclHelper null, the loop stops at status.
  const std::pair<bool, const char*> required[] = {
      {bool(inputs.policyConfig), "policyConfig"},
      {bool(inputs.statusRequestDir), "statusRequestDir"},
      {bool(inputs.status), "status"},
      {bool(inputs.lagConfig), "lagConfig"},
      {bool(inputs.aclHelper), "aclHelper"},
  };
  for (const auto& [present, name] : required) {
    if (!present) Selto::raiseNullArgument(name);
  }
  return inputs;
}

}  // namespace

// requireInputs runs while the base is being initialized, before any collaborator exists. It
// returns a const reference, so the base copies the inputs and the body may still read the
// parameter, whereas args has been moved from by then. The collaborators are built in the order of
// their declaration in the class, and processor_ needs that order because it takes references to
// *results_ and *reviews_.
ServicePolicySm::ServicePolicySm(Inputs inputs, OptionalConsArgs args)
    : ServicePolicyInputs(requireInputs(inputs), std::move(args)),
      reviews_(std::make_unique<FallbackReviews>(*this)),
      results_(std::make_unique<UpdateResults>(*this)),
      processor_(std::make_unique<UpdateProcessor>(*this, *results_, *reviews_)),
      statusMirror_(std::make_unique<InstalledStatusMirror>(*this)) {
  // The input only seeds this setting. handOnInputs reads the setting and not the input, so a
  // value set between construction and start-up is the one that counts.
  allowL2IntfIs(inputs.allowL2Intf);
  schedulerRootIs(Kesh::TaskSchedulerRoot::findOrCreateScheduler());
  watchInputs();
  entryWatchers_ = createEntryWatchers(*this);
}

ServicePolicySm::~ServicePolicySm() {
  // Watchers report to their owner as they retire, and that must come to nothing.
  initialized_.setSilently(false);
  hasNotificationActiveIs(false);
  // Within a destructor a virtual call stops at this class, so a subclass's override of
  // vekDoZombieReactors does not run here.
  vekDoZombieReactors(true);
  // The global data holds a bare pointer to reviews_, which dies with this object, while others
  // that were handed the data may still hold it. A machine that was never started has no global
  // data to clear.
  if (commonData()) commonData()->fallbackReviewsIs(nullptr);

  redirectVxlanConverterSmDel();
  // Goes by keys() rather than over the map itself, since each step deletes an entry. The deleted
  // watcher is returned, and is retired only once it is out of the map.
  for (const auto& vrf : vrfRoutingInfoSm().keys()) vrfRoutingInfoSmDel(vrf)->retire();
  for (const auto& vrf : vrfRouting6InfoSm().keys()) vrfRouting6InfoSmDel(vrf)->retire();
  nexthopSmDel();
  readySmDel();
  redirectTunnelSmDel();
}

Selto::Ptr<ServicePolicySm> ServicePolicySm::ServicePolicySmIs(Inputs inputs, OptionalConsArgs args) {
  return Vek::makeActive<ServicePolicySm>(std::move(inputs), std::move(args));
}

// Called once, from the constructor, so stopping and starting again does not renew these watches.
// Only some inputs are checked at construction, so an entity that was left out arrives here as
// null.
void ServicePolicySm::watchInputs() {
  const auto watchInput = [this](const auto& input, auto field, auto handler) {
    inputWatches_.push_back(watch(input, field, handler));
  };
  // The primary and the fallback field share one handler and differ only in the attach type. Both
  // pass true for policyChange, because a client may be waiting for the answer to a change of
  // configuration.
  watchInput(intfConfig(), IntfConfig::intfV2Field,
             [this](Ovnet::IntfId intf) { handleIntfConfig(intf, true, AttachType::attachTypePrimary); });
  watchInput(intfConfig(), IntfConfig::intfFallbackField,
             [this](Ovnet::IntfId intf) { handleIntfConfig(intf, true, AttachType::attachTypeFallback); });
  watchInput(policyConfig(), PolicyMapTypeConfig::pmapField, &ServicePolicySm::handlePolicyMapConfig);
  watchInput(policyConfig(), PolicyMapTypeConfig::counterUpdateRequestTimeField,
             &ServicePolicySm::handleCounterUpdateTime);
  watchInput(routingVrfInfoDir(), Vek::Dir::entityPtrField, &ServicePolicySm::handleRoutingDir);
  watchInput(routing6VrfInfoDir(), Vek::Dir::entityPtrField, &ServicePolicySm::handleRoutingV6Dir);
  watchNexthopGroups();
}

// Passes the switch on to the reactors that the machine owns; a new owned reactor has to be added
// here. Watches made through ServicePolicyComponent::watch are subscribed for the machine itself
// and need no entry.
void ServicePolicySm::handleNotificationSwitch(bool active) {
  Selto::switchOwned(redirectVxlanConverterSm(), active);
  for (const auto& [vrf, watcher] : vrfRoutingInfoSm()) watcher->hasNotificationActiveIs(active);
  for (const auto& [vrf, watcher] : vrfRouting6InfoSm()) watcher->hasNotificationActiveIs(active);
  for (const auto& watcher : entryWatchers_) watcher->hasNotificationActiveIs(active);
  Selto::switchOwned(nexthopSm(), active);
  Selto::switchOwned(readySm(), active);
  Selto::switchOwned(redirectTunnelSm(), active);
}

void ServicePolicySm::vekDoZombieReactors(bool zombie) {
  for (const auto& watcher : entryWatchers_) watcher->vekDoZombieReactors(zombie);
  Reactor::vekDoZombieReactors(zombie);
}

void ServicePolicySm::cleanup() {
  // The policies go while the global data through which they post is still in place. The change to
  // false below then replaces that data and lets processor_ take over from it.
  removeAllPolicies();
  initializedIs(false);
}

void ServicePolicySm::handleInitialized() {
  openTraceFile();
  POLICY_RECORD_BLOCK(0, "Init ServicePolicySm for {}", policyConfig()->name());
  SERVICE_TRACE(8, "");
  VEK_ASSERT(!aclDiff());
  if (allowL3Intf()) {
    VEK_ASSERT(ipStatus());
    VEK_ASSERT(ip6Status());
    VEK_ASSERT(routingVrfInfoDir());
    VEK_ASSERT(routing6VrfInfoDir());
  }
  // A policy must not outlive the global data through which it posts. The fallbacks bound to the policies go with
  // them, since only a review that the global data counts could end them; start-up binds them again.
  if (!initialized()) {
    removeAllPolicies();
    intfFallbackPolicyDelAll();
  }

  // Keeps the former data alive past its replacement, until processor_ has taken over from it. It
  // is null at the first start-up, when there is nothing to take over.
  const auto oldCommonData = commonData();
  commonDataIs(createCommonData());
  // Comes after createCommonData, so for the fields that it hands on, the machine's own values
  // replace whatever an override has set there.
  handOnInputs();
  resetStatus();
  resetHardware();
  // Only now, or the reset of the helper's result would be taken for the success of the awaited operation.
  if (oldCommonData) processor_->takeOverFrom(*oldCommonData);
  // Replays the memberships that are already configured, since the global data is new. It does so
  // before start() asks for the configured policies.
  for (const auto& [intf, member] : lagConfig()->phyIntf()) handleIntfLag(intf, member->lag());

  initialized() ? start() : stop();
}

void ServicePolicySm::start() {
  readySmIs(this);
  // This only arranges for handlePolicyMap to be called from the event loop. The policies are
  // therefore created after start() has returned, when the registries and the counter writer below
  // are in place.
  for (const auto& [name, config] : policyConfig()->pmap()) handlePolicyMapConfig(name);
  results_->start();
  startCounters();
  readRoutingDirs();
  VEK_ASSERT(intfConfig());
  createRegistries();
  startNexthopSm();
  startTunnelMachines();
  if (sflowIntfCollector()) commonData()->sflowIntfCollectorIs(sflowIntfCollector());
  createFeatureRegistries();
  handOnFlowTracking();
}

void ServicePolicySm::stop() {
  // Nothing would take these any more, and the next start-up would wait for them.
  pendingPolicyExistenceDelAll();
  smReadyIs(false);
  readySmDel();
}

// Covers the stages through which work passes: a policy still to be created or deleted, a request
// in the queue, and an operation under way in the helper. With an empty queue but one name in
// pendingPolicyExistence the answer is true, as that policy may yet post requests. Call it only
// once there is global data, which the last test dereferences.
bool ServicePolicySm::hasBacklog() const {
  return !updateQueue().empty() || !pendingPolicyExistence().empty() ||
         commonData()->asyncState() != AsyncOperationState::asyncNone;
}

const UpdateQueue& ServicePolicySm::updateQueue() const { return processor_->queue(); }

bool ServicePolicySm::awaitsBatchResult() const { return processor_->awaitsBatch(); }

void ServicePolicySm::updateStatus(const PolicyUpdateType& type, OperationProgress progress,
                                   const Selto::String& error) {
  results_->updateStatus(type, progress, error);
}

void ServicePolicySm::handleSweeperInterval() { results_->handleSweeperInterval(); }

void ServicePolicySm::openTraceFile() {
  // A restart finds the file open and returns, so an agentName changed after the first opening no
  // longer affects the file's name.
  if (policyMapRl.isOpen()) return;
  if (agentName().empty()) agentNameIs("PolicyMap");
  const Selto::String slice = sliceName();
  Ringlog::LevelSizes sizes;
  sizes.fill(recordsPerTraceLevel);
  // With no agent name, a configuration named "pbr" and an empty slice, the name is
  // "PolicyMap-pbr.rl"; with slice "card3" it is "PolicyMap-pbr-card3.rl".
  policyMapRl.open(fmt::format("{}-{}{}{}.rl", agentName(), policyConfig()->name(), slice.empty() ? "" : "-", slice),
                   sizes);
}

void ServicePolicySm::commonDataIs(Selto::Ptr<PolicyMapGlobalData> commonData) {
  // Set before the data becomes the machine's own, so that whoever reacts to the new data already
  // finds the reviews in it.
  if (commonData) commonData->fallbackReviewsIs(reviews_.get());
  commonData_.set(*this, commonData, [&] {
    reviewWatch_ = watch(commonData, PolicyMapGlobalData::reviewIntfFallbackPolicyField,
                         &ServicePolicySm::handleReviewIntfFallbackPolicy);
    processor_->handleCommonData();
    results_->handleCommonData();
  });
}

// Copies the values as they are now. A switch changed later reaches the global data only with the
// next change of initialized, when this runs again.
void ServicePolicySm::handOnInputs() {
  const auto global = commonData();
  global->allowIpAclIs(allowIpAcl());
  global->allowIpv6AclIs(allowIpv6Acl());
  global->allowMacAclIs(allowMacAcl());
  global->allowMplsMatchIs(allowMplsMatch());
  global->matchMacInIpDbIs(matchMacInIpDb());
  global->allowL2IntfIs(allowL2Intf());
  global->aclConfigIs(aclConfig());
  global->statusIs(status());
  global->aclHelperIs(aclHelper());
  global->nexthopConfigIs(nexthopConfig());
  global->nexthopStatusIs(nexthopStatus());
  global->timerWheelIs(timerWheel());
  global->vrfConfigIs(vrfConfig());
  global->vrfApplicationInfoIs(vrfApplicationInfo());
  global->publicStatusIs(publicStatus());
  global->aclDiffIs(aclDiff());
}

void ServicePolicySm::resetStatus() {
  clearPolicyStatuses(status());
  PolicyMapPublic::clearPolicyStatuses(publicStatus());
  status()->typeIs(policyConfig()->type());
  // Asked before resetHardware calls hwInit, so a helper must be able to answer this without
  // having been initialized.
  status()->countersPerInterfaceIs(aclHelper()->countersPerInterface());
  if (publicStatus()) publicStatus()->typeIs(policyConfig()->type());
}

void ServicePolicySm::resetHardware() {
  // Precedes hwInit, so that the helper initializes against the new external state and not that of
  // the former global data.
  aclHelper()->policyGlobalExternalDataIs(commonData()->externalType());
  aclHelper()->hwInit();
  aclHelper()->asyncOperationResultIs({.timestamp = 0});
}

void ServicePolicySm::startCounters() {
  initializeCounterPollClock();
  counterStatusHelperIs(createCounterStatusWriter());
  VEK_ASSERT_AS(counterStatusHelper(), "createCounterStatusWriter()", "an override must return a writer");
  // The writer is configured before the global data gets it, so that no user of the global data
  // meets it half set up.
  counterStatusHelper()->supportTwoColorCounterRateIs(args().supportTwoColorCounterRate);
  commonData()->counterStatusHelperIs(counterStatusHelper());
}

void ServicePolicySm::createRegistries() {
  const auto global = commonData();
  if (aclConfig()) {
    for (const auto option : Option::withAcls) {
      global->aclChangeNotificationRegistryIs(option, aclConfig()->config(aclTypeOf(option)));
    }
  }
  if (fieldSetConfig()) global->fieldSetChangeNotificationRegistryIs(fieldSetConfig());
  if (mirroringHwConfig()) global->mirrorChangeNotificationRegistryIs(mirroringHwConfig());
  if (udfConfig()) global->udfChangeNotificationRegistryIs(udfConfig());
  // Tests the global data, not the arguments. handOnInputs does not pass these two on, so a
  // createCommonData that leaves them unset means no registry, even if the arguments contain them.
  if (global->vxlanHwFecReq() && global->vxlanHwFecResp()) {
    global->redirectVxlanChangeNotificationRegistryIs(vxlanHwFecResp());
  }
  if (global->greTunnelStatus()) global->tunnelStatusChangeNotificationRegistryIs(greTunnelStatus());
}

void ServicePolicySm::createFeatureRegistries() {
  const auto global = commonData();
  if (appRecConfig()) global->appProfileChangeNotificationRegistryIs(appRecConfig());
  if (!groupPolicerSupported()) return;
  // Done even if the registry already exists, because this call also gives the data to the helper.
  const auto groupPolicerData = initGroupPolicerData();
  if (!global->policerChangeNotificationRegistry()) {
    VEK_TRACE(5, "Instantiating policerChangeNotificationRegistry");
    global->policerChangeNotificationRegistryIs(groupPolicerData);
  }
}

void ServicePolicySm::startNexthopSm() {
  const auto global = commonData();
  if (!global->nexthopConfig() || !global->nexthopStatus()) return;
  nexthopSmIs(status(), global, global->nexthopConfig(), global->nexthopStatus(), global->timerWheel());
}

void ServicePolicySm::startTunnelMachines() {
  const auto global = commonData();
  if (Vek::getToggleState(Toggles::policyBasedVpn) && global->tunnelIntfRuleTable() && tunnelIntfRuleTable()) {
    redirectTunnelSmIs(global, tunnelIntfRuleTable(), this);
  }

  const auto tunnels = global->tunnelConfig();
  if (Vek::getToggleState(Toggles::trafficPolicyRedirectVxlan) && tunnels && global->tunnelStatus() &&
      global->vxlanHwFecReq() && global->vxlanHwFecResp()) {
    // Raises the counter from 0 to 1 once; a later start finds it nonzero and leaves it alone.
    if (tunnels->init() == 0) tunnels->initInc();
    const Qox::SmControl control;
    redirectVxlanConverterSmIs(global->vxlanHwFecReq(), global->tunnelStatus(), tunnels, global->vxlanHwFecResp(),
                               control)
        ->quorControlIs(control);
  }
}

void ServicePolicySm::handOnFlowTracking() {
  // With the toggle off, the direction is withheld too. With it on, the direction is handed on
  // even when there are no tracker configurations.
  if (!Vek::getToggleState(Toggles::trafficPolicyFlowTracking)) return;
  if (flowTrackerIntfConfigs()) commonData()->flowTrackerIntfConfigsIs(flowTrackerIntfConfigs());
  commonData()->policyMapDirectionIs(args().policyMapDirection);
}

// The helper and the global data share one object, so what is recorded through either is seen by
// both. Requires global data.
Selto::Ptr<GroupPolicerData> ServicePolicySm::initGroupPolicerData() {
  const auto data = commonData()->groupPolicerDataIs();
  aclHelper()->groupPolicerDataIs(data);
  return data;
}

Selto::Ptr<PolicyMapGlobalData> ServicePolicySm::createCommonData() {
  SERVICE_TRACE(8, "");
  return policyMapGlobalDataFactory();
}

Selto::Ptr<PolicyMapCounterStatusWriterBase> ServicePolicySm::createCounterStatusWriter() {
  return Selto::make<PolicyMapZondbCounterStatusWriter>(status());
}

Selto::Ptr<FieldSetToPolicyMergeSm> ServicePolicySm::makeFieldSetToPolicyMergeSm(const Qox::SmControl& control) const {
  return makeFieldSetToPolicyMergeSmForStatus(control, status());
}

Selto::Ptr<FieldSetToPolicyMergeSm> ServicePolicySm::makeFieldSetToPolicyMergeSmForStatus(
    const Qox::SmControl& control, const Selto::Ptr<PolicyMapTypeStatus>& target) const {
  // The registry is null before start-up, and also without a fieldSetConfig, since
  // createRegistries then makes none.
  const auto registry = commonData() ? commonData()->fieldSetChangeNotificationRegistry() : nullptr;
  return FieldSetToPolicyMergeSm::FieldSetToPolicyMergeSmIs(registry, target, control);
}

Selto::String ServicePolicySm::sliceName() const { return {}; }

Selto::String ServicePolicySm::strDesc() const {
  return Selto::format("ServicePolicySm({})", getMapTypeDesc(policyConfig()->type()));
}

// Prints the description instead of the address, and so needs a non-null pointer.
std::ostream& operator<<(std::ostream& stream, const ServicePolicySm* sm) { return stream << sm->strDesc(); }

}  // namespace PolicyMap

// The life cycle of a policy, and the requests that it posts for its classes.

#include "varediz/policymap/PolicyMapSm.h"

#include <ostream>

#include "platform/schema/PolicyPublicStatus.h"
#include "varediz/classmap/ClassMapSm.h"
#include "varediz/dataflow/FlowTrackerInterfaceSm.h"
#include "varediz/dataflow/SflowInterfaceCollectorSm.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/status/PolicyMapCounterStatusWriterBase.h"
#include "varediz/status/PolicyMapPublicStatusSm.h"
#include "varediz/types/CollectorInputs.h"
#include "varediz/types/FallbackReviewEvents.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/Trace.h"
#include "varediz/types/UpdateBracket.h"

// The trace macros in this file report under this facility.
VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

namespace {

/// Unlike other owned machines, a collector goes before its successor is made. The successor's start-up spares whatever
/// a live collector has written.
template <class Collector, class... Inputs>
Selto::Ptr<Collector> keepOrReplace(const Selto::Node& owner, Selto::Single<Selto::Ptr<Collector>, false>& held,
                                    const Qox::SmControl& control, const Inputs&... inputs) {
  // The held collector takes the new control before builtFrom compares it, so the comparison sees
  // the control already updated. It is replaced when that check still fails, for instance because
  // another input object was passed.
  if (held.get()) {
    held.get()->quorControlIs(control);
    if (held.get()->builtFrom(inputs..., control)) return held.get();
    held.detach(owner);
  }
  return held.create(owner, inputs..., control);
}

}  // namespace

// Leaves the common data unset, which handleInitialized creates later. The watches start here
// already, so changes can arrive before there is anything to apply them to.
PolicyMapSm::PolicyMapSm(Selto::Ptr<PolicyMapGlobalData> globalCommonData, PolicyMapSmKey key,
                         Selto::Ptr<const PolicyMapConfig> policyMapConfig,
                         Selto::Ptr<const ClassMapTypeConfig> classTypeConfig, Selto::Ptr<PolicyMapStatus> status,
                         Selto::Ptr<const PolicyMapTypeConfig> policyConfig, Selto::Ptr<const IntfConfig> intfConfig)
    : globalCommonData_(std::move(globalCommonData)),
      key_(std::move(key)),
      policyMapConfig_(std::move(policyMapConfig)),
      classTypeConfig_(std::move(classTypeConfig)),
      status_(std::move(status)),
      policyConfig_(std::move(policyConfig)),
      intfConfig_(std::move(intfConfig)),
      policyActive_(policyActiveFactory()) {
  currCfgWatch_ = watch(policyMapConfig_, PolicyMapConfig::currCfgField, [this] {
    // The handler would work on common data that do not exist before initialization. A change that
    // comes that early is not lost, since handleInitialized calls handleCurrCfg itself.
    if (policyCommonData()) handleCurrCfg();
  });
  classMapWatch_ = watch(classTypeConfig_, ClassMapTypeConfig::cmapField, [this](const Selto::String& className) {
    if (policyCommonData()) handleClassMap(className);
  });
  // The flag asks for a request for the interface, in contrast to the start-up loop in
  // handleInitialized, which passes false.
  activeIntfWatch_ =
      watch(policyActive_, PolicyActive::activeIntfField, [this](Ovnet::IntfId intf) { handleActiveIntf(intf, true); });
}

PolicyMapSm::~PolicyMapSm() { hasNotificationActiveIs(false); }

Selto::String PolicyMapSm::strDesc() const { return Selto::format("PolicyMapSm({})", name()); }

std::ostream& operator<<(std::ostream& stream, const PolicyMapSm* policyMapSm) {
  return stream << policyMapSm->strDesc();
}

PolicyMapGlobalData& PolicyMapSm::global() const { return *globalCommonData_; }
// Dereferences without a test, so it may be called only once policyCommonDataIs has set the data.
PolicyMapSmCommonData& PolicyMapSm::policy() const { return *policyCommonData_.get(); }
PolicyMapAclHelper& PolicyMapSm::aclHelper() const { return *global().aclHelper(); }
PolicyMapCounterStatusWriterBase& PolicyMapSm::counterWriter() const { return *global().counterStatusHelper(); }

// Any of the three may be absent, because start-up makes them only where the global data offer a
// public status, an sFlow collector or flow tracker configs.
void PolicyMapSm::handleNotificationSwitch(bool active) {
  Selto::switchOwned(publicStatusSm(), active);
  Selto::switchOwned(activeIntfMergeSm(), active);
  Selto::switchOwned(activeIntfFtMergeSm(), active);
}

void PolicyMapSm::handleInitialized() {
  // cleanup sets the flag back to false, and that must not start the policy up again.
  if (!initialized()) return;
  VEK_TRACE(8, "{}::{}", *this, __func__);

  // Comes first because the steps below reach the common data through policy(), which needs them
  // set.
  policyCommonDataIs(createCommonData());
  policy().globalExternalDataIs(global().externalType());
  if (const auto publicStatus = global().publicStatus()) {
    publicStatusSmIs(status_->name(), global().vrfConfig(), global().vrfApplicationInfo(), status_,
                     publicStatus->statusIs(status_->name()));
  }

  // These interfaces need no requests of their own, because the first programming covers them.
  for (const auto& [intf, matchTypes] : policyActive_->activeIntf()) handleActiveIntf(intf, false);
  // Follows the loop over the active interfaces, so those are handed over before the configuration
  // is.
  handleCurrCfg();
  updateVrfMap();

  // Opens the policy's entry for request results, which cleanup deletes again under the same key.
  global().prevReqResultIs(key_);
  // Needs the common data, whose lists of classes with sFlow and flow tracking the collectors take
  // as input.
  startCollectors();
}

Selto::Ptr<PolicyMapSmCommonData> PolicyMapSm::createCommonData() {
  VEK_TRACE(8, "{}::{}", *this, __func__);
  const auto commonData = policyMapSmCommonDataFactory({name(), {}});
  commonData->typeIs(policyConfig_->type());
  const auto vrfMap = commonData->vrfMapIs();
  // A policy that is not VRF-aware applies in the default VRF alone, so its map is complete here.
  // A VRF-aware one leaves this method with an empty map, and handleInitialized calls updateVrfMap
  // later.
  if (!isVrfAware()) {
    vrfMap->vrfIs(L3::defaultVrf(), true);
    VEK_TRACE(8, "{}::{} adding default vrf to vrfMap", *this, __func__);
  }
  return commonData;
}

// Swaps the data, moves all watches over to them and then runs the handlers once by hand, so that
// whatever the new data already hold is acted on as well as later changes.
void PolicyMapSm::policyCommonDataIs(const Selto::Ptr<PolicyMapSmCommonData>& commonData) {
  policyCommonData_.set(*this, commonData);

  // Ends the watches on the former data, whose changes must no longer drive this policy.
  commonDataWatches_.clear();
  const auto follow = [&](auto field, auto handler) {
    commonDataWatches_.push_back(watch(commonData, field, handler));
  };
  follow(PolicyMapSmCommonData::policyMapActiveField, &PolicyMapSm::handlePolicyMapActive);
  // There is one rewrite field per match option, and the lambda keeps the option because the
  // field's notification does not pass it.
  PolicyMapSmCommonData::forEachRewriteField(
      [&](ClassMapMatchOption option, auto field) { follow(field, [this, option] { handleRewritePolicy(option); }); });
  follow(PolicyMapSmCommonData::resultField, &PolicyMapSm::handleResult);
  follow(PolicyMapSmCommonData::policyUpdateStatusField, &PolicyMapSm::processInstalledStatus);
  // The map is itself a replaceable value. When another one is put in, followVrfMap has to move
  // the inner watch to it.
  commonDataWatches_.push_back(
      Selto::subscribe(commonData, PolicyMapSmCommonData::vrfMapField, [this] { followVrfMap(); }));

  handlePolicyMapActive();
  for (const auto option : Option::all) handleRewritePolicy(option);
  handleResult();
  processInstalledStatus();
  followVrfMap();
}

void PolicyMapSm::followVrfMap() {
  // Assigning the watch lets go of the previous map, so one map is followed at a time.
  vrfWatch_ = watch(policy().vrfMap(), VrfMap::vrfField, [this](const L3::VrfName& vrfName) { handleVrf(vrfName); });
  // Entries that were in the map before the watch began need a pass over the whole map, which is
  // made only if the watch took hold and the machine is listening.
  if (vrfWatch_ && listening()) handleVrf();
}

void PolicyMapSm::startCollectors() {
  Qox::SmControl control;
  control.priority = Kesh::TaskPriority::normal;

  if (const auto sflowCollector = global().sflowIntfCollector()) {
    activeIntfMergeSmIs(policyActive_, policy().classWithSflow(), sflowCollector, control);
  }
  if (const auto flowTrackerIntfConfigs = global().flowTrackerIntfConfigs()) {
    // The direction must be set by now, since its value is taken without a test.
    activeIntfFtMergeSmIs(policyMapConfig_, policyActive_, policy().classWithFlowTracking(),
                          global().policyMapDirection().value(), flowTrackerIntfConfigs, control);
  }
}

Selto::Ptr<SflowInterfaceCollectorSm> PolicyMapSm::activeIntfMergeSmIs(
    const Selto::Ptr<const PolicyActive>& policyActive, const Selto::Ptr<const ActiveClasses>& activeClasses,
    const Selto::Ptr<Sflow::InterfaceCollector>& sflowCollector, const Qox::SmControl& control) {
  // The inputs keep the order in which the collector's constructor and its builtFrom take them.
  // The control is left out of that list because keepOrReplace appends it to both calls.
  return keepOrReplace(*this, activeIntfMergeSm_, control, policyActive, activeClasses, sflowCollector);
}

Selto::Ptr<FlowTrackerInterfaceSm> PolicyMapSm::activeIntfFtMergeSmIs(
    const Selto::Ptr<const PolicyMapConfig>& policyMapConfig, const Selto::Ptr<const PolicyActive>& policyActive,
    const Selto::Ptr<const ActiveClasses>& activeClasses, PolicyMapDirection direction,
    const Selto::Ptr<FlowTracking::Client::FlowTrackerIntfConfigs>& flowTrackerIntfConfigs,
    const Qox::SmControl& control) {
  return keepOrReplace(*this, activeIntfFtMergeSm_, control, policyMapConfig, policyActive, activeClasses, direction,
                       flowTrackerIntfConfigs);
}

Selto::Ptr<SflowInterfaceCollectorSm> PolicyMapSm::activeIntfMergeSmDel() { return activeIntfMergeSm_.detach(*this); }

Selto::Ptr<FlowTrackerInterfaceSm> PolicyMapSm::activeIntfFtMergeSmDel() { return activeIntfFtMergeSm_.detach(*this); }

void PolicyMapSm::handlePolicyMapActive() {
  for (const auto& [className, classSm] : classMapSm()) classSm->actionsActiveIs(policy().policyMapActive());
}

/// MAC rules that live in the IP tables are programmed and bound with those.
bool PolicyMapSm::hasOwnRequests(ClassMapMatchOption option) const {
  // With MAC rules in the IP tables, the MAC option gives false and handleRewritePolicy and
  // removePolicy skip it. IPv4 gives true in either setup.
  return option != Option::mac || !global().matchMacInIpDb();
}

void PolicyMapSm::handleRewritePolicy(ClassMapMatchOption option) {
  if (!hasOwnRequests(option)) return;
  VEK_TRACE(8, "{}::{}: {}", *this, __func__, option);

  // Works on a copy, so setting the option below does not alter the request that the other options
  // share.
  PolicyUpdateRequest request = policy().updateRequest();
  if (request.reasonType == PolicyUpdateReason::none) return;
  // Set before the request is posted, so whoever serves the request finds the mark in place.
  policy().updatedAclIs(true);
  request.option = option;
  global().updateRequestIs(request);
}

void PolicyMapSm::handleResult() {
  VEK_TRACE(8, "{}::{}", *this, __func__);
  // No result and no pending request both mean that there is nothing to report, for instance when
  // policyCommonDataIs runs this by hand on data that are still idle.
  if (policy().result() == OperationProgress::none) return;
  const PolicyUpdateRequest request = policy().updateRequest();
  if (request.reasonType == PolicyUpdateReason::none) return;
  // Singles out a change to the policy itself that was ignored while nothing stands created.
  // Interface requests and removals are exempt, as ending with nothing programmed says nothing
  // about the policy there. The status below is published in either case.
  if (request.reasonType != PolicyUpdateReason::intf && !request.remove && !policy().policyBeingDeleted() &&
      policy().result() == OperationProgress::ignored && policy().created().empty()) {
    global().fallbackReviews().changeProgrammedNothing(key_);
  }
  global().updateStatusIs({request.updateType(), policy().result()});
}

void PolicyMapSm::removePolicy(bool deleteStateMachines) {
  VEK_TRACE(8, "{}::{}: deleteStateMachines={}", *this, __func__, deleteStateMachines);
  // The reviews are told before any removal is posted, so they no longer count on a policy that is
  // on its way out.
  global().fallbackReviews().policyGoes(key_);

  PolicyUpdateRequest removal(PolicyUpdateReason::policy, name(), policyCommonData(), true);
  removal.remove = true;
  // Set ahead of the posts, because handleResult reads it to keep a removal's outcome from being
  // reported as a change that programmed nothing.
  policy().policyBeingDeletedIs(true);
  VEK_TRACE(4, "{} enqueueing delete", *this);

  // One request serves all posts, with just its option changed in between. The reason and the
  // remove flag stay the same throughout.
  const auto post = [&](ClassMapMatchOption option) {
    removal.option = option;
    global().updateRequestIs(removal);
  };
  // The class machines go before the MPLS removal is posted. Without the flag they stay, nothing
  // is posted for MPLS, and only the options with ACLs are removed.
  if (deleteStateMachines) {
    deleteClassMapSms(removal);
    post(Option::mpls);
  }
  for (const auto option : Option::withAcls) {
    if (hasOwnRequests(option)) post(option);
  }
}

void PolicyMapSm::deleteClassMapSms(const PolicyUpdateRequest& removal) {
  // Lives until the function returns, so the changes made for all the classes fall within one
  // update.
  const UpdateBracket bracket(policyCommonData(), removal);
  for (const auto& [className, classSm] : classMapSm()) {
    status_->cmapDel(className);
    classSm->cleanup();
    // Needs the class machine, so it stands after the machine's cleanup and before its deletion.
    rewriteMplsOf(*classSm);
    classMapSmDel(className);
  }
}

void PolicyMapSm::cleanup() {
  VEK_TRACE(8, "{}::{}", *this, __func__);
  // The removal would wait for ever behind a run that is dropped without an end.
  if (policyProgrammer()) cancelPolicyProgramming();
  removePolicy(true);

  // The configuration may already be gone, and then there is no list of classes whose metadata
  // could be deleted.
  if (const auto config = policyMap()) {
    for (const auto& [priority, className] : config->classPrio()) {
      cleanupClassMetadata(className, "deleting metadata for class");
    }
  }
  global().prevReqResultDel(key_);
  // Comes last, since the steps above still use the state that start-up built.
  initializedIs(false);
}

}  // namespace PolicyMap

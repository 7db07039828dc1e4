// The policies' state machines: their creation and deletion, and what is passed on to all of them.

#include "platform/schema/NexthopGroup.h"
#include "platform/schema/PolicyPublicStatus.h"
#include "varediz/actions/PbrFwdActionSmBase.h"
#include "varediz/classmap/PbrAclSm.h"
#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/servicepolicy/FallbackReviews.h"
#include "varediz/servicepolicy/ServicePolicySm.h"
#include "varediz/servicepolicy/Trace.h"
#include "varediz/status/PolicyMapCounterStatusWriterBase.h"
#include "varediz/types/NexthopUsers.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/RulePriorityData.h"

// Keeps one state machine for each policy in step with the configuration, and passes counter polls
// and nexthop group changes on to those machines. A configuration change only files the policy's
// name as pending. A clock then takes the names one at a time and creates, replaces or destroys
// the machine. Destroying a machine is separate from deleting its hardware tables: deletePolicy
// does that for one match option at a time, and the queued update requests call it. The nexthop
// group handlers find the actions and ACLs that use a group through the common data.
VEK_TRACE_FACILITY("PolicyMapServicePolicySm");

namespace PolicyMap {

namespace {

/// Whether there is nothing to do for a policy: it has neither, or its machine was built from that very configuration.
bool inStep(const Selto::Ptr<PolicyMapSm>& sm, const Selto::Ptr<const PolicyMapConfig>& config) {
  return sm ? sm->policyMapConfig() == config : !config;
}

}  // namespace

// Compares the machine with the configuration as it is now, so changes that cancel out before the
// clock fires leave no work. A policy that is configured and removed again in that time has
// neither machine nor configuration: its name is dropped, and the reviews are told here because
// destroyPolicy will not run for it.
void ServicePolicySm::handlePolicyMapConfig(const Selto::String& name) {
  if (!initialized()) return;
  SERVICE_TRACE(8, ": {}", name);
  const Selto::Ptr<const PolicyMapConfig> config = policyConfig()->pmap(name);
  if (inStep(policyMapSmNamed(name), config)) {
    pendingPolicyExistenceDel(name);
    if (!config) reviews_->primaryGoneBeforeItsMachine(name);
  } else {
    pendingPolicyExistenceIs(name);
  }
  // The clock must run exactly while names are waiting, since nothing else here takes them up.
  pendingPolicyExistence().empty() ? policyExistenceClock_.stop() : policyExistenceClock_.arm();
}

// Handles one name per firing and arms the clock again for the rest. With three names pending it
// takes three firings.
void ServicePolicySm::handlePolicyExistenceClock() {
  if (!initialized() || pendingPolicyExistence().empty()) return;
  SERVICE_TRACE(8, "");
  // A copy, because the entry it is read from is deleted on the next line. Deleting it before the
  // handling also means that a name filed again meanwhile is not lost.
  const Selto::String name = *pendingPolicyExistence().begin();
  pendingPolicyExistenceDel(name);
  handlePolicyMap(name);
  if (!pendingPolicyExistence().empty()) policyExistenceClock_.arm();
}

// A machine is never given a new configuration: if the two differ, the old machine is destroyed
// and another is created under the same key, in that order. A call for a policy that is already in
// step does nothing.
void ServicePolicySm::handlePolicyMap(const Selto::String& name) {
  if (!initialized()) return;
  SERVICE_TRACE(8, ": {}", name);
  VEK_TRACE(9, "handlePolicyMap {}", name);
  POLICY_RECORD(0, "handle policy {}", name);
  VEK_TRACE(2, "{} handling policy {}", fmt::ptr(this), name);

  const PolicyMapSmKey key{name, {}};
  const Selto::Ptr<const PolicyMapConfig> config = policyConfig()->pmap(name);
  if (inStep(policyMapSm(key), config)) return;
  if (policyMapSmHas(key)) destroyPolicy(key);
  if (config) createPolicy(key, config);
}

// The status entry comes first because the machine is built with it. The machine must be listed
// under its key before interfaces are bound to it, and is marked initialized only once it has its
// bindings, IP status and the routing directories that exist.
void ServicePolicySm::createPolicy(const PolicyMapSmKey& key, const Selto::Ptr<const PolicyMapConfig>& config) {
  const auto policyMapStatus = status()->statusIs(key.name, status()->type());
  commonData()->counterStatusHelper()->handlePolicyMap(key, true);

  VEK_TRACE(9, "Creating policyMapSm {}", key);
  const auto sm = createPolicyMapSm(key, config, policyMapStatus);
  VEK_TRACE(1, "{} creating policyMapSm {}", fmt::ptr(this), sm);
  policyMapSmIs(sm);
  bindNewPolicy(*sm);

  sm->ipStatusIs(ipStatus());
  sm->ip6StatusIs(ip6Status());
  if (routingVrfInfoDir()) sm->routingVrfInfoDirIs(routingVrfInfoDir());
  if (routing6VrfInfoDir()) sm->routing6VrfInfoDirIs(routing6VrfInfoDir());
  sm->initializedIs(true);
}

Selto::Ptr<PolicyMapSm> ServicePolicySm::createPolicyMapSm(const PolicyMapSmKey& key,
                                                           const Selto::Ptr<const PolicyMapConfig>& policyMapConfig,
                                                           const Selto::Ptr<PolicyMapStatus>& policyMapStatus) {
  SERVICE_TRACE(8, ": {}", key);
  return PolicyMapSm::PolicyMapSmIs(commonData(), key, policyMapConfig, classTypeConfig(), policyMapStatus,
                                    policyConfig(), intfConfig());
}

// Once the machine is unlisted, requests still queued for its policy data count as stale:
// additions are dropped, while removals are still carried out and delete the tables it left.
void ServicePolicySm::destroyPolicy(const PolicyMapSmKey& key) {
  const auto sm = policyMapSm(key);
  VEK_TRACE(1, "{} deleting {}", fmt::ptr(this), sm);
  VEK_TRACE(9, "Deleting policyMapSm {}", key);
  // The state is shared by all policies, so it shows that some operation is under way, not that it
  // is this policy's.
  if (commonData()->asyncState() != AsyncOperationState::asyncNone && sm->policyProgrammer()) {
    sm->cancelPolicyProgramming();
  }
  sm->cleanup();
  policyMapSmDel(key);

  status()->statusDel(key.name);
  if (publicStatus()) publicStatus()->statusDel(key.name);
  commonData()->counterStatusHelper()->handlePolicyMap(key, false);
}

// Ends the machines but leaves the status entries and the counter status, which destroyPolicy
// clears.
void ServicePolicySm::removeAllPolicies() {
  for (const auto& [key, sm] : policyMapSm()) {
    sm->cleanup();
    policyMapSmDel(key);
  }
}

// Deletes the table of one match option; the policy's other options stay. The created mark,
// programming error and rule priorities are dropped even if the helper reports an error, so the
// next request finds the option not created. The error goes back to the caller, and the reviews
// learn whether there was one.
Selto::String ServicePolicySm::deletePolicy(const Selto::Ptr<PolicyMapSmCommonData>& policyData,
                                            ClassMapMatchOption option) {
  const PolicyMapSmKey& key = policyData->key();
  POLICY_RECORD_BLOCK(0, "Deleting policy {} {}", key.name, option);
  // Forgets the last programming, so that a fallback's request is not skipped on the strength of a
  // table that is going.
  if (policyMapSmHas(key)) commonData()->prevReqResultIs(key)->cachedResultIs(option, {});

  const Selto::String error = commonData()->aclHelper()->deletePolicy(policyData, option);
  reviews_->tableDeleted(key, option, !error.empty());
  policyData->createdDel(option);
  policyData->programmingErrorDel(option);
  if (option != Option::mpls) policyData->rulePriorityDel(aclTypeOf(option));
  return error;
}

void ServicePolicySm::handleCounterUpdateTime(const Selto::String& name) {
  SERVICE_TRACE(8, ": {}", name);
  const auto time = policyConfig()->counterUpdateRequestTimeGet(name);
  if (!time) {
    VEK_TRACE(5, "Counter update request deleted, do not update counters again");
  } else if (const auto sm = policyMapSmNamed(name)) {
    sm->counterUpdateRequestTimeIs(*time);
  }
}

// The clock's existence marks polling as started, so a second call does nothing. The first poll is
// made at once and schedules the next one itself.
void ServicePolicySm::initializeCounterPollClock() {
  VEK_TRACE(8, "ServicePolicySm::{} Counter polling inteval: {} second(s)", __func__, counterPollInterval());
  if (counterPollingClock_) return;
  counterPollingClock_.emplace(*this, &ServicePolicySm::handleCounterPollingClock);
  handleCounterPollingClock();
}

// An interval of 0 stops polling; with 30, the next poll comes 30 seconds from this call. Before
// initializeCounterPollClock there is no clock, and the call has no effect.
void ServicePolicySm::scheduleCounterPoll() {
  VEK_TRACE(8, "ServicePolicySm::{} counterPollInterval: {} second(s)", __func__, counterPollInterval());
  if (!counterPollingClock_) return;
  counterPollInterval() == 0 ? counterPollingClock_->stop() : counterPollingClock_->arm(counterPollInterval());
}

void ServicePolicySm::handleCounterPollingClock() {
  const Selto::Time now = Vek::System::currentTime();
  VEK_TRACE(8, "ServicePolicySm::{} - Current time: {}", __func__, now);
  POLICY_RECORD_BLOCK(0, "Issuing counter polling for all policies");
  for (const auto& [key, sm] : policyMapSm()) sm->counterUpdateRequestTimeIs(now);
  scheduleCounterPoll();
}

// A change of the plain index concerns both actions and ACLs that use the group, while the two
// HFec indexes concern only the ACLs of their own address family.
void ServicePolicySm::watchNexthopGroups() {
  using Status = Umo::NexthopGroupStatus;
  const auto& groups = nexthopGroupStatus();
  inputWatches_.push_back(watch(groups, Status::nexthopIndexField,
                                [this](const Selto::String& group) { handleNexthopIndexForNexthopGroup(group); }));
  inputWatches_.push_back(watch(groups, Status::v4HFecNexthopIndexField, [this](const Selto::String& group) {
    handleV4HFecNexthopIndexForNexthopGroup(group);
  }));
  inputWatches_.push_back(watch(groups, Status::v6HFecNexthopIndexField, [this](const Selto::String& group) {
    handleV6HFecNexthopIndexForNexthopGroup(group);
  }));
}

void ServicePolicySm::handleNexthopIndexForNexthopGroup(const Selto::String& group) {
  SERVICE_TRACE(8, " nexthop group {}", group);
  if (!commonData()) return;
  if (const auto users = commonData()->nexthopGroupActionSmColl(group)) {
    for (const auto& actionSm : users->actionSm()) actionSm->handleActionResolution();
  }
  if (const auto users = commonData()->nexthopGroupAclSmColl(group)) {
    for (const auto& aclSm : users->aclSm()) aclSm->handleNexthopGroupActionResolution(group);
  }
}

// ACLs of the other type are passed over, as their index has not changed. Without common data, or
// for a group that no ACL uses, there is nothing to resolve.
void ServicePolicySm::handleHFecNexthopIndexForNexthopGroup(const Selto::String& group, Acl::AclType type) {
  SERVICE_TRACE(8, " nexthop-group {}, aclType {}", group, type);
  const auto users = commonData() ? commonData()->nexthopGroupAclSmColl(group) : nullptr;
  if (!users) return;
  for (const auto& aclSm : users->aclSm()) {
    if (aclSm->aclType() == type) aclSm->handleNexthopGroupActionResolution(group);
  }
}

void ServicePolicySm::handleV4HFecNexthopIndexForNexthopGroup(const Selto::String& group) {
  SERVICE_TRACE(8, " nexthop-group {}", group);
  handleHFecNexthopIndexForNexthopGroup(group, Acl::AclType::ipv4);
}

void ServicePolicySm::handleV6HFecNexthopIndexForNexthopGroup(const Selto::String& group) {
  SERVICE_TRACE(8, " nexthop-group {}", group);
  handleHFecNexthopIndexForNexthopGroup(group, Acl::AclType::ipv6);
}

// Goes through the groups that have an index now. A group whose entry is gone is not among them,
// so only the overload that takes a name can reach its users.
void ServicePolicySm::handleNexthopIndexForNexthopGroup() {
  if (!nexthopGroupStatus()) return;
  for (const auto& [group, index] : nexthopGroupStatus()->nexthopIndex()) handleNexthopIndexForNexthopGroup(group);
}

void ServicePolicySm::handleV4HFecNexthopIndexForNexthopGroup() {
  if (!nexthopGroupStatus()) return;
  for (const auto& [group, index] : nexthopGroupStatus()->v4HFecNexthopIndex()) {
    handleV4HFecNexthopIndexForNexthopGroup(group);
  }
}

void ServicePolicySm::handleV6HFecNexthopIndexForNexthopGroup() {
  if (!nexthopGroupStatus()) return;
  for (const auto& [group, index] : nexthopGroupStatus()->v6HFecNexthopIndex()) {
    handleV6HFecNexthopIndexForNexthopGroup(group);
  }
}

}  // namespace PolicyMap

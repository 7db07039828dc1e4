// Becoming ready, and the clean-up that waits for it.

#include "platform/schema/PolicyVpn.h"
#include "varediz/servicepolicy/ReadySm.h"
#include "varediz/servicepolicy/RedirectTunnelSm.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/RedirectRefCounts.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("PolicyMapServicePolicySm");

namespace PolicyMap {

namespace {

// Both tasks run on the parent's scheduler at normal priority; the name only tells them apart.
Selto::Ptr<Kesh::TimerTask> createTask(const ServicePolicySm& parent, const char* name) {
  return Selto::make<Kesh::TimerTask>(parent.schedulerRoot(), Kesh::TaskPriority::normal, name);
}

}  // namespace

void ServicePolicySm::setSmReady() {
  // Holds a reference across both steps, so that this object lives until readySmDel() has
  // returned, even if a reaction to smReady drops the last other reference.
  const Selto::Ptr<ServicePolicySm> keepAlive(this);
  smReadyIs(true);
  // When ReadySm makes the call, this deletes the object whose method is still on the stack. Its
  // setSmReady() and the two task handlers therefore touch no member afterwards.
  readySmDel();
}

ServicePolicySm::ReadySm::ReadySm(ServicePolicySm* parentSm)
    : parentSm_(parentSm),
      smReadyTask_(createTask(*parentSm, "readySmCheckTask")),
      timeoutTask_(createTask(*parentSm, "readySmTimeoutTask")),
      smReadyTaskWatch_(watch(smReadyTask_, Kesh::Task::runField, &ReadySm::maybeSetSmReady)),
      timeoutTaskWatch_(watch(timeoutTask_, Kesh::Task::runField, &ReadySm::runSmReadyTimeoutTask)) {
  // While a backlog lasts, the check comes round at intervals of 0.1 and the time-out fires at 60,
  // so that at most some 600 checks precede it.
  smReadyTask_->scheduleTaskIn(smReadyCheckInterval);
  timeoutTask_->scheduleTaskIn(smReadyCheckTimeout);
}

void ServicePolicySm::ReadySm::handleNotificationSwitch(bool active) {
  if (!active) return;
  // A run that fell while notifications were off was lost, and nothing else would schedule the task again.
  for (const auto& task : {smReadyTask_, timeoutTask_}) {
    // A task that is still scheduled keeps its time. One that lost its run goes at once: the check
    // may find a backlog and re-arm itself, whereas a lost time-out has passed its limit and ends
    // the wait.
    if (!task->taskScheduled()) task->scheduleTaskIn(0);
  }
}

void ServicePolicySm::ReadySm::maybeSetSmReady() {
  VEK_TRACE(8, "ReadySm::{}", __func__);
  VEK_ASSERT_MSG(!parentSm()->smReady(),
                 "ServicePolicySm mustn't be ready while the smReady check task is scheduled/running.");
  smReadyTask_->stopTask();
  // Re-arms only the check. The time-out keeps its first deadline, so repeated checks can't
  // postpone it.
  if (parentSm_->hasBacklog()) return smReadyTask_->scheduleTaskIn(smReadyCheckInterval);

  POLICY_RECORD(0, "Setting smReady to true because there are no more incoming updates");
  // Must come before setSmReady(), which asserts that neither task is still scheduled.
  timeoutTask_->stopTask();
  setSmReady();
}

// Ends the wait without asking hasBacklog(), so smReady may become true with requests still
// queued.
void ServicePolicySm::ReadySm::runSmReadyTimeoutTask() {
  VEK_TRACE(8, "ReadySm::{}", __func__);
  POLICY_RECORD(0, "Setting smReady to true from timeoutTask running");
  VEK_ASSERT_MSG(!parentSm()->smReady(), "ServicePolicySm mustn't be ready while running the smReady timeout task");
  smReadyTask_->stopTask();
  setSmReady();
}

void ServicePolicySm::ReadySm::setSmReady() {
  VEK_TRACE(8, "ReadySm::{}", __func__);
  VEK_ASSERT_MSG(!smReadyTask()->taskScheduled(), "SmReadyTask must be stopped before setting smReady=True");
  VEK_ASSERT_MSG(!timeoutTask()->taskScheduled(), "SmReadyTimeoutTask must be stopped before setting smReady=True");
  parentSm_->setSmReady();
}

RedirectTunnelSm::RedirectTunnelSm(Selto::Ptr<PolicyMapGlobalData> globalCommonData,
                                   Selto::Ptr<PolicyVpn::TunnelIntfRuleTable> tunnelIntfRuleTable,
                                   ServicePolicySm* servicePolicySm)
    : globalCommonData_(std::move(globalCommonData)),
      tunnelIntfRuleTable_(std::move(tunnelIntfRuleTable)),
      servicePolicySm_(servicePolicySm),
      smReadyWatch_(
          watch(servicePolicySm, ServicePolicySm::smReadyField, &RedirectTunnelSm::handleServicePolicySmReady)) {
  // Looks at smReady once directly, so that a parent that is ready already gets its clean-up
  // without having to change again.
  handleInitialized();
}

void RedirectTunnelSm::handleInitialized() {
  POLICY_TRACE_AND_RECORD(8, "{}", __func__);
  handleServicePolicySmReady();
}

void RedirectTunnelSm::handleServicePolicySmReady() {
  POLICY_TRACE_AND_RECORD(8, "smReady {}", servicePolicySm_->smReady());
  if (initDone()) {
    POLICY_TRACE_AND_RECORD(5, "Init already done");
  } else if (servicePolicySm_->smReady()) {
    // Waits for smReady because a rule is judged by its reference count, and during start-up a
    // redirect still in the backlog may not have been counted yet.
    cleanupStaleTunnelRuleMappings();
    // Set after the clean-up, so that whoever sees initDone finds the table cleaned; later changes
    // of smReady then do nothing.
    initDone_.set(*this, true);
  }
}

// Compares the table with the reference counts. If a tunnel holds rules r1 and r2 and only r1 is
// counted, r2 goes and the tunnel stays; a tunnel without any counts loses its whole entry.
void RedirectTunnelSm::cleanupStaleTunnelRuleMappings() {
  POLICY_TRACE_AND_RECORD(8, "{}", __func__);
  for (const auto& [intf, ruleMap] : tunnelIntfRuleTable_->intfRuleMap()) {
    const auto used = globalCommonData_->redirectTunnelRulesRefCount(intf);
    if (!used) {
      POLICY_TRACE_AND_RECORD(2, "Deleting stale tunnel intfId {} from rule table", intf);
      // The rules go first, while the table's entry for the interface still holds their map.
      ruleMap->ruleDelAll();
      tunnelIntfRuleTable_->intfRuleMapDel(intf);
      continue;
    }
    for (const PolicyVpn::RuleKey& rule : ruleMap->rule()) {
      if (used->ruleRefCountHas(rule)) continue;
      POLICY_TRACE_AND_RECORD(2, "Deleting stale rule, src {} dest {} for tunnel intfId {}", rule.srcPrefix,
                              rule.dstPrefix, intf);
      ruleMap->ruleDel(rule);
    }
  }
}

Selto::Ptr<RedirectTunnelSm> redirectTunnelSmFactory(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                                                     const Selto::Ptr<PolicyVpn::TunnelIntfRuleTable>& table,
                                                     ServicePolicySm* servicePolicySm) {
  return RedirectTunnelSm::RedirectTunnelSmIs(globalCommonData, table, servicePolicySm);
}

}  // namespace PolicyMap

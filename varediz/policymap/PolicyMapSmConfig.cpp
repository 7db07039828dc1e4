// A new version of the policy's configuration.

#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/status/PolicyMapCounterStatusWriterBase.h"
#include "varediz/types/CollectorInputs.h"
#include "varediz/types/FallbackReviewEvents.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/Trace.h"
#include "varediz/types/UpdateBracket.h"

// Replaces the configuration held in policyMap_ and brings the state derived from it into line.
// handleCurrCfg makes the swap early, because the steps after it, such as handleNamedCounters,
// read the new configuration through policyMap(). Default actions, classes and named counters
// follow, and the cached class statuses are dropped last.
VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {

void PolicyMapSm::handleCurrCfg() {
  VEK_TRACE(8, "{}::{}", *this, __func__);
  const Selto::Ptr<const PolicyMapSubConfig> config = policyMapConfig_->currCfg();
  if (!config) return;

  VEK_TRACE(2, "{} handling config change", *this);
  POLICY_RECORD(0, "handle policy {}", name());
  POLICY_RECORD_BLOCK(0, "virtual void PolicyMap::PolicyMapSm::handleCurrCfg()");

  // Each class that still has a MAC match sets it again.
  policy().hasMacMatchRuleIs(false);
  global().fallbackReviews().configurationChanges(key_);

  // Lives until the function returns, so the swap and every change after it fall within one
  // bracket.
  const UpdateBracket bracket(policyCommonData(), PolicyUpdateReason::policy, name());
  POLICY_RECORD(0, "previous currCfg={}, new currCfg={}", policyMap(), config);
  policyMap_.set(*this, config);

  policy().defaultActionDelAll();
  for (const auto& [option, actions] : config->defaultAction()) policy().defaultActionIs(actions);
  if (const auto policyId = config->policyId()) policy().policyIdIs(*policyId);
  if (policyProgrammer()) restartPolicyProgramming();

  // Priorities that the new configuration leaves without a class are handled first. With 10 and 20
  // held and 20 and 30 configured, this loop handles 10 and the next one 20 and 30.
  for (const auto& [priority, className] : classPrio()) {
    if (config->classPrio(priority).empty()) handleClass(priority);
  }
  for (const auto& [priority, className] : config->classPrio()) handleClass(priority);

  handleNamedCounters();
  dropCachedClassStatuses();
}

/// A cancelled run leaves its option half programmed, and the new configuration may well not touch that option.
void PolicyMapSm::restartPolicyProgramming() {
  // Copied before the cancel, so that the rewrite names the option of the cancelled run whatever
  // the cancel sets off.
  const ClassMapMatchOption option = runOption_;
  cancelPolicyProgramming();
  handleRewritePolicy(option);
}

void PolicyMapSm::handleNamedCounters() {
  const auto config = policyMap();
  // Walks a copy, since the loop erases from the set itself. With a and b held and b and c
  // configured, a is removed, c is added and b is left alone.
  for (const Selto::String& counterName : std::set(namedCounter_)) {
    if (config->namedCounterHas(counterName)) continue;
    handleNamedCounter(counterName, false);
    namedCounter_.erase(counterName);
  }
  for (const Selto::String& counterName : config->namedCounter()) {
    if (namedCounter_.insert(counterName).second) handleNamedCounter(counterName, true);
  }
}

void PolicyMapSm::handleNamedCounter(const Selto::String& counterName, bool add) {
  VEK_TRACE(8, "{}::{} namedCounter: {} add: {}", *this, __func__, counterName, add);
  counterWriter().handleNamedCounter(key_, counterName, add);
  // A new counter has not been told of the interfaces that are already active, so they are
  // announced again where counters are kept per interface.
  if (!add || !aclHelper().countersPerInterface()) return;
  for (const auto& [intf, matchTypes] : policyActive_->activeIntf()) counterWriter().handleActiveIntf(key_, intf, true);
}

void PolicyMapSm::dropCachedClassStatuses() {
  // The cache is emptied before the first call to the writer, so nothing that the writer sets off
  // finds an old entry.
  for (const auto& [className, cached] : std::exchange(cMapInfoCache_, {})) {
    counterWriter().handleClassMap(key_, className, {}, false);
  }
  VEK_TRACE(1, "{} deleting all cached ruleStatus and packetData", *this);
}

}  // namespace PolicyMap

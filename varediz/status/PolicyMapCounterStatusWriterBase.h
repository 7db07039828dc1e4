#pragma once

#include "platform/runtime/Entity.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/UniqueId.h"
#include "platform/schema/PolicyCounters.h"
#include "varediz/types/Keys.h"
#include "varediz/types/PolicyMapCounterPerInterface.h"

namespace PolicyMap {

/// Where the state machines put counters. An agent chooses a backend in ServicePolicySm::createCounterStatusWriter.
///
/// Every value is a delta since the last poll, and the backend keeps the totals. The `handle` operations announce, or
/// withdraw, the objects whose counts follow. A backend overrides every operation, if need be with an empty one; here
/// they all raise Vek::NoImplementationException.
class PolicyMapCounterStatusWriterBase : public Selto::Node {
 public:
  using Key = PolicyMapSmKey;
  using Delta = QosLib::ColoredCounters;

  /// Whether a backend that can compute rates should.
  SELTO_VALUE(supportTwoColorCounterRate, 130, bool);

  /// For a class without named counters, when the delta is not empty.
  virtual void updateClassMapCounterStatus(const Key& key, const Selto::String& className, const Delta& delta);
  /// For a polled class, whatever the delta. `time` is when the poll was requested.
  virtual void updateClassMapCounterRateStatus(const Key& key, const Selto::String& className, const Delta& delta,
                                               Selto::Time time);
  /// These two are called only for a counter that isNamedCounterDefined.
  virtual void updateNamedCounterPerIntfStatus(const Key& key, const Selto::String& counterName,
                                               const Selto::Ptr<const PolicyMapCounterPerInterface>& perIntf);
  virtual void updateNamedCounterStatus(const Key& key, const Selto::String& counterName, const Delta& delta);
  /// A rule is named by its text.
  virtual void updateAceCounterStatus(const Key& key, const Selto::String& className, const Selto::String& aclName,
                                      const Selto::String& aceName, const Delta& delta);
  /// Ends a poll.
  virtual void updateCounterUpdateRequestTime(const Key& key, Selto::Time time);

  virtual void handlePolicyMap(const Key& key, bool add);
  virtual void handleClassMap(const Key& key, const Selto::String& className, const Kesh::UniqueId& id, bool add);
  virtual void handleNamedCounter(const Key& key, const Selto::String& counterName, bool add);
  virtual void handleActiveIntf(const Key& key, Ovnet::IntfId intfId, bool add);
  virtual void handleAceCounter(const Key& key, const Selto::String& className, const Selto::String& aclName,
                                const Selto::String& aceName, bool add);
  virtual void handleAclCounter(const Key& key, const Selto::String& className, ClassMapMatchOption option,
                                const Selto::String& aclName, bool add);

  virtual bool isNamedCounterDefined(const Key& key, const Selto::String& counterName) const;
};

inline Selto::Ptr<PolicyMapCounterStatusWriterBase> policyMapCounterStatusWriterBaseFactory() {
  return Selto::make<PolicyMapCounterStatusWriterBase>();
}

}  // namespace PolicyMap

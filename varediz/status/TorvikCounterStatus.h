#pragma once

#include "platform/schema/SharedCounters.h"
#include "varediz/status/PolicyMapCounterStatusReaderBase.h"
#include "varediz/status/PolicyMapCounterStatusWriterBase.h"

// The counter backend on the shared-memory tables, which also keeps the counts of rules and the rates of classes.

namespace PolicyMap {

class LoadIntervalConfig : public Selto::Node {
 public:
  /// The time over which rates are averaged. A change applies from the next poll on.
  SELTO_VALUE(loadInterval, 130, Selto::Duration, 300);
};

/// An agent returns one from ServicePolicySm::createCounterStatusWriter. Every entry must have been announced before it
/// is updated, except a named counter. The tables outlive the writer.
class PolicyMapTorvikCounterStatusWriter : public PolicyMapCounterStatusWriterBase {
 public:
  /// Rates need both a `loadInterval` and `supportTwoColorCounterRate`.
  PolicyMapTorvikCounterStatusWriter(Selto::Ptr<Counters::PolicyMapTypeCounters> status,
                                     Selto::Ptr<const LoadIntervalConfig> loadInterval)
      : status_(std::move(status)), loadInterval_(std::move(loadInterval)) {}

  SELTO_FIXED(status, Selto::Ptr<Counters::PolicyMapTypeCounters>);
  SELTO_FIXED(loadInterval, Selto::Ptr<const LoadIntervalConfig>);

  void updateClassMapCounterStatus(const Key& key, const Selto::String& className, const Delta& delta) override;
  void updateClassMapCounterRateStatus(const Key& key, const Selto::String& className, const Delta& delta,
                                       Selto::Time time) override;
  void updateNamedCounterPerIntfStatus(const Key& key, const Selto::String& counterName,
                                       const Selto::Ptr<const PolicyMapCounterPerInterface>& perIntf) override;
  void updateNamedCounterStatus(const Key& key, const Selto::String& counterName, const Delta& delta) override;
  void updateAceCounterStatus(const Key& key, const Selto::String& className, const Selto::String& aclName,
                              const Selto::String& aceName, const Delta& delta) override;
  void updateCounterUpdateRequestTime(const Key& key, Selto::Time time) override;

  /// Adding a class or a named counter that exists starts it afresh. Adding anything else that exists keeps it.
  void handlePolicyMap(const Key& key, bool add) override;
  void handleClassMap(const Key& key, const Selto::String& className, const Kesh::UniqueId& id, bool add) override;
  void handleNamedCounter(const Key& key, const Selto::String& counterName, bool add) override;
  void handleActiveIntf(const Key& key, Ovnet::IntfId intfId, bool add) override;
  void handleAceCounter(const Key& key, const Selto::String& className, const Selto::String& aclName,
                        const Selto::String& aceName, bool add) override;
  void handleAclCounter(const Key& key, const Selto::String& className, ClassMapMatchOption option,
                        const Selto::String& aclName, bool add) override;

  bool isNamedCounterDefined(const Key& key, const Selto::String& counterName) const override;

 private:
  Selto::Ptr<Counters::PolicyMapCounters> countersOf(const Key& key) const;
  Selto::Ptr<Counters::CountersData> countersOf(const Key& key, const Selto::String& className) const;
  Selto::Ptr<Counters::AclCounterData> countersOf(const Key& key, const Selto::String& className,
                                                  const Selto::String& aclName) const;
};

class PolicyMapTorvikCounterStatusReader : public PolicyMapCounterStatusReaderBase {
 public:
  explicit PolicyMapTorvikCounterStatusReader(Selto::Ptr<const Counters::PolicyMapTypeCounters> status)
      : status_(std::move(status)) {}

  SELTO_FIXED(status, Selto::Ptr<const Counters::PolicyMapTypeCounters>);

  Selto::Ptr<const Counters::PolicyMapCounters> policyMapCounters(const Key& key) const;

  Selto::Ptr<const PacketDataStatus> classCounterData(const Key& key, const Selto::String& className) const override;
  Selto::Ptr<const PacketDataStatus> namedCounterData(const Key& key, const Selto::String& counterName) const override;
  uint32_t numClasses(const Key& key) const override;
  uint32_t numNamedCounters(const Key& key) const override;
};

Selto::Ptr<LoadIntervalConfig> loadIntervalConfigFactory();
Selto::Ptr<PolicyMapTorvikCounterStatusWriter> policyMapTorvikCounterStatusWriterFactory(
    Selto::Ptr<Counters::PolicyMapTypeCounters> status, Selto::Ptr<const LoadIntervalConfig> loadInterval);
Selto::Ptr<PolicyMapTorvikCounterStatusReader> policyMapTorvikCounterStatusReaderFactory(
    Selto::Ptr<const Counters::PolicyMapTypeCounters> status);

}  // namespace PolicyMap

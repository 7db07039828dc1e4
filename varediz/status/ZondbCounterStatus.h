#pragma once

#include "platform/schema/Forward.h"
#include "varediz/status/PolicyMapCounterStatusReaderBase.h"
#include "varediz/status/PolicyMapCounterStatusWriterBase.h"

// The default counter backend, which keeps counts in the policy-map type status of the state database.

namespace PolicyMap {

/// Keeps the totals of classes and of named counters, the latter also per interface. It keeps no rates and no counts
/// of rules. The statuses of the policy and the class must exist; their state machines see to that.
class PolicyMapZondbCounterStatusWriter : public PolicyMapCounterStatusWriterBase {
 public:
  explicit PolicyMapZondbCounterStatusWriter(Selto::Ptr<PolicyMapTypeStatus> status) : status_(std::move(status)) {}

  SELTO_FIXED(status, Selto::Ptr<PolicyMapTypeStatus>);

  void updateClassMapCounterStatus(const Key& key, const Selto::String& className, const Delta& delta) override;
  void updateNamedCounterPerIntfStatus(const Key& key, const Selto::String& counterName,
                                       const Selto::Ptr<const PolicyMapCounterPerInterface>& perIntf) override;
  void updateNamedCounterStatus(const Key& key, const Selto::String& counterName, const Delta& delta) override;
  void updateCounterUpdateRequestTime(const Key& key, Selto::Time time) override;
  /// Adding a counter that exists keeps its counts.
  void handleNamedCounter(const Key& key, const Selto::String& counterName, bool add) override;
  void handleActiveIntf(const Key& key, Ovnet::IntfId intfId, bool add) override;
  bool isNamedCounterDefined(const Key& key, const Selto::String& counterName) const override;

  void updateClassMapCounterRateStatus(const Key&, const Selto::String&, const Delta&, Selto::Time) override {}
  void updateAceCounterStatus(const Key&, const Selto::String&, const Selto::String&, const Selto::String&,
                              const Delta&) override {}
  void handlePolicyMap(const Key&, bool) override {}
  void handleClassMap(const Key&, const Selto::String&, const Kesh::UniqueId&, bool) override {}
  void handleAceCounter(const Key&, const Selto::String&, const Selto::String&, const Selto::String&, bool) override {}
  void handleAclCounter(const Key&, const Selto::String&, ClassMapMatchOption, const Selto::String&, bool) override {}

 private:
  Selto::Ptr<PolicyMapStatus> statusOf(const Key& key) const;
};

class PolicyMapZondbCounterStatusReader : public PolicyMapCounterStatusReaderBase {
 public:
  explicit PolicyMapZondbCounterStatusReader(Selto::Ptr<const PolicyMapTypeStatus> status)
      : status_(std::move(status)) {}

  SELTO_FIXED(status, Selto::Ptr<const PolicyMapTypeStatus>);

  /// Gives a class's packets, but not its bytes.
  Selto::Ptr<const PacketDataStatus> classCounterData(const Key& key, const Selto::String& className) const override;
  Selto::Ptr<const PacketDataStatus> namedCounterData(const Key& key, const Selto::String& counterName) const override;
  uint32_t numClasses(const Key& key) const override;
  uint32_t numNamedCounters(const Key& key) const override;
};

Selto::Ptr<PolicyMapZondbCounterStatusWriter> policyMapZondbCounterStatusWriterFactory(
    Selto::Ptr<PolicyMapTypeStatus> status);
Selto::Ptr<PolicyMapZondbCounterStatusReader> policyMapZondbCounterStatusReaderFactory(
    Selto::Ptr<const PolicyMapTypeStatus> status);

}  // namespace PolicyMap

/*
 * Keeps running totals in a tree under status_: policies hold classes and named counters, classes
 * hold ACLs with their rules, and named counters hold interfaces. The writer's handle operations
 * build and prune the tree from the top down, and its update operations add deltas to what is
 * there. A missing policy, class or ACL fails an assertion in the writer, whereas the reader
 * answers with null or 0. Rates depend on the time stored at the end of the previous poll, so
 * updateCounterUpdateRequestTime must follow the rate updates of its poll.
 */
#include "varediz/status/TorvikCounterStatus.h"

#include "platform/schema/MovingAverage.h"
#include "varediz/status/CounterBackend.h"
#include "varediz/types/SharedEntry.h"

VEK_TRACE_FACILITY("PolicyMapCounterStatusHelper");

namespace PolicyMap {
namespace {

using Reader = PolicyMapTorvikCounterStatusReader;
using Writer = PolicyMapTorvikCounterStatusWriter;

constexpr std::string_view writerName = "PolicyMapTorvikCounterStatusWriter";
constexpr std::string_view readerName = "PolicyMapTorvikCounterStatusReader";

// Only the name and the VRF select a policy's counters. Writer and reader both build their key
// here, which is what makes them meet at the same entry.
Counters::PolicyMapKey policyMapCountersKey(const PolicyMapSmKey& key) { return {key.name, key.vrf}; }

/// For the entry of an interface or of a rule.
template <class Entry>
Entry withMore(Entry entry, uint64_t packets, uint64_t bytes) {
  entry.packetCount += packets;
  entry.byteCount += bytes;
  entry.timestamp = Vek::System::currentTime();
  return entry;
}

// Builds a new object on each call, so readers receive a snapshot and not the writer's live entry.
// Rates and per-interface counts are left for the caller to add.
Selto::Ptr<PacketDataStatus> totalsOf(const Counters::CountersData& counters) {
  const auto data = packetDataStatusFactory(counters.name(), counters.id());
  data->totalCountIs(counters.totals());
  data->lastChangedTimeIs(counters.totals().time);
  return data;
}

}  // namespace

// Requires that handlePolicyMap has added the policy; the other overloads go on from here and
// likewise require the class, and then the ACL, to have been announced.
Selto::Ptr<Counters::PolicyMapCounters> Writer::countersOf(const Key& key) const {
  const auto policyCounters = status_->policyMapCounters(policyMapCountersKey(key));
  VEK_ASSERT(policyCounters);
  return policyCounters;
}

Selto::Ptr<Counters::CountersData> Writer::countersOf(const Key& key, const Selto::String& className) const {
  const auto countersData = countersOf(key)->classCounters(className);
  VEK_ASSERT(countersData);
  return countersData;
}

Selto::Ptr<Counters::AclCounterData> Writer::countersOf(const Key& key, const Selto::String& className,
                                                        const Selto::String& aclName) const {
  const auto classMapCounterData = countersOf(key)->classCounters(className);
  VEK_ASSERT(classMapCounterData);
  const auto aclCounterData = classMapCounterData->aclCounterData(aclName);
  VEK_ASSERT(aclCounterData);
  return aclCounterData;
}

void Writer::updateClassMapCounterStatus(const Key& key, const Selto::String& className, const Delta& delta) {
  TRACE_WRITE(" className: {} delta: {}", className, delta);
  countersOf(key, className)->updateCounters(delta);
}

void Writer::updateClassMapCounterRateStatus(const Key& key, const Selto::String& className, const Delta& delta,
                                             Selto::Time time) {
  // Without a load interval there is nothing to average over, so a null loadInterval_ turns rates
  // off just as the flag does.
  if (!loadInterval_ || !supportTwoColorCounterRate()) return;
  TRACE_WRITE(" className: {} delta: {}", className, delta);
  const auto counters = countersOf(key, className);

  // This time is shared by all classes of the policy and must still be that of the previous poll.
  // With 100 s stored and a poll at 110 s, each class sees 10 s; storing the new time between two
  // classes would leave the second with 0 s.
  const Selto::Time previous = countersOf(key)->countLastUpdateTime();
  const Selto::Duration elapsed = time - previous;
  VEK_TRACE(5, "Previous count rate update time: {}, current count rate update time: {}, deltaTime: {}", previous, time,
            elapsed);
  const double weight = Interface::movingAvgCoeff(elapsed, loadInterval_->loadInterval());

  const CounterRate old = counters->counterRate();
  VEK_TRACE(5, "old hit rate: {} old drop rate: {} delta hit bytes: {} delta drop bytes: {} deltaTime: {} p: {}",
            old.hitRate, old.dropRate, delta.byteHits, delta.byteDrops, elapsed, weight);
  // Bytes are turned into bits before averaging, so 1250 hit bytes enter as 10000. Both averages
  // start from the rates read above and are stored together.
  counters->counterRateIs({Interface::calculateNewAverage(old.hitRate, delta.byteHits * 8, elapsed, weight),
                           Interface::calculateNewAverage(old.dropRate, delta.byteDrops * 8, elapsed, weight)});
}

void Writer::updateNamedCounterPerIntfStatus(const Key& key, const Selto::String& counterName,
                                             const Selto::Ptr<const PolicyMapCounterPerInterface>& perIntf) {
  TRACE_WRITE(" counterName: {}", counterName);
  const auto counters = countersOf(key)->namedCounters(counterName);
  const Delta sum = addPerInterface(*perIntf, [&](Ovnet::IntfId intf, const PacketAndByte& delta) {
    // An undefined counter refuses every interface. The sum then stays empty, and
    // updateNamedCounterStatus traces the missing name.
    if (!counters) return false;
    const auto entry = sharedEntry(counters->intfCounters(), intf);
    if (!entry) return false;
    counters->intfCountersIs(withMore(*entry, delta.packetCount, delta.byteCount));
    return true;
  });
  // The total grows by just what the interfaces took: if deltas of 10 and 4 packets arrive and the
  // second interface has no entry, it rises by 10. The qualified name bypasses virtual dispatch,
  // so an override in a derived class is not called.
  Writer::updateNamedCounterStatus(key, counterName, sum);
}

void Writer::updateNamedCounterStatus(const Key& key, const Selto::String& counterName, const Delta& delta) {
  TRACE_WRITE(" counterName: {} delta: {}", counterName, delta);
  // An undefined counter is traced and its delta dropped, while an unknown policy still fails the
  // assertion in countersOf.
  if (const auto counters = countersOf(key)->namedCounters(counterName)) return counters->updateCounters(delta);
  VEK_TRACE(5, "{}::{} - Counter: {} is undefined", writerName, __func__, counterName);
}

void Writer::updateAceCounterStatus(const Key& key, const Selto::String& className, const Selto::String& aclName,
                                    const Selto::String& aceName, const Delta& delta) {
  TRACE_WRITE(" className: {} aclName: {} aceName: {} delta: {}", className, aclName, aceName, delta);
  const auto acl = countersOf(key, className, aclName);
  // A torn entry is there all the same, so it goes on from the default entry, and the write replaces it.
  const auto aceCounterData = sharedEntry(acl->ace(), aceName);
  // The rule must have been announced by handleAceCounter; a delta for an unknown one is a
  // caller's error.
  VEK_ASSERT_AS(aceCounterData || aceCounterData.torn(), "aceCounterData");
  Counters::AclAcePacketAndByte counts = aceCounterData.valueOrDefault();
  // The default entry has no name of its own, and aceIs receives no separate key, so the name has
  // to be set before the write.
  counts.aceName = aceName;
  acl->aceIs(withMore(counts, delta.pktHits, delta.byteHits));
}

void Writer::updateCounterUpdateRequestTime(const Key& key, Selto::Time time) {
  TRACE_WRITE(" counterUpdateRequestTime: {}", time);
  // Becomes the starting point from which the next poll measures its elapsed time.
  countersOf(key)->countLastUpdateTimeIs(time);
}

void Writer::handlePolicyMap(const Key& key, bool add) {
  TRACE_WRITE(" add: {:d}", add);
  const auto countersKey = policyMapCountersKey(key);
  // Removal takes along the classes, named counters, ACLs and rules, since they are reached only
  // through this entry. They all have to be announced again after a new add.
  add ? status_->policyMapCountersIs(countersKey) : status_->policyMapCountersDel(countersKey);
}

void Writer::handleClassMap(const Key& key, const Selto::String& className, const Kesh::UniqueId& id, bool add) {
  TRACE_WRITE(" className: {} add: {:d}", className, add);
  const auto policy = countersOf(key);
  // Deleting on an add as well makes a repeated add start from zero under the new id. The ACLs and
  // rules below the class go too, so they must be announced after it.
  policy->classCountersDel(className);
  if (add) policy->classCountersIs(className, id);
}

void Writer::handleNamedCounter(const Key& key, const Selto::String& counterName, bool add) {
  TRACE_WRITE(" counterName: {} add: {:d}", counterName, add);
  const auto policy = countersOf(key);
  // As with a class, adding again resets the counter. It comes back without interface entries and
  // refuses per-interface deltas until handleActiveIntf is called again.
  policy->namedCountersDel(counterName);
  if (add) policy->namedCountersIs(counterName, Kesh::UniqueId());
}

void Writer::handleActiveIntf(const Key& key, Ovnet::IntfId intfId, bool add) {
  TRACE_WRITE(" intfId: {} add: {:d}", intfId, add);
  // Matches addPerInterface, which offers no subinterface, so an entry for one would stay at zero.
  if (Ovnet::SubIntfId::isSubIntfId(intfId)) return;
  // Reaches only the named counters that exist at this moment, so counters must be added before
  // the interfaces are announced.
  for (const auto& [name, counters] : countersOf(key)->namedCounters()) {
    if (!add) {
      counters->intfCountersDel(intfId);
    } else if (!sharedEntry(counters->intfCounters(), intfId)) {
      counters->intfCountersIs({.intfId = intfId, .timestamp = Vek::System::currentTime()});
    }
  }
}

void Writer::handleAceCounter(const Key& key, const Selto::String& className, const Selto::String& aclName,
                              const Selto::String& aceName, bool add) {
  TRACE_WRITE(" className: {} aclName: {} aceName {} add: {:d}", className, aclName, aceName, add);
  const auto acl = countersOf(key, className, aclName);
  if (!add) {
    acl->aceDel(aceName);
  } else if (sharedEntry(acl->ace(), aceName)) {
    VEK_TRACE(5, "ACE: {} exists. ", aceName);
  } else {
    acl->aceIs({.aceName = aceName, .timestamp = Vek::System::currentTime()});
  }
}

void Writer::handleAclCounter(const Key& key, const Selto::String& className, ClassMapMatchOption option,
                              const Selto::String& aclName, bool add) {
  TRACE_WRITE(" className: {} matchOption: {} aclName: {} add: {:d}", className, option, aclName, add);
  const auto policyCounterData = status_->policyMapCounters(policyMapCountersKey(key));
  VEK_ASSERT(policyCounterData);
  const auto classMapCounterData = policyCounterData->classCounters(className);
  VEK_ASSERT(classMapCounterData);
  // Removing an ACL discards its rules' counts with it, while adding one that exists changes
  // nothing. The ACL must be there before handleAceCounter can add rules to it.
  if (!add) {
    classMapCounterData->aclCounterDataDel(aclName);
  } else if (classMapCounterData->aclCounterDataHas(aclName)) {
    VEK_TRACE(5, "ACL: {} exists. ", aclName);
  } else {
    classMapCounterData->aclCounterDataIs(aclName, aclTypeOf(option), Kesh::UniqueId());
  }
}

// Answers false for an unknown counter, but the policy itself must exist.
bool Writer::isNamedCounterDefined(const Key& key, const Selto::String& counterName) const {
  TRACE_WRITE(" counterName: {}", counterName);
  return countersOf(key)->namedCountersHas(counterName);
}

// Returns null for an unknown policy where the writer would assert, because callers may ask before
// a policy is added or after it is removed.
Selto::Ptr<const Counters::PolicyMapCounters> Reader::policyMapCounters(const Key& key) const {
  return status_->policyMapCounters(policyMapCountersKey(key));
}

Selto::Ptr<const PacketDataStatus> Reader::classCounterData(const Key& key, const Selto::String& className) const {
  const auto policy = policyMapCounters(key);
  const auto counters = policy ? policy->classCounters(className) : nullptr;
  if (!counters) return nullptr;
  // The totals come first as a fresh copy, and the class's averaged rates are then added; they
  // stay as initialised if rates are turned off.
  const auto data = totalsOf(*counters);
  data->counterRateIs(counters->counterRate());
  return data;
}

Selto::Ptr<const PacketDataStatus> Reader::namedCounterData(const Key& key, const Selto::String& counterName) const {
  const auto policy = policyMapCounters(key);
  const auto counters = policy ? policy->namedCounters(counterName) : nullptr;
  if (!counters) return nullptr;
  const auto data = totalsOf(*counters);
  // Adds a breakdown by interface to the overall total. Named counters carry no rate here, since
  // the writer computes rates for classes only.
  for (const auto& [intf, entry] : counters->intfCounters()) {
    data->perIntfCountIs(intf, entry.id)->countDataIs({entry.packetCount, entry.byteCount});
  }
  return data;
}

uint32_t Reader::numClasses(const Key& key) const {
  const auto policy = policyMapCounters(key);
  // A policy without classes also gives 0, but only an absent one leaves a trace.
  return policy ? policy->classCounters().size() : noneForAbsentPolicy(readerName, __func__, key);
}

uint32_t Reader::numNamedCounters(const Key& key) const {
  const auto policy = policyMapCounters(key);
  return policy ? policy->namedCounters().size() : noneForAbsentPolicy(readerName, __func__, key);
}

Selto::Ptr<LoadIntervalConfig> loadIntervalConfigFactory() { return Selto::make<LoadIntervalConfig>(); }

// loadInterval may be null, which disables rates. For the reader to see this writer's counts, its
// factory must be given the same status object.
Selto::Ptr<Writer> policyMapTorvikCounterStatusWriterFactory(Selto::Ptr<Counters::PolicyMapTypeCounters> status,
                                                             Selto::Ptr<const LoadIntervalConfig> loadInterval) {
  return Selto::make<Writer>(std::move(status), std::move(loadInterval));
}

Selto::Ptr<Reader> policyMapTorvikCounterStatusReaderFactory(Selto::Ptr<const Counters::PolicyMapTypeCounters> status) {
  return Selto::make<Reader>(std::move(status));
}

}  // namespace PolicyMap

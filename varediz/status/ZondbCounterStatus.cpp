/*
 * Adds packet and byte deltas to running totals in the policy-map statuses of the state database,
 * and reads those totals back. The writer finds a policy's status by name and asserts that it is
 * there, whereas the reader treats an absent policy as an ordinary case. A named counter has to be
 * added before its deltas count, and an interface has to be active on that counter before it gets
 * a count of its own. Per-interface updates end in the plain named-counter update, which alone
 * writes a named counter's total and change time.
 */
#include "varediz/status/ZondbCounterStatus.h"

#include "platform/schema/PolicyStatus.h"
#include "varediz/status/CounterBackend.h"

VEK_TRACE_FACILITY("PolicyMapCounterStatusHelper");

namespace PolicyMap {
namespace {

using Reader = PolicyMapZondbCounterStatusReader;
using Writer = PolicyMapZondbCounterStatusWriter;

constexpr std::string_view writerName = "PolicyMapZondbCounterStatusWriter";
constexpr std::string_view readerName = "PolicyMapZondbCounterStatusReader";

// Asserts instead of returning null, because its callers dereference the result at once. They must
// already hold a policy status that exists.
Selto::Ptr<PolicyPacketDataStatus> namedCountersOf(const Selto::Ptr<PolicyMapStatus>& policyStatus) {
  const auto ppds = policyStatus->packetDataStatus();
  VEK_ASSERT(ppds);
  return ppds;
}

}  // namespace

// Only `key.name` selects the status, whatever else the key holds.
Selto::Ptr<PolicyMapStatus> Writer::statusOf(const Key& key) const {
  const auto policyStatus = status_->status(key.name);
  VEK_ASSERT(policyStatus);
  return policyStatus;
}

void Writer::updateClassMapCounterStatus(const Key& key, const Selto::String& className, const Delta& delta) {
  TRACE_WRITE(" className: {} delta: {}", className, delta);
  const auto classStatus = statusOf(key)->cmap(className);
  VEK_ASSERT(classStatus);
  // The new total is built from the coloured counters, and both stored forms are then written from
  // it, so they cannot drift apart. With 10 packet hits stored and a delta of 5, both end at 15.
  const QosLib::ColoredCounters total = classStatus->ruleCounterStatus() + delta;
  // `classCounterData` takes its packets and its change time from this rule status, not from the
  // coloured counters, so it would go stale without this write.
  classStatus->ruleStatusIs({total.pktHits, total.byteHits, Vek::System::currentTime()});
  classStatus->ruleCounterStatusIs(total);
}

void Writer::updateNamedCounterPerIntfStatus(const Key& key, const Selto::String& counterName,
                                             const Selto::Ptr<const PolicyMapCounterPerInterface>& perIntf) {
  TRACE_WRITE(" counterName: {}", counterName);
  const auto packetData = namedCountersOf(statusOf(key))->packetData(counterName);
  VEK_ASSERT(packetData);
  // The callback adds one interface's delta to that interface's stored count and tells whether
  // there was an entry to add to. The returned sum is what goes into the counter's total.
  const Delta sum = addPerInterface(*perIntf, [&](Ovnet::IntfId intf, const PacketAndByte& delta) {
    const auto entry = packetData->perIntfCount(intf);
    // No entry is created here. Entries come from `handleActiveIntf`, so the deltas of an
    // interface that is not active on this counter leave no per-interface count.
    if (!entry) return false;
    const PacketAndByte old = entry->countData();
    entry->countDataIs({old.packetCount + delta.packetCount, old.byteCount + delta.byteCount});
    return true;
  });
  // The qualified name bypasses virtual dispatch, so a subclass's override would not run here. One
  // call after the loop also means one change of the total for the whole batch.
  Writer::updateNamedCounterStatus(key, counterName, sum);
}

void Writer::updateNamedCounterStatus(const Key& key, const Selto::String& counterName, const Delta& delta) {
  TRACE_WRITE(" counterName: {} delta: {}", counterName, delta);
  const auto packetData = namedCountersOf(statusOf(key))->packetData(counterName);
  // An unknown counter is tolerated here and its delta is dropped, whereas the per-interface
  // update asserts that the counter exists.
  if (!packetData) {
    VEK_TRACE(5, "{}::{} - Counter: {} is undefined", writerName, __func__, counterName);
    return;
  }
  packetData->totalCountIs(packetData->totalCount() + delta);
  packetData->lastChangedTimeIs(Vek::System::currentTime());
}

void Writer::updateCounterUpdateRequestTime(const Key& key, Selto::Time time) {
  TRACE_WRITE(" counterUpdateRequestTime: {}", time);
  statusOf(key)->counterUpdateTimeIs(time);
}

void Writer::handleNamedCounter(const Key& key, const Selto::String& counterName, bool add) {
  TRACE_WRITE(" counterName: {} add: {:d}", counterName, add);
  const auto counters = namedCountersOf(statusOf(key));
  add ? counters->packetDataIs(counterName, Kesh::UniqueId()) : counters->packetDataDel(counterName);
}

void Writer::handleActiveIntf(const Key& key, Ovnet::IntfId intfId, bool add) {
  TRACE_WRITE(" intfId: {} add: {:d}", intfId, add);
  // Subinterfaces are skipped on adding and on removal alike, so this method gives them no
  // per-interface entry.
  if (Ovnet::SubIntfId::isSubIntfId(intfId)) return;
  // Reaches the named counters that exist at the time of the call. A counter added later gets no
  // entry from an earlier call, so it needs another one for each active interface.
  for (const auto& [name, packetData] : namedCountersOf(statusOf(key))->packetData()) {
    add ? packetData->perIntfCountIs(intfId, Kesh::UniqueId()) : packetData->perIntfCountDel(intfId);
  }
}

bool Writer::isNamedCounterDefined(const Key& key, const Selto::String& counterName) const {
  TRACE_WRITE(" counterName: {}", counterName);
  return namedCountersOf(statusOf(key))->packetDataHas(counterName);
}

// Assembles its answer from the class's rule status, unlike `namedCounterData`, which hands out
// the stored object itself. Null means that either the policy or the class is absent.
Selto::Ptr<const PacketDataStatus> Reader::classCounterData(const Key& key, const Selto::String& className) const {
  const auto policyStatus = status_->status(key.name);
  const auto classStatus = policyStatus ? policyStatus->cmap(className) : nullptr;
  if (!classStatus) return nullptr;
  const auto data = packetDataStatusFactory(className, classStatus->statusVersion());
  // Only the packet hits are set and the other fields keep their defaults: a class with 15 packets
  // and 9000 bytes is reported with 15 packets alone.
  data->totalCountIs({.pktHits = classStatus->ruleStatus().packetCount});
  data->lastChangedTimeIs(classStatus->ruleStatus().changeTime);
  return data;
}

Selto::Ptr<const PacketDataStatus> Reader::namedCounterData(const Key& key, const Selto::String& counterName) const {
  const auto policyStatus = status_->status(key.name);
  return policyStatus ? namedCountersOf(policyStatus)->packetData(counterName) : nullptr;
}

uint32_t Reader::numClasses(const Key& key) const {
  const auto policyStatus = status_->status(key.name);
  // A policy that exists but has no classes gives 0 directly. Only an absent policy takes the
  // other branch, which passes on the reader and method names.
  return policyStatus ? policyStatus->cmap().size() : noneForAbsentPolicy(readerName, __func__, key);
}

uint32_t Reader::numNamedCounters(const Key& key) const {
  const auto policyStatus = status_->status(key.name);
  return policyStatus ? namedCountersOf(policyStatus)->packetData().size()
                      : noneForAbsentPolicy(readerName, __func__, key);
}

Selto::Ptr<Writer> policyMapZondbCounterStatusWriterFactory(Selto::Ptr<PolicyMapTypeStatus> status) {
  return Selto::make<Writer>(std::move(status));
}

Selto::Ptr<Reader> policyMapZondbCounterStatusReaderFactory(Selto::Ptr<const PolicyMapTypeStatus> status) {
  return Selto::make<Reader>(std::move(status));
}

}  // namespace PolicyMap

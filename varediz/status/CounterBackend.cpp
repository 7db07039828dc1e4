/*
 * Supplies what the counter backends have in common: a walk that hands out per-interface deltas
 * and sums the accepted ones, a traced zero for unknown policies, and base operations that throw
 * until a backend overrides them. In the walk, the backend's callback stores a delta and says
 * whether it did, and the returned sum lets the backend raise its overall total by the same
 * amount. Nothing here keeps state between calls.
 */
#include "varediz/status/CounterBackend.h"

#include "platform/runtime/Errors.h"
#include "varediz/status/PolicyMapCounterStatusReaderBase.h"
#include "varediz/status/PolicyMapCounterStatusWriterBase.h"

VEK_TRACE_FACILITY("PolicyMapCounterStatusHelper");

namespace PolicyMap {
namespace {

using Name = Selto::String;
using Reader = PolicyMapCounterStatusReaderBase;
using Writer = PolicyMapCounterStatusWriterBase;

// Being noreturn, it can be the whole body of operations that return a value, such as
// isNamedCounterDefined or numClasses.
[[noreturn]] void unimplemented() { throw Vek::NoImplementationException("Implemented by derived type"); }

}  // namespace

QosLib::ColoredCounters addPerInterface(const PolicyMapCounterPerInterface& perIntf,
                                        const std::function<bool(Ovnet::IntfId, const PacketAndByte&)>& add) {
  QosLib::ColoredCounters sum;
  for (const auto& [key, delta] : perIntf.counterColl()) {
    // A nonzero logical interface takes precedence; with logicalIntfId 0 the delta goes to intfId.
    const Ovnet::IntfId intf = key.logicalIntfId ? key.logicalIntfId : key.intfId;
    // Tested before add is called, so the callback is never offered a subinterface.
    if (Ovnet::SubIntfId::isSubIntfId(intf)) {
      VEK_TRACE(5, "Intf: {} is a subinterface.Per-intf count unsupported for subinterfaces", intf);
    } else if (!add(intf, delta)) {
      VEK_TRACE(5, "Intf: {} is no longer present in status ignoring delta", intf);
    } else {
      // Only accepted deltas reach the sum: with 10 packets taken for one interface and 4 refused
      // for another, the result is 10. Just the hit fields are filled in.
      sum += {.pktHits = delta.packetCount, .byteHits = delta.byteCount};
      VEK_TRACE(5, "Intf: {} packet delta: {} byte delta: {}", key, delta.packetCount, delta.byteCount);
    }
  }
  return sum;
}

// The result serves as one arm of a reader's conditional expression, which thus traces the miss
// and yields the count together.
uint32_t noneForAbsentPolicy(std::string_view reader, const char* operation, const PolicyMapSmKey& key) {
  VEK_TRACE(5, "{}::{} - policy with key {} not found", reader, operation, key);
  return 0;
}

void Writer::updateClassMapCounterStatus(const Key&, const Name&, const Delta&) { unimplemented(); }
void Writer::updateClassMapCounterRateStatus(const Key&, const Name&, const Delta&, Selto::Time) { unimplemented(); }
void Writer::updateNamedCounterPerIntfStatus(const Key&, const Name&,
                                             const Selto::Ptr<const PolicyMapCounterPerInterface>&) {
  unimplemented();
}
void Writer::updateNamedCounterStatus(const Key&, const Name&, const Delta&) { unimplemented(); }
void Writer::updateAceCounterStatus(const Key&, const Name&, const Name&, const Name&, const Delta&) {
  unimplemented();
}
void Writer::updateCounterUpdateRequestTime(const Key&, Selto::Time) { unimplemented(); }
void Writer::handlePolicyMap(const Key&, bool) { unimplemented(); }
void Writer::handleClassMap(const Key&, const Name&, const Kesh::UniqueId&, bool) { unimplemented(); }
void Writer::handleNamedCounter(const Key&, const Name&, bool) { unimplemented(); }
void Writer::handleActiveIntf(const Key&, Ovnet::IntfId, bool) { unimplemented(); }
void Writer::handleAceCounter(const Key&, const Name&, const Name&, const Name&, bool) { unimplemented(); }
void Writer::handleAclCounter(const Key&, const Name&, ClassMapMatchOption, const Name&, bool) { unimplemented(); }
bool Writer::isNamedCounterDefined(const Key&, const Name&) const { unimplemented(); }

Selto::Ptr<const PacketDataStatus> Reader::classCounterData(const Key&, const Name&) const { unimplemented(); }
Selto::Ptr<const PacketDataStatus> Reader::namedCounterData(const Key&, const Name&) const { unimplemented(); }
uint32_t Reader::numClasses(const Key&) const { unimplemented(); }
uint32_t Reader::numNamedCounters(const Key&) const { unimplemented(); }

}  // namespace PolicyMap

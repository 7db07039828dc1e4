/*
 * Holds the packet and byte counts of policies, from plain sums up to the tree for a whole policy.
 * PolicyPacketDataStatus owns the PacketDataStatus objects by name, and each of those owns its
 * per-interface counts beside a separate total. These types only store what is written, so totals,
 * interface counts and the two name maps agree only as far as their writer keeps them in step.
 */
#pragma once

#include <cstdint>
#include <set>

#include "platform/net/IntfId.h"
#include "platform/runtime/Entity.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/UniqueId.h"

namespace QosLib {

struct ColoredCounters {
  uint64_t pktHits = 0;
  uint64_t byteHits = 0;
  uint64_t byteDrops = 0;
  Selto::Time time = 0;

  /// Adds the counts, and keeps the later time.
  ColoredCounters& operator+=(const ColoredCounters& other) {
    // The counts are unsigned, so a sum past the 64-bit range wraps to a small number.
    pktHits += other.pktHits;
    byteHits += other.byteHits;
    byteDrops += other.byteDrops;
    // Times are not added: merging times 5 and 9 gives 9, whichever side holds it.
    if (other.time > time) time = other.time;
    return *this;
  }
  // The left operand is a copy, so the sum is built there and neither argument changes.
  friend ColoredCounters operator+(ColoredCounters a, const ColoredCounters& b) { return a += b; }

  SELTO_FIELDS(ColoredCounters, pktHits, byteHits, byteDrops, time);
};

}  // namespace QosLib

namespace PolicyMap {

// Has no drop count or time, so an interface's entry cannot supply those parts of a
// ColoredCounters total.
struct PacketAndByte {
  uint64_t packetCount = 0;
  uint64_t byteCount = 0;

  SELTO_FIELDS(PacketAndByte, packetCount, byteCount);
};

/// In bits a second.
struct CounterRate {
  double hitRate = 0;
  double dropRate = 0;

  SELTO_FIELDS(CounterRate, hitRate, dropRate);
};

/// The named counters in which a class counts.
struct NamedCounterExt {
  // Being a set, it ignores order and repeats, so CountAction::sameSettings does too.
  std::set<Selto::String> counterName{};

  SELTO_FIELDS(NamedCounterExt, counterName);
};

class IntfCountData : public Selto::Node {
 public:
  IntfCountData(Ovnet::IntfId intfId, Kesh::UniqueId id) : intfId_(intfId), id_(id) {}

  SELTO_FIXED(intfId, Ovnet::IntfId);
  SELTO_FIXED(id, Kesh::UniqueId);
  SELTO_VALUE(countData, Selto::unnumbered, PacketAndByte);
};

/// The counts of one class or of one named counter.
class PacketDataStatus : public Selto::Node {
 public:
  PacketDataStatus(Selto::String name, Kesh::UniqueId id) : name_(std::move(name)), id_(id) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_FIXED(id, Kesh::UniqueId);
  SELTO_VALUE(totalCount, Selto::unnumbered, QosLib::ColoredCounters);
  SELTO_VALUE(lastChangedTime, Selto::unnumbered, Selto::Time);
  SELTO_OWNED_MAP(perIntfCount, Selto::unnumbered, Ovnet::IntfId, IntfCountData);
  SELTO_VALUE(counterRate, Selto::unnumbered, CounterRate);
};

inline Selto::Ptr<PacketDataStatus> packetDataStatusFactory(const Selto::String& name, Kesh::UniqueId id) {
  return Selto::make<PacketDataStatus>(name, id);
}

class CounterNameToClass : public Selto::Node {
 public:
  explicit CounterNameToClass(Selto::String counterName) : counterName_(std::move(counterName)) {}

  SELTO_FIXED(counterName, Selto::String);
  SELTO_SET(className, Selto::unnumbered, Selto::String);
};

/// A policy's named counters, and which classes use them.
class PolicyPacketDataStatus : public Selto::Node {
 public:
  // Maps class to counters, while counterToClasses is the reverse. If classes A and B both count
  // in X, this holds A to {X} and B to {X}, and the other holds X to {A, B}.
  SELTO_MAP(classNameToCounterName, Selto::unnumbered, Selto::String, NamedCounterExt);
  SELTO_OWNED_MAP(counterToClasses, Selto::unnumbered, Selto::String, CounterNameToClass);
  SELTO_OWNED_MAP(packetData, Selto::unnumbered, Selto::String, PacketDataStatus);
};

}  // namespace PolicyMap

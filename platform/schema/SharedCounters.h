#pragma once

#include "platform/net/IntfId.h"
#include "platform/runtime/Entity.h"
#include "platform/runtime/SharedMap.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/UniqueId.h"
#include "platform/schema/AclRule.h"
#include "platform/schema/PolicyCounters.h"

/// The shared-memory counter tables. In this platform layer they are plain maps, which other processes cannot read.
namespace PolicyMap::Counters {

struct IntfCountersData {
  Ovnet::IntfId intfId{};
  Kesh::UniqueId id{};
  uint64_t packetCount = 0;
  uint64_t byteCount = 0;
  Selto::Time timestamp = 0;

  SELTO_FIELDS(IntfCountersData, intfId, id, packetCount, byteCount, timestamp);
};

/// The counts of one rule, which is named by its text.
struct AclAcePacketAndByte {
  Selto::String aceName{};
  uint64_t packetCount = 0;
  uint64_t byteCount = 0;
  Selto::Time timestamp = 0;
  Kesh::UniqueId id{};

  SELTO_FIELDS(AclAcePacketAndByte, aceName, packetCount, byteCount, timestamp, id);
};

class AclCounterData : public Selto::Node {
 public:
  AclCounterData(Selto::String aclName, Acl::AclType aclType, Kesh::UniqueId id)
      : aclName_(std::move(aclName)), aclType_(aclType), id_(id) {}

  SELTO_FIXED(aclName, Selto::String);
  SELTO_FIXED(aclType, Acl::AclType);
  SELTO_FIXED(id, Kesh::UniqueId);
  KRELT_HASHED_MAP(ace, Selto::String, AclAcePacketAndByte);

  void aceIs(const AclAcePacketAndByte& counts) { aceIs(counts.aceName, counts); }
};

/// The counts of a class, which has access lists and a rate, or of a named counter, which has interfaces.
class CountersData : public Selto::Node {
 public:
  CountersData(Selto::String name, Kesh::UniqueId id) : name_(std::move(name)), id_(id) {}

  SELTO_FIXED(name, Selto::String);
  SELTO_FIXED(id, Kesh::UniqueId);
  /// Their `time` is that of the last update.
  SELTO_READABLE(totals, Selto::silent, QosLib::ColoredCounters);
  SELTO_VALUE(counterRate, Selto::silent, CounterRate);
  KRELT_MAP(intfCounters, Selto::silent, Ovnet::IntfId, IntfCountersData);
  SELTO_OWNED_MAP(aclCounterData, Selto::silent, Selto::String, AclCounterData);

  void intfCountersIs(const IntfCountersData& counts) { intfCountersIs(counts.intfId, counts); }
  void updateCounters(const QosLib::ColoredCounters& delta) {
    QosLib::ColoredCounters sum = totals() + delta;
    sum.time = Vek::System::currentTime();
    totals_.set(*this, sum);
  }
};

struct PolicyMapKey {
  Selto::String name{};
  Selto::String vrf{};

  SELTO_FIELDS(PolicyMapKey, name, vrf);
};

class PolicyMapCounters : public Selto::Node {
 public:
  explicit PolicyMapCounters(PolicyMapKey key) : key_(std::move(key)) {}

  SELTO_FIXED(key, PolicyMapKey);
  SELTO_OWNED_MAP(classCounters, Selto::silent, Selto::String, CountersData);
  SELTO_OWNED_MAP(namedCounters, Selto::silent, Selto::String, CountersData);
  /// When the last poll was requested.
  SELTO_VALUE(countLastUpdateTime, Selto::silent, Selto::Time);
};

class PolicyMapTypeCounters : public Selto::Node {
 public:
  SELTO_OWNED_MAP(policyMapCounters, Selto::silent, PolicyMapKey, PolicyMapCounters);
};

}  // namespace PolicyMap::Counters

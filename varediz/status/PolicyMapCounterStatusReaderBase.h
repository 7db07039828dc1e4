#pragma once

#include "platform/schema/PolicyCounters.h"
#include "varediz/types/Keys.h"

namespace PolicyMap {

/// Reads back what the writer of the same backend has stored, for callers outside the library. What is absent reads as
/// null or 0. Here every operation raises Vek::NoImplementationException.
class PolicyMapCounterStatusReaderBase : public Selto::Node {
 public:
  using Key = PolicyMapSmKey;

  virtual Selto::Ptr<const PacketDataStatus> classCounterData(const Key& key, const Selto::String& className) const;
  virtual Selto::Ptr<const PacketDataStatus> namedCounterData(const Key& key, const Selto::String& counterName) const;
  virtual uint32_t numClasses(const Key& key) const;
  virtual uint32_t numNamedCounters(const Key& key) const;
};

}  // namespace PolicyMap

#pragma once

#include <set>

#include "platform/net/Address.h"
#include "platform/runtime/Entity.h"
#include "platform/runtime/UniqueId.h"

namespace Classification {

struct NumericalRange {
  uint32_t rangeStart = 0;
  uint32_t rangeEnd = 0;

  SELTO_FIELDS(NumericalRange, rangeStart, rangeEnd);
};

/// One pair of source and destination ports, given by field sets.
class PortField : public Selto::Node {
 public:
  explicit PortField(Kesh::UniqueId id) : id_(id) {}

  SELTO_FIXED(id, Kesh::UniqueId);
  SELTO_SET(sportFieldSet, Selto::silent, Selto::String);
  SELTO_SET(dportFieldSet, Selto::silent, Selto::String);
};

class ProtocolField : public Selto::Node {
 public:
  explicit ProtocolField(NumericalRange protocols) : protocols_(protocols) {}

  SELTO_FIXED(protocols, NumericalRange);
  SELTO_OWNED_MAP(port, Selto::silent, Kesh::UniqueId, PortField);
};

struct VlanRangeSet {
  std::set<NumericalRange> vlan{};
  std::set<Selto::String> vlanFieldSet{};

  SELTO_FIELDS(VlanRangeSet, vlan, vlanFieldSet);
};

class Dot1QMatch : public Selto::Node {
 public:
  explicit Dot1QMatch(VlanRangeSet vlans) : vlans_(std::move(vlans)) {}

  SELTO_FIXED(vlans, VlanRangeSet);
};

struct UdfMatch {
  uint32_t value = 0;
  uint32_t mask = 0;

  SELTO_FIELDS(UdfMatch, value, mask);
};

/// Its presence makes a filter match the packets of a GRE tunnel.
class GreMatch : public Selto::Node {};

/// A match given by its fields, and by the names of field sets, UDF aliases and application profiles. Only a platform's
/// hardware helper turns it into rules. An empty one matches everything.
class StructuredFilter : public Selto::Node {
 public:
  SELTO_VALUE(af, Selto::silent, Ovnet::AddressFamily);
  SELTO_SET(source, Selto::silent, Ovnet::IpGenPrefix);
  SELTO_SET(destination, Selto::silent, Ovnet::IpGenPrefix);
  SELTO_OWNED_MAP(proto, Selto::silent, NumericalRange, ProtocolField);
  SELTO_OWNED_MAP(dot1QMatch, Selto::silent, VlanRangeSet, Dot1QMatch);
  SELTO_SET(etherType, Selto::silent, uint16_t);
  /// By alias.
  SELTO_MAP(udfMatch, Selto::silent, Selto::String, UdfMatch);
  SELTO_OWNED(greMatch, Selto::silent, GreMatch);
  /// On the encapsulated packet.
  SELTO_OWNED(innerMatch, Selto::silent, StructuredFilter);

  SELTO_SET(srcPrefixSet, Selto::silent, Selto::String);
  SELTO_SET(dstPrefixSet, Selto::silent, Selto::String);
  SELTO_SET(srcLpmPrefixSet, Selto::silent, Selto::String);
  SELTO_SET(dstLpmPrefixSet, Selto::silent, Selto::String);
  SELTO_SET(srcMacAddrSet, Selto::silent, Selto::String);
  SELTO_SET(dstMacAddrSet, Selto::silent, Selto::String);
  SELTO_SET(serviceSet, Selto::silent, Selto::String);
  SELTO_SET(teidFieldSet, Selto::silent, Selto::String);
  SELTO_SET(appProfile, Selto::silent, Selto::String);
};

}  // namespace Classification

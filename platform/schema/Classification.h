#pragma once

#include "platform/net/Address.h"
#include "platform/runtime/Entity.h"
#include "platform/schema/StructuredFilter.h"

// The named items to which a structured filter refers: field sets, UDF aliases, and applications with their profiles.
// The library follows only that they change. What they hold is for a platform's hardware helper to read.

namespace Classification {

/// One version of a field set. A writer fills a new one completely and then swaps `currCfg`.
template <class Member>
class FieldSetSubConfig : public Selto::Node {
 public:
  SELTO_SET(member, Selto::silent, Member);
};

template <class Member, Selto::FieldId currCfgId>
class FieldSet : public Selto::Node {
 public:
  using SubConfig = FieldSetSubConfig<Member>;

  explicit FieldSet(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  /// May be null.
  SELTO_VALUE(currCfg, currCfgId, Selto::Ptr<SubConfig>);
};

struct Service {
  NumericalRange protocols{};
  NumericalRange sport{};
  NumericalRange dport{};

  SELTO_FIELDS(Service, protocols, sport, dport);
};

class FieldSetIpPrefixConfig : public FieldSet<Ovnet::IpGenPrefix, 260> {
 public:
  FieldSetIpPrefixConfig(Selto::String name, Ovnet::AddressFamily af) : FieldSet(std::move(name)), af_(af) {}

  SELTO_FIXED(af, Ovnet::AddressFamily);
};

using FieldSetL4PortConfig = FieldSet<NumericalRange, 259>;
using FieldSetVlanConfig = FieldSet<NumericalRange, 259>;
using FieldSetIntegerConfig = FieldSet<NumericalRange, 259>;
using FieldSetMacAddrConfig = FieldSet<Ovnet::EthAddr, 259>;
using FieldSetServiceConfig = FieldSet<Service, 259>;

/// A writer adds and deletes entries, and never replaces one.
class FieldSetConfig : public Selto::Node {
 public:
  SELTO_OWNED_MAP(fieldSetIpPrefix, 258, Selto::String, FieldSetIpPrefixConfig);
  SELTO_OWNED_MAP(fieldSetIpv6Prefix, 259, Selto::String, FieldSetIpPrefixConfig);
  SELTO_OWNED_MAP(fieldSetL4Port, 260, Selto::String, FieldSetL4PortConfig);
  SELTO_OWNED_MAP(fieldSetVlan, 261, Selto::String, FieldSetVlanConfig);
  SELTO_OWNED_MAP(fieldSetInteger, 262, Selto::String, FieldSetIntegerConfig);
  SELTO_OWNED_MAP(fieldSetMacAddr, 263, Selto::String, FieldSetMacAddrConfig);
  SELTO_OWNED_MAP(fieldSetService, 264, Selto::String, FieldSetServiceConfig);
};

/// A user-defined field: where in a packet it lies, in bytes.
struct Udf {
  uint32_t offset = 0;
  uint32_t width = 0;

  SELTO_FIELDS(Udf, offset, width);
};

class UdfConfig : public Selto::Node {
 public:
  /// By alias.
  SELTO_MAP(udf, 258, Selto::String, Udf);
};

class AppConfig : public Selto::Node {
 public:
  explicit AppConfig(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  /// A writer raises it after an edit in place.
  SELTO_COUNTER(version, 271, uint32_t);
};

class AppProfile : public Selto::Node {
 public:
  explicit AppProfile(Selto::String name) : name_(std::move(name)) {}

  SELTO_FIXED(name, Selto::String);
  /// The names of its applications.
  SELTO_SET(app, Selto::silent, Selto::String);
  /// A writer raises it after an edit in place.
  SELTO_COUNTER(version, 261, uint32_t);
};

/// A writer fills an entry completely and then files it with `appPut` or `appProfilePut`.
class AppRecognitionConfig : public Selto::Node {
 public:
  SELTO_OWNED_MAP(app, 258, Selto::String, AppConfig);
  SELTO_OWNED_MAP(appProfile, 259, Selto::String, AppProfile);
};

}  // namespace Classification

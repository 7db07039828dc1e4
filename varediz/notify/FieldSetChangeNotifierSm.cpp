/*
 * Keeps a FieldSetSm for each configured field set it is told of, and has the policies that use
 * the set rewritten when its content changes or the set comes or goes. The constructor goes over
 * the sets already configured, and watchFieldSetConfig puts a watch on each collection for later
 * ones. Both lead to handleFieldSet, which creates, keeps or erases the machine for a name. The
 * machine then looks up its users in the registry and triggers their rewrite. A table of kinds
 * lets one class serve all seven collections.
 */
#include "varediz/notify/FieldSetChangeNotifierSm.h"

#include <string_view>

#include "platform/runtime/Trace.h"
#include "platform/schema/Classification.h"

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

using Classification::FieldSetConfig;
using Ovnet::AddressFamily;

/// All in which the seven kinds of field set differ.
struct Kind {
  FieldSetType type;
  AddressFamily family;
  PolicyUpdateReason reason;
  /// What traces call the kind: in the names of its machine and handlers, and in words.
  std::string_view name;
  std::string_view words;

  bool isPrefix() const { return type == FieldSetType::prefix; }
};

const Kind& kindOf(FsType fsType) {
  using enum PolicyUpdateReason;
  static constexpr Kind kinds[] = {
      {FieldSetType::prefix, AddressFamily::ipv4, fieldSetIpv4Prefix, "IpPrefix", "IPv4 prefix"},
      {FieldSetType::prefix, AddressFamily::ipv6, fieldSetIpv6Prefix, "IpPrefix", "IPv6 prefix"},
      {FieldSetType::l4Port, AddressFamily::unknown, fieldSetL4Port, "L4Port", "L4-port"},
      {FieldSetType::vlan, AddressFamily::unknown, fieldSetVlan, "Vlan", "VLAN"},
      {FieldSetType::integer, AddressFamily::unknown, fieldSetInteger, "Integer", "integer"},
      {FieldSetType::mac, AddressFamily::unknown, fieldSetMacAddr, "MacAddr", "mac"},
      {FieldSetType::service, AddressFamily::unknown, fieldSetService, "Service", "service"},
  };
  // The rows must stand in the order of FsType, whose value is the index: vlan is the fourth, so
  // it reads kinds[3]. The table is static, so the returned reference stays valid.
  return kinds[static_cast<size_t>(fsType)];
}

/// Calls `visit(fsType, field)` for each collection of the configuration.
template <class Visitor>
void forEachCollection(Visitor visit) {
  // Visitors take the field as a generic parameter, because it also selects the collection at
  // compile time.
  visit(FsType::ipv4Prefix, FieldSetConfig::fieldSetIpPrefixField);
  visit(FsType::ipv6Prefix, FieldSetConfig::fieldSetIpv6PrefixField);
  visit(FsType::l4Port, FieldSetConfig::fieldSetL4PortField);
  visit(FsType::vlan, FieldSetConfig::fieldSetVlanField);
  visit(FsType::integer, FieldSetConfig::fieldSetIntegerField);
  visit(FsType::macAddr, FieldSetConfig::fieldSetMacAddrField);
  visit(FsType::service, FieldSetConfig::fieldSetServiceField);
}

}  // namespace

// Works only inside FieldSetSm, as it reads kind_. For a VLAN set the trace begins with
// "FieldSetVlanSm::handleFieldSetVlanCurrCfg".
#define TRACE_FIELD_SET(level, text, ...) \
  VEK_TRACE(level, "FieldSet{}Sm::handleFieldSet{}CurrCfg" text, kind_.name, kind_.name, __VA_ARGS__)

/// Follows one field set of any kind. Its destruction counts as a change, so that a deletion rewrites the users too.
class FieldSetChangeNotifierSm::FieldSetSm : public RegistryReactor<FieldSetChangeNotificationRegistry> {
 public:
  // The configuration must not be null, as its name is read at once. The name is stored because
  // config_ keeps only the base type.
  template <class Config>
  FieldSetSm(Kind kind, const Selto::Ptr<Config>& config, FieldSetChangeNotificationRegistry* registry)
      : RegistryReactor(registry), kind_(kind), config_(config), fieldSetName_(config->name()) {
    // A prefix set is of the family that it states itself, whichever collection holds it.
    if constexpr (std::is_same_v<Config, Classification::FieldSetIpPrefixConfig>) {
      kind_ = kindOf(config->af() == AddressFamily::ipv4 ? FsType::ipv4Prefix : FsType::ipv6Prefix);
      // The row above knows only ipv4 and "everything else". Keeping the stated family lets the
      // registry check it on lookup, instead of passing any other family off as ipv6.
      kind_.family = config->af();
    }
    currCfgWatch_ = watch(config, Config::currCfgField, &FieldSetSm::handleCurrCfg);
  }
  ~FieldSetSm() override { handleCurrCfg(); }

  // Compares identity, not content: an equal set in another object is not the one followed.
  bool follows(const Selto::Node* config) const { return config_ == config; }
  void handleCurrCfg();

 private:
  Kind kind_;
  const Selto::Ptr<const Selto::Node> config_;
  const Selto::String fieldSetName_;
  Selto::Watch currCfgWatch_;
};

// Runs for a change of content, for a new set that already has content, and from the destructor. A
// registry that has gone is treated like a set without users.
void FieldSetChangeNotifierSm::FieldSetSm::handleCurrCfg() {
  TRACE_FIELD_SET(8, " - {}", fieldSetName_);
  const auto notification =
      registry() ? registry()->fieldSetChangeNotification(fieldSetName_, kind_.family, kind_.type) : nullptr;
  if (!notification) {
    if (kind_.isPrefix()) {
      TRACE_FIELD_SET(5, " - no policies are matching on {} of address family={}", fieldSetName_, kind_.family);
    } else {
      TRACE_FIELD_SET(5, " - no policies have rules  matching on {}", fieldSetName_);
    }
    return;
  }

  if (kind_.isPrefix()) {
    TRACE_FIELD_SET(2, " - handling new currCfg of IP-prefix field-set named: {} with address family={}", fieldSetName_,
                    kind_.family);
  } else {
    TRACE_FIELD_SET(2, " - handling new currCfg of {} field-set named: {} - used in  matches.", kind_.words,
                    fieldSetName_);
  }
  triggerRewriteOnFieldSetChange(kind_.reason, fieldSetName_, notification);
}

template <class Field>
void FieldSetChangeNotifierSm::handleFieldSet(FsType fsType, Field, const Selto::String& fieldSetName) {
  const Kind& kind = kindOf(fsType);
  const std::string_view handler = kind.isPrefix() ? "Prefix" : kind.name;
  VEK_TRACE(8, "FieldSetChangeNotifierSm::handleFieldSet{} - fieldSetName: {}{}", handler, fieldSetName,
            kind.isPrefix() ? fmt::format(" addressFamily: {}", kind.family) : "");

  // The call does not say whether the set was added or removed. Its presence in the configuration
  // at this moment decides.
  const auto config = Field::of(*fieldSetConfig()).valueOrDefault(fieldSetName);
  VEK_TRACE(1, "FieldSetChangeNotifierSm::handleFieldSet{} - {} fieldSet{}Sm for {} field-set with name: {}", handler,
            config ? "Creating a" : "Deleting", kind.name, kind.words, fieldSetName);

  // The key uses the collection's type, not the family that the set states, because a removed set
  // can no longer be asked. Sets of the same name in two collections get separate machines.
  const std::pair key(fsType, fieldSetName);
  if (!config) {
    fieldSetSm_.erase(key);
  } else if (const auto present = fieldSetSm_.find(key)) {
    // A repeated notice for the same object changes nothing, but another object under a name still
    // in use raises.
    if (!present->follows(config.get())) Selto::raiseReinstantiation("fieldSetSm");
  } else if (const auto created = fieldSetSm_.emplace(key, kind, config, registry()); config->currCfg()) {
    // A field set that comes with its content changes what its users match, as a change of content does.
    created->handleCurrCfg();
  }
}

Selto::Ptr<FieldSetChangeNotifierSm> FieldSetChangeNotifierSm::FieldSetChangeNotifierSmIs(
    FieldSetChangeNotificationRegistry* registry) {
  return Vek::makeActive<FieldSetChangeNotifierSm>(registry);
}

FieldSetChangeNotifierSm::FieldSetChangeNotifierSm(FieldSetChangeNotificationRegistry* registry)
    : RegistryReactor(registry), fieldSetSm_(*this) {
  if (registry) fieldSetConfigIs(registry->fieldSetConfig());
  // Must follow the line that sets the configuration, which this call reads.
  handleFieldSetConfig();
}

// The machines have their own registry pointers, so their destructors still rewrite any registered
// users while the registry lives.
FieldSetChangeNotifierSm::~FieldSetChangeNotifierSm() { fieldSetSm_.clear(); }

void FieldSetChangeNotifierSm::watchFieldSetConfig() {
  // Without this, a second configuration would bring the list to 14 watches, seven of them on the
  // former one.
  collectionWatches_.clear();
  forEachCollection([this](FsType fsType, auto field) {
    // The type and field are captured by value, since the visitor's parameters are gone by the
    // time a change arrives.
    const auto handler = [this, fsType, field](const Selto::String& name) { handleFieldSet(fsType, field, name); };
    collectionWatches_.push_back(watch(fieldSetConfig(), field, handler));
  });
}

void FieldSetChangeNotifierSm::handleFieldSetConfig() {
  VEK_TRACE(8, "FieldSetChangeNotifierSm::{}", __func__);
  const auto config = fieldSetConfig();
  if (!config) {
    VEK_TRACE(1, "FieldSetChangeNotifierSm::{} - FieldSetConfig is NULL, so we clear all FieldSetSms", __func__);
    // Each machine's end counts as a deletion, so losing the configuration also rewrites the
    // users.
    fieldSetSm_.clear();
    return;
  }
  forEachCollection([&](FsType fsType, auto field) {
    for (const auto& [name, fieldSet] : field.of(*config)) handleFieldSet(fsType, field, name);
  });
}

}  // namespace PolicyMap

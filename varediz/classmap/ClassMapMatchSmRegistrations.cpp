/*
 * Registers the match machine for changes of the items its filter names, so that the registries
 * can reach it. The handlers run at the end of `handleClassMapMatch`. For field sets, UDF aliases
 * and application profiles they compare the names in the filter with a member set of names already
 * registered, drop what is unused and add what is missing; tunnel end points are added as they
 * appear. `cleanupRegistrations` goes by the same member sets, so they must match what was
 * registered.
 */
#include "platform/schema/PolicyConfig.h"
#include "platform/schema/StructuredFilter.h"
#include "varediz/classmap/ClassMapMatchSm.h"
#include "varediz/notify/AppProfileChangeNotificationRegistry.h"
#include "varediz/notify/FieldSetChangeNotificationRegistry.h"
#include "varediz/notify/TunnelStatusChangeNotificationRegistry.h"
#include "varediz/notify/UdfChangeNotificationRegistry.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/Trace.h"

// Registrations for the items that a match's structured filter names. The library reads nothing else of the filter.

VEK_TRACE_FACILITY("Varediz");

namespace PolicyMap {
namespace {

using Classification::StructuredFilter;
using Ovnet::AddressFamily;
using Names = std::set<Selto::String>;

/// A match of access lists has no filter, and so names nothing.
const StructuredFilter& filterOf(const ClassMapMatch& match) {
  // Allocated once and not destroyed, so the reference stays good even for a caller that runs
  // during static destruction at exit.
  static const auto& none = *new StructuredFilter;
  const auto filter = match.structuredFilter();
  // The local pointer ends here, so the reference is good only while the match still holds that
  // filter.
  return filter ? *filter : none;
}

template <class... Sets>
void collect(Names& names, const Sets&... sets) {
  (names.insert(sets.begin(), sets.end()), ...);
}

// The outer sets belong to the family of the match's option, and the inner sets to the family of
// the inner match. For an IPv4 match around an IPv6 one, a call for IPv4 gives the outer names and
// a call for IPv6 the inner ones. An inner family other than IPv4 counts as IPv6.
void collectPrefixSets(Names& names, const ClassMapMatch& match, AddressFamily family) {
  const bool wantsIpv4 = family == AddressFamily::ipv4;
  const StructuredFilter& filter = filterOf(match);
  if (match.option() == (wantsIpv4 ? Option::ipv4 : Option::ipv6)) {
    collect(names, filter.srcPrefixSet(), filter.srcLpmPrefixSet(), filter.dstPrefixSet(), filter.dstLpmPrefixSet());
  }
  if (const auto inner = filter.innerMatch(); inner && (inner->af() == AddressFamily::ipv4) == wantsIpv4) {
    collect(names, inner->srcPrefixSet(), inner->dstPrefixSet());
  }
}

void collectPortSets(Names& names, const StructuredFilter& filter) {
  for (const auto& [protocols, protocol] : filter.proto()) {
    for (const auto& [id, port] : protocol->port()) collect(names, port->sportFieldSet(), port->dportFieldSet());
  }
}

// `family` matters for prefix sets alone; the other types ignore it. The result is a set, so a
// name used in several places of the filter is registered once.
Names fieldSetNames(const ClassMapMatch& match, FieldSetType type, AddressFamily family) {
  const StructuredFilter& filter = filterOf(match);
  const auto inner = filter.innerMatch();
  Names names;
  switch (type) {
    case FieldSetType::prefix:
      collectPrefixSets(names, match, family);
      break;
    case FieldSetType::l4Port:
      collectPortSets(names, filter);
      if (inner) collectPortSets(names, *inner);
      break;
    case FieldSetType::vlan:
      for (const auto& [vlans, dot1Q] : filter.dot1QMatch().entries()) collect(names, vlans.vlanFieldSet);
      break;
    case FieldSetType::service:
      collect(names, filter.serviceSet());
      break;
    case FieldSetType::integer:
      if (inner) collect(names, inner->teidFieldSet());
      break;
    case FieldSetType::mac:
      collect(names, filter.srcMacAddrSet(), filter.dstMacAddrSet());
      break;
  }
  return names;
}

// Deregisters a name in the same step that erases it, which keeps the member set equal to what the
// registry was told. `used` needs just `contains`, so a map keyed by name will do.
template <class Used, class Deregister>
void dropUnused(Names& registered, const Used& used, Deregister deregister) {
  std::erase_if(registered, [&](const Selto::String& name) {
    if (used.contains(name)) return false;
    deregister(name);
    return true;
  });
}

// `insert` reports whether the name was new, so one that is registered already is not registered a
// second time.
template <class Used, class Register>
void addMissing(Names& registered, const Used& used, Register enrol) {
  for (const Selto::String& name : used) {
    if (registered.insert(name).second) enrol(name);
  }
}

}  // namespace

/// The opening of each registration: whether there is a registry, and it takes this match's option.
bool ClassMapMatchSm::mayRegister(const char* operation, bool hasRegistry, bool acceptsMac,
                                  std::string_view refusal) const {
  VEK_TRACE(8, "ClassMapMatchSm::{} - match option: {}", operation, option());
  if (hasRegistry) {
    VEK_ASSERT_MSG(classMapMatch(), "ClassMapMatch must be present.");
    // MAC matches pass for field sets, which include MAC address and VLAN sets, but not for the
    // three other registries.
    if (option() == Option::ipv4 || option() == Option::ipv6 || (acceptsMac && option() == Option::mac)) return true;
  }
  VEK_TRACE(5, "ClassMapMatchSm::{}{}", operation, refusal);
  return false;
}

// The entries refer to this machine's member sets, so changes made through them last, and the
// vector must not outlive the machine. Registration and clean-up both use this table and so give
// the registry the same type and family.
std::vector<ClassMapMatchSm::FieldSetKind> ClassMapMatchSm::fieldSetKinds() {
  return {{FieldSetType::prefix, AddressFamily::ipv4, v4PrefixFieldSetName_},
          {FieldSetType::prefix, AddressFamily::ipv6, v6PrefixFieldSetName_},
          {FieldSetType::l4Port, AddressFamily::unknown, l4PortFieldSetName_},
          {FieldSetType::vlan, AddressFamily::unknown, vlanFieldSetName_},
          {FieldSetType::service, AddressFamily::unknown, serviceFieldSetName_},
          {FieldSetType::integer, AddressFamily::unknown, integerFieldSetName_},
          {FieldSetType::mac, AddressFamily::unknown, macAddrFieldSetName_}};
}

void ClassMapMatchSm::handleFieldSetRegistry() {
  const auto registry = globalCommonData()->fieldSetChangeNotificationRegistry();
  if (!mayRegister(__func__, registry != nullptr, /*acceptsMac=*/true,
                   " - field-sets not supported for this ClassMapMatchSm")) {
    return;
  }

  // The first loop drops unused names of all kinds before the second adds one. With A and B
  // registered and a filter that names B and C, A is dropped, C is added and B is left alone.
  // `used` is filled in the order of `kinds`, which lets the second loop step through both
  // together.
  const auto kinds = fieldSetKinds();
  std::vector<Names> used;
  for (const FieldSetKind& kind : kinds) {
    used.push_back(fieldSetNames(*classMapMatch(), kind.type, kind.family));
    dropUnused(kind.registered, used.back(),
               [&](const auto& name) { registry->deleteNotifiee(name, kind.family, kind.type, this); });
  }
  for (auto names = used.cbegin(); const FieldSetKind& kind : kinds) {
    addMissing(kind.registered, *names++,
               [&](const auto& name) { registry->addNotifiee(name, kind.family, kind.type, this); });
  }
}

void ClassMapMatchSm::handleUdfRegistry() {
  const auto registry = globalCommonData()->udfChangeNotificationRegistry();
  if (!mayRegister(__func__, registry != nullptr, /*acceptsMac=*/false,
                   " - UDF not supported for this ClassMapMatchSm")) {
    return;
  }
  const auto filter = classMapMatch()->structuredFilter();
  if (!filter) {
    VEK_TRACE(5, "ClassMapMatchSm::{} - no structured filter, ignoring update", __func__);
    return;
  }

  // `udfMatch` is keyed by alias: the map itself answers `contains`, while `keys()` gives the
  // names to go through.
  dropUnused(udfAliasName_, filter->udfMatch(), [&](const auto& alias) { registry->deleteNotifiee(alias, this); });
  addMissing(udfAliasName_, filter->udfMatch().keys(), [&](const auto& alias) { registry->addNotifiee(alias, this); });
}

void ClassMapMatchSm::handleAppProfileRegistry() {
  const auto registry = globalCommonData()->appProfileChangeNotificationRegistry();
  if (!mayRegister(__func__, registry != nullptr, /*acceptsMac=*/false,
                   " - appProfile not supported for this ClassMapMatchSm")) {
    return;
  }

  // For a match without a filter this is empty, so the profiles registered earlier are dropped.
  const auto& used = filterOf(*classMapMatch()).appProfile();
  dropUnused(profileName_, used, [&](const auto& name) { registry->deleteNotifiee(name, this); });
  addMissing(profileName_, used, [&](const auto& name) { registry->addNotifiee(name, this); });
}

void ClassMapMatchSm::handleTunnelStatusRegistry() {
  const auto registry = globalCommonData()->tunnelStatusChangeNotificationRegistry();
  if (!mayRegister(__func__, registry != nullptr, /*acceptsMac=*/false,
                   " - tunnelStatus tracking not required for this ClassMapMatchSm")) {
    return;
  }
  const StructuredFilter& filter = filterOf(*classMapMatch());
  if (!globalCommonData()->greTunnelDecapTunnelIdRequired() || !filter.greMatch()) return;
  // The registry takes a single pair of addresses, so a filter with no source or two destinations,
  // for example, is not tracked.
  if (filter.source().size() != 1 || filter.destination().size() != 1) return;

  // The packets come from the far end, so the tunnel's source is their destination.
  const GreTunnelEndPointInfo endPoints{(*filter.destination().begin()).address, (*filter.source().begin()).address};
  registry->addDecapNotifiee(endPoints.source, endPoints.destination, this);
  tunnelEndPoints_.insert(endPoints);
}

void ClassMapMatchSm::cleanupRegistrations() {
  const PolicyMapGlobalData& global = *globalCommonData();
  if (const auto registry = global.udfChangeNotificationRegistry()) {
    // The member is emptied before the loop starts, and the returned set lives until the loop
    // ends. A second clean-up finds no alias left to deregister.
    for (const auto& alias : std::exchange(udfAliasName_, {})) {
      VEK_TRACE(1, "{} deleting notifiee for udf alias {}", *this, alias);
      registry->deleteNotifiee(alias, this);
    }
  }
  if (const auto registry = global.appProfileChangeNotificationRegistry()) {
    for (const auto& name : std::exchange(profileName_, {})) {
      VEK_TRACE(1, "{} deleting notifiee for profile name {}", *this, name);
      registry->deleteNotifiee(name, this);
    }
  }
  if (const auto registry = global.tunnelStatusChangeNotificationRegistry()) {
    for (const auto& [source, destination] : std::exchange(tunnelEndPoints_, {})) {
      registry->deleteDecapNotifiee(source, destination, this);
    }
  }
  if (const auto registry = global.fieldSetChangeNotificationRegistry()) {
    for (const FieldSetKind& kind : fieldSetKinds()) {
      for (const auto& name : kind.registered) registry->deleteNotifiee(name, kind.family, kind.type, this);
    }
  }
}

}  // namespace PolicyMap

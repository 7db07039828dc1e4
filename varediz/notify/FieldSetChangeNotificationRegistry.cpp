/*
 * Records which policies match on which field set, and has them rewritten on request. Adding,
 * removing and looking up all turn the type and family into one of seven maps through
 * collectionOf, then work on the entry under the field set's name. RegistryPattern does the shared
 * work on the levels below, and the code here adds the choice of map and the traces. The registry
 * creates its notifier when constructed and, at its end, drops the users before the notifier.
 */
#include "varediz/notify/FieldSetChangeNotificationRegistry.h"

#include "platform/runtime/Trace.h"
#include "varediz/classmap/ClassMapMatchSm.h"
#include "varediz/notify/FieldSetChangeNotifierSm.h"
#include "varediz/notify/RegistryPattern.h"
#include "varediz/types/PolicyMapGlobalData.h"

VEK_TRACE_FACILITY("Varediz");

// The text must be a string literal, as it is joined to the prefix. __VA_OPT__ adds the comma only
// when arguments follow, so a call with the text alone also compiles.
#define TRACE_REGISTRY(level, text, ...) \
  VEK_TRACE(level, "FieldSetChangeNotificationRegistry::{}" text, __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace PolicyMap {
namespace {

using Pattern = RegistryPattern<FieldSetChangeNotification>;

// The family counts for prefixes alone: l4Port gives FsType::l4Port with ipv4 and with unknown
// alike, while prefix gives ipv4Prefix or ipv6Prefix.
FsType fsTypeOf(Ovnet::AddressFamily family, FieldSetType type) {
  switch (type) {
    case FieldSetType::prefix:
      if (family == Ovnet::AddressFamily::ipv4) return FsType::ipv4Prefix;
      VEK_ASSERT_AS(family == Ovnet::AddressFamily::ipv6, "fieldSetAf == Ovnet::ipv6()");
      return FsType::ipv6Prefix;
    case FieldSetType::l4Port:
      return FsType::l4Port;
    case FieldSetType::vlan:
      return FsType::vlan;
    case FieldSetType::mac:
      return FsType::macAddr;
    case FieldSetType::service:
      return FsType::service;
    default:
      // Any type without a case of its own lands here, so the assertion holds this branch to
      // integer.
      VEK_ASSERT_AS(type == FieldSetType::integer, "fieldSetType == fieldSetTypeInteger");
      return FsType::integer;
  }
}

Selto::String describeUsers(const FieldSetChangeNotifiee& notifiee, const Selto::String& fieldSetName) {
  return Selto::format(
      "Now the policy-map with name={} has {} v4 classMapMatchSms, {} v6 classMapMatchSms and {} MAC classMapMatchSms "
      "matching on field-set with name: {}",
      notifiee.policyName(), notifiee.matchSmV4().size(), notifiee.matchSmV6().size(), notifiee.matchSmMac().size(),
      fieldSetName);
}

}  // namespace

FieldSetChangeNotification::~FieldSetChangeNotification() { fieldSetChangeNotifieeDelAll(); }

Selto::Ptr<FieldSetChangeNotifiee> FieldSetChangeNotification::fieldSetChangeNotifieeIs(
    const Selto::Ptr<PolicyMapSmCommonData>& policyData) {
  return Pattern::notifieeIs(*this, policyData);
}

FieldSetChangeNotificationRegistry::FieldSetChangeNotificationRegistry(
    Selto::Ptr<const Classification::FieldSetConfig> fieldSetConfig)
    : fieldSetConfig_(std::move(fieldSetConfig)) {
  // Comes last because the notifier's constructor reads fieldSetConfig() and may look up users in
  // the maps, which must exist by then.
  handleInitialized();
}

FieldSetChangeNotificationRegistry::~FieldSetChangeNotificationRegistry() {
  // The users go first, or the notifier's end would rewrite them all.
  for (const auto collection : collections) (this->*collection).clear(*this);
  // The notifier's children keep registry pointers of their own, and these still work here. A
  // child that ends now looks up its field set and finds the maps empty.
  fieldSetChangeNotifierSmDel();
}

void FieldSetChangeNotificationRegistry::handleInitialized() {
  TRACE_REGISTRY(8, "");
  fieldSetChangeNotifierSmIs(this);
}

FieldSetChangeNotificationRegistry::Collection FieldSetChangeNotificationRegistry::collectionOf(
    Ovnet::AddressFamily family, FieldSetType type) {
  // The value of FsType is the index, so a new kind must take the same position in both.
  return collections[static_cast<size_t>(fsTypeOf(family, type))];
}

Selto::Ptr<FieldSetChangeNotification> FieldSetChangeNotificationRegistry::fieldSetChangeNotification(
    const Selto::String& fieldSetName, Ovnet::AddressFamily family, FieldSetType type) const {
  return (this->*collectionOf(family, type)).valueOrDefault(fieldSetName);
}

void FieldSetChangeNotificationRegistry::addNotifiee(const Selto::String& fieldSetName, Ovnet::AddressFamily family,
                                                     FieldSetType type, const Selto::Ptr<ClassMapMatchSm>& matchSm) {
  TRACE_REGISTRY(8, " - adding {} to notifiee list of {}, FieldSetAddressFamily={}, fieldSetType={}", *matchSm,
                 fieldSetName, family, type);
  // The machine must not be null, since its option is read here to choose among the notifiee's
  // sets.
  const auto notifiee =
      Pattern::add(*this, this->*collectionOf(family, type), fieldSetName, matchSm, matchSm->option());
  TRACE_REGISTRY(5, " - {}", describeUsers(*notifiee, fieldSetName));
}

// Family and type must be those given to addNotifiee. A prefix set added as ipv4 but removed as
// ipv6 would be sought in the other map, and its registration would stay.
void FieldSetChangeNotificationRegistry::deleteNotifiee(const Selto::String& fieldSetName, Ovnet::AddressFamily family,
                                                        FieldSetType type, const Selto::Ptr<ClassMapMatchSm>& matchSm) {
  TRACE_REGISTRY(8, " - removing {} from notifiee list of {}, FieldSetAddressFamily={}, fieldSetType={}", *matchSm,
                 fieldSetName, family, type);
  const auto removal = Pattern::remove(*this, this->*collectionOf(family, type), fieldSetName, matchSm);
  if (!removal) return;
  Pattern::assertHasSet(matchSm->option());

  TRACE_REGISTRY(5, " - {}", describeUsers(*removal->notifiee, fieldSetName));
  // Here policyLeft means that the policy has departed from the field set, not that one remains.
  if (!removal->policyLeft) return;
  TRACE_REGISTRY(5, " - now removing policy {} from set of policies matching on {}", removal->notifiee->policyName(),
                 fieldSetName);
  TRACE_REGISTRY(5, " - field-set with name {} contains {} policies matching on it.", fieldSetName, removal->policies);
}

Selto::Ptr<FieldSetChangeNotificationRegistry> fieldSetChangeNotificationRegistryFactory(
    Selto::Ptr<const Classification::FieldSetConfig> fieldSetConfig) {
  return Selto::make<FieldSetChangeNotificationRegistry>(std::move(fieldSetConfig));
}

Selto::Ptr<FieldSetChangeNotifiee> fieldSetChangeNotifieeFactory(Selto::Ptr<PolicyMapSmCommonData> policyData) {
  return Selto::make<FieldSetChangeNotifiee>(std::move(policyData));
}

// The registry is not consulted here: the caller looks up the notification first, as FieldSetSm
// does, which returns early if there is none.
void triggerRewriteOnFieldSetChange(PolicyUpdateReason reason, const Selto::String& fieldSetName,
                                    const Selto::Ptr<const FieldSetChangeNotification>& notification) {
  VEK_TRACE(8, "{} - updateReason: {}, fieldSetName: {}", __func__, reason, fieldSetName);
  Pattern::rewrite(notification, reason, fieldSetName, TraceRewrite{__func__});
}

}  // namespace PolicyMap

/*
 * Merges seven registry collections, one for each field-set type, into a single index in the
 * status, keyed by type, field-set name and policy name. Each source watches the field sets of its
 * type and, below each, the policies that have a notifiee; every such report ends in handleUse,
 * which adds or removes one entry. Since each source has its own type as the first key, no two of
 * them write the same entry. Entries that were in the status beforehand are the business of
 * deleteStaleUses, which the output receives as a callback.
 */
#include "varediz/dataflow/FieldSetToPolicyMergeSm.h"

#include "platform/schema/PolicyStatus.h"
#include "varediz/dataflow/engine/CollectionInput.h"
#include "varediz/dataflow/engine/KeyedOutput.h"
#include "varediz/notify/FieldSetChangeNotificationRegistry.h"

namespace PolicyMap {

using namespace Dataflow;

namespace {

constexpr std::string_view indexPath =
    "pmapTypeStatus.fieldSetToPolicy[ fsType ].fieldSetAppliedPolicy[ fsName ].policyColl[ policyName ]";

}  // namespace

// Builds two nested inputs: the outer one calls makeChild with a field-set name and its
// notification, and the inner one reports each policy under that notification. Only the presence
// of a notifiee counts as use; its value goes no further than the trace. The callbacks copy the
// string views but not the text behind them, so callers must pass text that outlives the
// converter, as the literals in the constructor do.
template <class Field>
Source FieldSetToPolicyMergeSm::sourceOf(FsType fsType, Field field, std::string_view stream,
                                         std::string_view attribute, std::string_view childName) {
  const auto makeChild = [=, this](const Selto::String& fsName, const auto& notification) {
    return memberInput(
        *this, childName, notification, FieldSetChangeNotification::fieldSetChangeNotifieeField,
        "fieldSetChangeNotifiee", [=, this](const Selto::String& policyName, const auto&, const auto& notifiee) {
          DATAFLOW_TRACE(7, "{} = from( fsRegistry.{}[].fieldSetChangeNotifiee[] ): fsName={} policyName={} value={}",
                         stream, attribute, fsName, policyName, shown(notifiee));
          handleUse(fsType, fsName, policyName, notifiee.has_value());
        });
  };
  return {static_cast<int>(fsType), stream, childrenInput(*this, "FsRegistrySm0", fsRegistry(), field, makeChild)};
}

FieldSetToPolicyMergeSm::FieldSetToPolicyMergeSm(Selto::Ptr<const FieldSetChangeNotificationRegistry> registry,
                                                 Selto::Ptr<PolicyMapTypeStatus> status, const Qox::SmControl& control)
    : Converter("FieldSetToPolicyMergeSm", "FieldSetToPolicyMergeSm", control),
      fsRegistry_(std::move(registry)),
      pmapTypeStatus_(std::move(status)) {
  // The checks go through the members because the parameters have already been moved from.
  DATAFLOW_REQUIRE(fsRegistry());
  DATAFLOW_REQUIRE(pmapTypeStatus());

  // These are the same seven names that the sources below carry and that deletionOrder lists, so a
  // new stream has to be added in all of these places.
  const Names streams = {"macAddrStream",  "vlanStream",    "intStream",     "l4PortStream",
                         "prefixV6Stream", "serviceStream", "prefixV4Stream"};
  // The output has to exist before start receives the sources, because their callbacks lead to
  // handleUse, which dereferences index_. Whether the status already holds entries is also read
  // here, before this converter has written any of its own.
  index_ = addOutput<Index>("pmapTypeStatusFieldSetToPolicyFieldSetAppliedPolicyPolicyColl", streams,
                            !pmapTypeStatus()->fieldSetToPolicy().empty(), [this] { return deleteStaleUses(); });

  using Registry = FieldSetChangeNotificationRegistry;
  start({
      .sources =
          {
              sourceOf(FsType::ipv4Prefix, Registry::fieldSetIpv4PrefixToPolicyField, "prefixV4Stream",
                       "fieldSetIpv4PrefixToPolicy", "FieldSetIpv4PrefixToPolicySm1"),
              sourceOf(FsType::ipv6Prefix, Registry::fieldSetIpv6PrefixToPolicyField, "prefixV6Stream",
                       "fieldSetIpv6PrefixToPolicy", "FieldSetIpv6PrefixToPolicySm2"),
              sourceOf(FsType::l4Port, Registry::fieldSetL4PortToPolicyField, "l4PortStream", "fieldSetL4PortToPolicy",
                       "FieldSetL4PortToPolicySm3"),
              sourceOf(FsType::vlan, Registry::fieldSetVlanToPolicyField, "vlanStream", "fieldSetVlanToPolicy",
                       "FieldSetVlanToPolicySm4"),
              sourceOf(FsType::integer, Registry::fieldSetIntegerToPolicyField, "intStream", "fieldSetIntegerToPolicy",
                       "FieldSetIntegerToPolicySm5"),
              sourceOf(FsType::macAddr, Registry::fieldSetMacAddrToPolicyField, "macAddrStream",
                       "fieldSetMacAddrToPolicy", "FieldSetMacAddrToPolicySm6"),
              sourceOf(FsType::service, Registry::fieldSetServiceToPolicyField, "serviceStream",
                       "fieldSetServiceToPolicy", "FieldSetServiceToPolicySm7"),
          },
      .flagOrder = streams,
      .deletionOrder = {"intStream", "prefixV4Stream", "prefixV6Stream", "l4PortStream", "macAddrStream",
                        "serviceStream", "vlanStream"},
  });
}

Selto::Ptr<FieldSetToPolicyMergeSm> FieldSetToPolicyMergeSm::FieldSetToPolicyMergeSmIs(
    const Selto::Ptr<const FieldSetChangeNotificationRegistry>& fsRegistry,
    const Selto::Ptr<PolicyMapTypeStatus>& pmapTypeStatus, const Qox::SmControl& control) {
  return Vek::makeActive<FieldSetToPolicyMergeSm>(fsRegistry, pmapTypeStatus, control);
}

// The key is marked as seen for a removal as well as for an addition, and before the status
// changes.
void FieldSetToPolicyMergeSm::handleUse(FsType fsType, const Selto::String& fsName, const Selto::String& policyName,
                                        bool used) {
  DATAFLOW_TRACE(7,
                 "Line 65: merge( prefixV4Stream, prefixV6Stream, l4PortStream, vlanStream, intStream, macAddrStream, "
                 "serviceStream ): fsType={} fsName={} pName={} policyName={}",
                 fsType, fsName, shown(optionalIf(used, policyName)), policyName);
  index_->markSeen(fsType, fsName, policyName);
  used ? addUse(fsType, fsName, policyName) : removeUse(fsType, fsName, policyName);
}

// The outer entries are made on the way, so the first policy of a field set needs no preparation:
// policy P using VLAN set A gives vlan, then A, then P.
void FieldSetToPolicyMergeSm::addUse(FsType fsType, const Selto::String& fsName, const Selto::String& policyName) {
  const auto fieldSet = pmapTypeStatus()->fieldSetToPolicyIs(fsType)->fieldSetAppliedPolicyIs(fsName);
  DATAFLOW_TRACE(7, "into( {} ): inserting k1={}, k2={}, k3={}", indexPath, fsType, fsName, policyName);
  fieldSet->policyCollIs(policyName);
}

// Looks the outer entries up without making them, so removing an unknown use changes nothing.
// Empty levels are then removed from the inside out: if P was the only policy of A, and A the only
// VLAN set, then P, A and the vlan entry all go. The type must be checked last, since deleting the
// field set may be what empties it.
void FieldSetToPolicyMergeSm::removeUse(FsType fsType, const Selto::String& fsName, const Selto::String& policyName) {
  const auto kind = pmapTypeStatus()->fieldSetToPolicy(fsType);
  const auto fieldSet = kind ? kind->fieldSetAppliedPolicy(fsName) : nullptr;
  if (!fieldSet) return;

  DATAFLOW_TRACE(7, "into( {} ): deleting k1={}, k2={}, k3={}", indexPath, fsType, fsName, policyName);
  fieldSet->policyCollDel(policyName);
  if (fieldSet->policyColl().empty()) kind->fieldSetAppliedPolicyDel(fsName);
  if (kind->fieldSetAppliedPolicy().empty()) pmapTypeStatus()->fieldSetToPolicyDel(fsType);
}

// Walks type, field set and policy, and returns true only when the whole walk has finished. A
// false from any step is passed up through each level, and traceDone is then not reached.
bool FieldSetToPolicyMergeSm::deleteStaleUses() {
  const auto visitKind = [&](const auto& kindEntry) {
    FieldSetToPolicyNameMap& kind = *kindEntry.second;
    const auto visitFieldSet = [&](const auto& fieldSetEntry) {
      FieldSetAppliedPolicy& fieldSet = *fieldSetEntry.second;
      // The && holds back the prune until the sweep of this field set's policies has returned
      // true, so the field set is not considered for removal halfway through.
      return index_->sweep(fieldSet.policyColl(), [&](const auto& policyName) {
        fieldSet.policyCollDel(policyName);
      }) && index_->prune(fieldSet.policyColl(), [&] { kind.fieldSetAppliedPolicyDel(fieldSet.name()); });
    };
    // The same order one level up: the type is pruned only after the descent through its field
    // sets is complete. The deletion uses the entry's own fsType, which must therefore equal its
    // key.
    return index_->descend<1>(kind.fieldSetAppliedPolicy(), visitFieldSet) &&
           index_->prune(kind.fieldSetAppliedPolicy(), [&] { pmapTypeStatus()->fieldSetToPolicyDel(kind.fsType()); });
  };
  if (!index_->descend<0>(pmapTypeStatus()->fieldSetToPolicy(), visitKind)) return false;
  index_->traceDone();
  return true;
}

}  // namespace PolicyMap

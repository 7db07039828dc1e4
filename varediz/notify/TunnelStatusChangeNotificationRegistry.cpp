/*
 * Rewrites policies when the status of a tunnel they use changes. Class matches are filed under a
 * tunnel's source and destination for decapsulation, and redirect actions under its interface for
 * encapsulation. The notifier, created by the registry's constructor, follows the status
 * collection and, within it, the fields of each entry. A change of an entry's tunnel ID leads to
 * the decapsulation users and a change of its next-hop ID to the encapsulation users. An entry
 * that appears or disappears leads to both.
 */
#include "varediz/notify/TunnelStatusChangeNotificationRegistry.h"

#include <vector>

#include "platform/schema/PolicyConfig.h"
#include "varediz/actions/RedirectTunnelActionSm.h"
#include "varediz/classmap/ClassMapMatchSm.h"
#include "varediz/notify/RegistryPattern.h"
#include "varediz/types/ClassMapSmCommonData.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("Varediz");

#define TRACE_REGISTRY(level, text, ...) \
  VEK_TRACE(level, "TunnelStatusChangeNotificationRegistry::{}" text, __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace PolicyMap {
namespace {

using Decap = RegistryPattern<TunnelDecapStatusChangeNotification>;
using Encap = RegistryPattern<TunnelEncapStatusChangeNotification>;

// The trigger's name comes from the caller because __func__ would give this template's own name
// for both kinds of notification.
template <class Notification>
void triggerRewrite(std::string_view trigger, const Selto::Ptr<Notification>& notification, const Selto::String& key) {
  constexpr auto reason = PolicyUpdateReason::policy;
  VEK_TRACE(8, "{} - updateReason: {}", trigger, reason);
  RegistryPattern<Notification>::rewrite(notification, reason, key, TraceRewrite{trigger});
}

}  // namespace

TunnelStatusChangeNotificationRegistry::TunnelStatusChangeNotificationRegistry(
    Selto::Ptr<const Umo::UmoTunnelStatus> tunnelStatus)
    : tunnelStatus_(std::move(tunnelStatus)) {
  // The notifier's constructor takes the status from this registry and at once walks the entries
  // it finds, so tunnelStatus_ must be set first. The maps are still empty then, so that first
  // walk rewrites nothing.
  handleInitialized();
}

TunnelStatusChangeNotificationRegistry::~TunnelStatusChangeNotificationRegistry() {
  // Both maps are emptied before the notifier goes, so a change handled in between finds no users.
  tunnelEndPointsToPolicyDelAll();
  tunnelIntfToPolicyDelAll();
  tunnelStatusNotifierSmDel();
}

void TunnelStatusChangeNotificationRegistry::handleInitialized() {
  TRACE_REGISTRY(8, "");
  tunnelStatusNotifierSmIs(this);
}

void TunnelStatusChangeNotificationRegistry::addDecapNotifiee(const Ovnet::IpGenAddr& source,
                                                              const Ovnet::IpGenAddr& destination,
                                                              const Selto::Ptr<ClassMapMatchSm>& matchSm) {
  TRACE_REGISTRY(8, " - adding {} to the notifiee list of tunnelEndpoints: {} {}", *matchSm, source, destination);
  // The key must be built source first, as handleTunnelStatusTunnelId does, or the lookup there
  // would not find it.
  const auto notifiee = Decap::addForClass(*this, tunnelEndPointsToPolicy_, {source, destination}, matchSm);
  TRACE_REGISTRY(5,
                 " - Now the policy-map with name={} has {} matchSms in v4 rules and {} matchSms in v6 rules matching "
                 "on tunnelEndpoints: {} {}",
                 notifiee->policyName(), notifiee->matchSmV4().size(), notifiee->matchSmV6().size(), source,
                 destination);
}

void TunnelStatusChangeNotificationRegistry::deleteDecapNotifiee(const Ovnet::IpGenAddr& source,
                                                                 const Ovnet::IpGenAddr& destination,
                                                                 const Selto::Ptr<ClassMapMatchSm>& matchSm) {
  TRACE_REGISTRY(8, " - removing {} from notifiee list of tunnelEndpoints {} {}", *matchSm, source, destination);
  const auto removal = Decap::remove(*this, tunnelEndPointsToPolicy_, {source, destination}, matchSm);
  // There is no removal if the machine's policy is not filed under these endpoints; the maps are
  // then unchanged.
  if (!removal) return;

  const auto& notifiee = *removal->notifiee;
  TRACE_REGISTRY(5,
                 " - Now the policy-map with name={} has {} matchSms in v4 rules and {} matchSms in v6 rules matching "
                 "on tunnelEndPoints: {} {}",
                 notifiee.policyName(), notifiee.matchSmV4().size(), notifiee.matchSmV6().size(), source, destination);
  if (removal->policyLeft) {
    TRACE_REGISTRY(5, " - now removing policy {} from set of policies matching on tunnelEndpoints: {} {}",
                   notifiee.policyName(), source, destination);
  }
  // The count is taken after the removal. If two policies used the endpoints and one has just
  // left, it is 1; at 0 the notification itself has gone from the map.
  TRACE_REGISTRY(5, " - tunnelEndPoints: {} {} contains {} policies matching on it.", source, destination,
                 removal->policies);
}

void TunnelStatusChangeNotificationRegistry::addEncapNotifiee(Ovnet::IntfId tunnelIntf,
                                                              const Selto::Ptr<RedirectTunnelActionSm>& actionSm) {
  TRACE_REGISTRY(8, " - adding {} to the notifiee list of tunnelIntf: {}", *actionSm, tunnelIntf);
  // One action can raise both counts: a class that matches IPv4 and IPv6 puts it in both sets.
  const auto notifiee = Encap::addForClass(*this, tunnelIntfToPolicy_, tunnelIntf, actionSm);
  TRACE_REGISTRY(5,
                 " - Now the policy-map with name={} has {} redirectTunnelActionSms in v4 rules and {} "
                 "redirectTunnelActionSms in v6 rules matching on tunnelIntf: {}",
                 notifiee->policyName(), notifiee->redirectTunnelActionSmV4().size(),
                 notifiee->redirectTunnelActionSmV6().size(), tunnelIntf);
}

void TunnelStatusChangeNotificationRegistry::deleteEncapNotifiee(Ovnet::IntfId tunnelIntf,
                                                                 const Selto::Ptr<RedirectTunnelActionSm>& actionSm) {
  TRACE_REGISTRY(8, " - removing {} from notifiee list of tunnelIntf {}", *actionSm, tunnelIntf);
  const auto removal = Encap::remove(*this, tunnelIntfToPolicy_, tunnelIntf, actionSm);
  if (!removal) return;

  const auto& notifiee = *removal->notifiee;
  TRACE_REGISTRY(5,
                 " - Now the policy-map with name={} has {} redirectTunnelActionSm in v4 rules and {} "
                 "redirectTunnelActionSm in v6 rules matching on tunnelIntf: {}",
                 notifiee.policyName(), notifiee.redirectTunnelActionSmV4().size(),
                 notifiee.redirectTunnelActionSmV6().size(), tunnelIntf);
  // A policy with two filed actions on this interface stays registered when the first is
  // withdrawn, and leaves with the second.
  if (removal->policyLeft) {
    TRACE_REGISTRY(5, " - now removing policy {} from set of policies matching on tunnelIntf:{}", notifiee.policyName(),
                   tunnelIntf);
  }
  TRACE_REGISTRY(5, " - tunnelIntf: {} contains {} policies matching on it.", tunnelIntf, removal->policies);
}

Selto::Ptr<TunnelStatusChangeNotificationRegistry> tunnelStatusChangeNotificationRegistryFactory(
    Selto::Ptr<const Umo::UmoTunnelStatus> tunnelStatus) {
  return Selto::make<TunnelStatusChangeNotificationRegistry>(std::move(tunnelStatus));
}

Selto::Ptr<TunnelStatusChangeNotifierSm> TunnelStatusChangeNotifierSm::TunnelStatusChangeNotifierSmIs(
    TunnelStatusChangeNotificationRegistry* registry) {
  return Vek::makeActive<TunnelStatusChangeNotifierSm>(registry);
}

TunnelStatusChangeNotifierSm::TunnelStatusChangeNotifierSm(TunnelStatusChangeNotificationRegistry* registry)
    : RegistryReactor(registry) {
  // Setting the status runs followTunnelStatus, so existing entries are followed before the
  // constructor returns.
  if (registry) tunnelStatusIs(registry->tunnelStatus());
}

void TunnelStatusChangeNotifierSm::followTunnelStatus() {
  statusWatch_ = Selto::subscribe(tunnelStatus(), Umo::UmoTunnelStatus::tunnelStatusEntryField,
                                  [this](const Umo::TunnelKey& tunnelKey) {
                                    // Holds a reference until the callback ends, so that the
                                    // notifier is not destroyed halfway if whoever reacts to a
                                    // rewrite releases it.
                                    const Selto::Ptr<Reactor> keepAlive(this);
                                    followEntry(tunnelKey);
                                  });

  // Collects the keys watched so far and those of the new status, without duplicates. If A and B
  // were watched and the new status has B and C, the list is A, B, C: A is dropped, B is
  // subscribed again on its new entry, and C is added. With a null status just the old keys
  // remain, and they are dropped. The keys are copied first because followEntry inserts into and
  // erases from entryWatches_, which must not happen while that map is being iterated.
  std::vector<Umo::TunnelKey> tunnelKeys;
  for (const auto& [tunnelKey, watches] : entryWatches_) tunnelKeys.push_back(tunnelKey);
  if (const auto status = tunnelStatus()) {
    for (const auto& [tunnelKey, entry] : status->tunnelStatusEntry()) {
      if (!entryWatches_.contains(tunnelKey)) tunnelKeys.push_back(tunnelKey);
    }
  }
  for (const auto& tunnelKey : tunnelKeys) followEntry(tunnelKey);
}

void TunnelStatusChangeNotifierSm::followEntry(const Umo::TunnelKey& tunnelKey) {
  using Entry = Umo::UmoTunnelStatusEntry;
  // A missing status and a missing entry are handled alike, as a tunnel that has gone.
  if (const auto entry = tunnelStatus() ? tunnelStatus()->tunnelStatusEntry(tunnelKey) : nullptr) {
    // Assigning replaces the subscriptions to a former entry under the same key. The lambdas copy
    // the key because they outlive this call's reference to it.
    entryWatches_[tunnelKey] = {
        Selto::subscribe(entry, Entry::tunnelIdField, [this, tunnelKey] { handleTunnelStatusTunnelId(tunnelKey); }),
        Selto::subscribe(entry, Entry::nextHopIdField, [this, tunnelKey] { handleTunnelStatusNhId(tunnelKey); })};
  } else {
    entryWatches_.erase(tunnelKey);
  }
  // Both handlers run here whether the entry came, was replaced or went, so its users are
  // rewritten without waiting for a field to change.
  handleTunnelStatusTunnelId(tunnelKey);
  handleTunnelStatusNhId(tunnelKey);
}

void TunnelStatusChangeNotifierSm::handleTunnelStatusTunnelId(const Umo::TunnelKey& tunnelKey) const {
  POLICY_TRACE_AND_RECORD(8, "tunnelKey: ({})", tunnelKey);
  // Only the endpoints select the users, so two tunnel keys that differ just in their interface
  // reach the same decapsulation policies. The new tunnel ID is not passed on; the request carries
  // the endpoints as its key.
  const GreTunnelEndPointInfo endPoints{tunnelKey.src, tunnelKey.dst};
  if (const auto notification = registry() ? registry()->tunnelEndPointsToPolicy(endPoints) : nullptr) {
    triggerRewrite("triggerRewriteOnTunnelDecapStatusChange", notification, endPoints.stringValue());
  } else {
    VEK_TRACE(5, " no decap policies with tunnel: {}", tunnelKey);
  }
}

void TunnelStatusChangeNotifierSm::handleTunnelStatusNhId(const Umo::TunnelKey& tunnelKey) const {
  POLICY_TRACE_AND_RECORD(8, "tunnelKey: ({})", tunnelKey);
  // Here the interface alone selects the users, and the endpoints play no part. A notifier without
  // a registry finds none.
  if (const auto notification = registry() ? registry()->tunnelIntfToPolicy(tunnelKey.intfId) : nullptr) {
    triggerRewrite("triggerRewriteOnTunnelEncapStatusChange", notification, tunnelKey.intfId.stringValue());
  } else {
    VEK_TRACE(5, " no encap policies with tunnel: {}", tunnelKey);
  }
}

}  // namespace PolicyMap

/*
 * Turns two kinds of change into status records that hold a failure: an interface or VRF that
 * gains or loses a policy, and a policy whose current config changes. Four inputs walk the nested
 * collections and end in the handle and update methods. A policy change stores its matches in
 * classMapMatchCache_ and then visits the places where the policy is applied, while an application
 * change looks the stored matches up through failingPolicy, so either may come first. The error
 * callback can change the applications while a failure is being written, so the code after it
 * checks again what it relies on.
 */
#include "varediz/dataflow/ImmediateErrorSm.h"
#include "varediz/dataflow/InstalledStatusSetters.h"
#include "varediz/dataflow/engine/CollectionInput.h"
#include "varediz/dataflow/engine/KeyedOutput.h"

// Writes the failures: of one application when its record comes or goes, and of all when their policy changes.

namespace PolicyMap {

using namespace Dataflow;

// Nests two inputs: the outer one follows the policies in intfColl, and makeChild gives each its
// own input over the interfaces. The member handler copies policyName because the interface key
// alone does not tell which policy it belongs to.
auto ImmediateErrorSm::explicitIntfsInput() -> InputPtr {
  const auto makeChild = [this](const Selto::String& policyName, const auto& intfs) {
    return memberInput(*this, "IntfCollSm4", intfs, PolicyIntfMap::Intfs::intfField, "intf",
                       [this, policyName](Ovnet::IntfId intfId, const auto&, const auto& now) {
                         handleExplicitIntf(policyName, intfId, now.has_value());
                       });
  };
  return childrenInput(*this, "PolicyIntfMapSm2", policyIntfMap_, PolicyIntfMap::intfCollField, makeChild);
}

// Goes one level deeper than explicitIntfsInput: policy, then VRF, then member interface. The VRF
// name is dropped on the way, since the status of a member is kept by policy and interface.
auto ImmediateErrorSm::vrfIntfsInput() -> InputPtr {
  const auto makeChild = [this](const Selto::String& policyName, const auto& vrfs) {
    // Built once for each policy and copied into the input of each of its VRFs, so all of them
    // report to the same handler under the same policy name.
    const auto onMember = [this, policyName](Ovnet::IntfId intfId, const auto&, const auto& now) {
      handleVrfIntf(policyName, intfId, now.has_value());
    };
    return childrenInput(*this, "VrfCollSm5", vrfs, PolicyIntfMap::Vrfs::vrfField,
                         [this, onMember](const L3::VrfName&, const auto& members) {
                           return memberInput(*this, "VrfSm6", members, VrfMembers::intfField, "intf", onMember);
                         });
  };
  return childrenInput(*this, "PolicyIntfMapSm2", policyIntfMap_, PolicyIntfMap::vrfCollField, makeChild);
}

// Follows the VRF entries themselves, not their members, which vrfIntfsInput covers. It walks the
// same vrfColl but feeds just the public status, which is recorded by VRF.
auto ImmediateErrorSm::vrfsInput() -> InputPtr {
  const auto makeChild = [this](const Selto::String& policyName, const auto& vrfs) {
    return memberInput(*this, "VrfCollSm5", vrfs, PolicyIntfMap::Vrfs::vrfField, "vrf",
                       [this, policyName](const L3::VrfName& vrfName, const auto&, const auto& members) {
                         updatePublicVrfStatus(policyName, vrfName, members);
                       });
  };
  return childrenInput(*this, "PolicyIntfMapSm2", policyIntfMap_, PolicyIntfMap::vrfCollField, makeChild);
}

auto ImmediateErrorSm::policiesInput() -> InputPtr {
  const auto makeChild = [this](const Selto::String& name, const Selto::Ptr<PolicyMapConfig>& config) {
    // A policy without a current config is passed over in the scan, as there is nothing to fail.
    const auto onScan = [=, this] {
      if (config->currCfg()) handlePolicy(name, config->currCfg());
    };
    // Unlike the scan, a change is passed on even when the config has become null, because records
    // written for the former config may have to go.
    const auto onChange = [=, this] { handlePolicy(name, config->currCfg()); };
    // Hands over null in place of the config that is still there, so that the policy is handled as
    // if its config were gone.
    const auto onDeleteAll = [=, this] {
      if (config->currCfg()) handlePolicy(name, nullptr);
    };
    return Selto::make<ValueInput>(*this, "PmapSm8", config, PolicyMapConfig::currCfgField,
                                   ValueInput::Handlers{onScan, onChange, onDeleteAll});
  };
  return childrenInput(*this, "PolicyConfigSm7", policyConfig(), PolicyMapTypeConfig::pmapField, makeChild);
}

// The private status comes first because updateIntfStatus can run the error callback. The public
// status then goes by the map as it stands after the callback: if the interface has lost the
// policy, an add is turned into a removal.
void ImmediateErrorSm::handleExplicitIntf(const Selto::String& policyName, Ovnet::IntfId intfId, bool added) {
  DATAFLOW_TRACE(7,
                 "explicitIntfStream = from( policyIntfMap.intfColl[].intf[] ): policyName={} intfId={} addOrRemove={}",
                 policyName, intfId, shownMember(added));
  updateIntfStatus(policyName, intfId, added);
  // The callback may have taken the policy off the interface.
  updatePublicIntfStatus(policyName, intfId, added && policyIntfMap_->isExplicit(policyName, intfId));
}

void ImmediateErrorSm::handleVrfIntf(const Selto::String& policyName, Ovnet::IntfId intfId, bool added) {
  DATAFLOW_TRACE(7,
                 "vrfIntfStream = from( policyIntfMap.vrfColl[].vrf[].intf[] ): policyName={} intfId={} addOrRemove={}",
                 policyName, intfId, shownMember(added));
  // A record that becomes explicit is added there first, and its status must survive the removal here.
  const bool becameExplicit = !added && policyIntfMap_->isExplicit(policyName, intfId);
  // Goes on when this condition holds. Say interface 7 has policy P through a VRF and then gets P
  // on its own account: the explicit add has already written its status, so the VRF removal that
  // follows must stop here, or clearIntf would delete that status.
  DATAFLOW_FILTER((!ready() || policyAppliedOn(intfId) != policyName) && !becameExplicit,
                  "( ( !this.ready ) || ( Optional( policyName ) != policyNameApplied ) )");
  updateIntfStatus(policyName, intfId, added);
}

void ImmediateErrorSm::updateIntfStatus(const Selto::String& policyName, Ovnet::IntfId intfId, bool added) {
  DATAFLOW_TRACE(7, "Line 157: merge( explicitIntfStream, vrfIntfStream ): policyName={} intfId={} addOrRemove={}",
                 policyName, intfId, shownMember(added));
  // Removal works from the status entry alone, so it comes ahead of the lookup and does not depend
  // on cached matches.
  if (!added) return clearIntf(policyName, intfId);
  const auto policy = failingPolicy(policyName);
  // Without cached matches there is no failure to report yet. If the policy gets matches later,
  // handlePolicy visits the interfaces that are in the map by then.
  DATAFLOW_FILTER(policy, "maybeClassMapMatches");
  if (policy->status) failIntf(*policy, intfId);
}

// Covers interfaces that have the policy on their own account. Members of a VRF are represented in
// the public status by their VRF, through updatePublicVrfStatus.
void ImmediateErrorSm::updatePublicIntfStatus(const Selto::String& policyName, Ovnet::IntfId intfId, bool added) {
  DATAFLOW_TRACE(7, "Line 179: explicitIntfStream => policyName={} intfId={} addOrRemove={}", policyName, intfId,
                 shownMember(added));
  DATAFLOW_FILTER(publicStatus(), "publicStatus");
  const auto policy = failingPolicy(policyName);
  DATAFLOW_FILTER(policy, "maybeClassMapMatches");
  if (!policy->publicStatus) return;
  // A removal passes the default status, which makes the setter drop every option and then the
  // entry itself.
  setInstalledPublicIntfStatus(policy->publicStatus, intfId, policy->matches, added ? failure() : InstalledStatus());
}

// Looks just at whether members has a value: a present one means the VRF is recorded under the
// policy and gets the failure, an absent one removes its entry. The interfaces inside are not read
// here.
void ImmediateErrorSm::updatePublicVrfStatus(const Selto::String& policyName, const L3::VrfName& vrfName,
                                             const std::optional<Selto::Ptr<VrfMembers>>& members) {
  DATAFLOW_TRACE(7, "Line 193: from( policyIntfMap.vrfColl[].vrf[] ): policyName={} vrfName={} addOrRemove={}",
                 policyName, vrfName, shown(members));
  DATAFLOW_FILTER(publicStatus(), "publicStatus");
  const auto policy = failingPolicy(policyName);
  DATAFLOW_FILTER(policy, "maybeClassMapMatches");
  if (!policy->publicStatus) return;
  setInstalledPublicVrfStatus(policy->publicStatus, vrfName, policy->matches, members ? failure() : InstalledStatus());
}

// Brings all records of one policy in line with its config. Without matches everything kept for
// the policy goes; with matches the cache and status entries are made first, because the steps
// below write into them.
void ImmediateErrorSm::handlePolicy(const Selto::String& policyName,
                                    const Selto::Ptr<const PolicyMapSubConfig>& currCfg) {
  DATAFLOW_TRACE(7, "Line 207: from( policyConfig.pmap[].currCfg ): policyName={} currCfg={}", policyName,
                 shown(optionalIf(currCfg != nullptr, currCfg)));
  const ClassMapMatches matches = getRawClassMapMatches(currCfg);
  if (!matches) return removePolicy(policyName);

  const FailingPolicy policy = addPolicy(policyName, matches);
  // A policy that is applied nowhere keeps its cache and status entries, so that an interface
  // added later finds them. Just the records by interface and VRF are cleared.
  if (!policyIntfMap_->isApplied(policyName)) return clearIntfs(policy);
  failExplicitIntfs(policy);
  failVrfs(policy);
}

// Returns the same kind of bundle as failingPolicy, but creates the status entries instead of
// looking them up. The public pointer stays null when there is no public status, and callers test
// it before use.
auto ImmediateErrorSm::addPolicy(const Selto::String& policyName, ClassMapMatches matches) -> FailingPolicy {
  FailingPolicy policy{policyName, matches};
  DATAFLOW_TRACE(7, "into( classMapMatchCache[ policyName ] ): inserting k1={}, value={}", policyName, matches);
  classMapMatchCache_.set(*this, policyName, matches);

  statusOutput_->markSeen(policyName);
  DATAFLOW_TRACE(7, "into( status.status[ policyName ] ): inserting k1={}, value=Tuple( {}, {} )", policyName,
                 policyName, mapType());
  policy.status = status()->statusIs(policyName, mapType());

  if (publicStatus()) {
    publicStatusOutput_->markSeen(policyName);
    DATAFLOW_TRACE(7, "into( publicStatusDeRef.status[ policyName ] ): inserting k1={}, value={}", policyName,
                   policyName);
    policy.publicStatus = publicStatus()->statusIs(policyName);
  }
  return policy;
}

// Drops the matches as well as the status, so that a later add of an interface finds no policy in
// failingPolicy and writes nothing.
void ImmediateErrorSm::removePolicy(const Selto::String& policyName) {
  DATAFLOW_TRACE(7, "into( classMapMatchCache[ policyName ] ): deleting k1={}", policyName);
  classMapMatchCache_.remove(*this, policyName);

  statusOutput_->markSeen(policyName);
  DATAFLOW_TRACE(7, "into( status.status[ policyName ] ): deleting k1={}", policyName);
  status()->statusDel(policyName);

  DATAFLOW_FILTER(publicStatus(), "publicStatus");
  removePublicPolicy(policyName);
}

// Uses publicStatus() without a test, so the caller must check it first, as removePolicy does.
void ImmediateErrorSm::removePublicPolicy(const Selto::String& policyName) {
  publicStatusOutput_->markSeen(policyName);
  DATAFLOW_TRACE(7, "into( publicStatusDeRef.status[ policyName ] ): deleting k1={}", policyName);
  publicStatus()->statusDel(policyName);
}

// The interface is looked up again after failIntf, since the callback in there may have removed it
// from intfs. Without that test a public failure would be written for an interface that no longer
// has the policy.
void ImmediateErrorSm::failExplicitIntfs(const FailingPolicy& policy) {
  const auto intfs = policyIntfMap_->intfColl(policy.name);
  if (!intfs) return;
  flatten(*this, "( *maybeIntfColl ).intf", intfs->intf(), [&](Ovnet::IntfId intfId) {
    failIntf(policy, intfId);
    if (policy.publicStatus && intfs->intfHas(intfId)) {
      setInstalledPublicIntfStatus(policy.publicStatus, intfId, policy.matches, failure());
    }
  });
}

// Writes one public record for each VRF and a private record for each member interface. A policy
// can be applied both ways, so handlePolicy runs this as well as failExplicitIntfs.
void ImmediateErrorSm::failVrfs(const FailingPolicy& policy) {
  const auto vrfs = policyIntfMap_->vrfColl(policy.name);
  if (!vrfs) return;
  flatten(*this, "( *maybeVrfColl ).vrf", vrfs->vrf(), [&](const auto& entry) {
    const auto& [vrfName, members] = entry;
    if (policy.publicStatus) setInstalledPublicVrfStatus(policy.publicStatus, vrfName, policy.matches, failure());
    flatten(*this, "vrfMembers.intf", members->intf(), [&](Ovnet::IntfId intfId) { failIntf(policy, intfId); });
  });
}

// Needs a policy whose status is not null: updateIntfStatus tests it, and handlePolicy passes the
// entry that addPolicy made. The order is intfStatus, callback, then intf.
void ImmediateErrorSm::failIntf(const FailingPolicy& policy, Ovnet::IntfId intfId) {
  intfStatusOutput_->markSeen(policy.status, intfId);
  DATAFLOW_TRACE(7, "into( policyStatus.intfStatus[ intfId ] ): inserting k1={}, value={}", intfId, intfId);
  setInstalledStatus(policy.status->intfStatusIs(intfId), policy.matches, failure());

  if (callback()) callback()->onError(intfId, policy.name, policy.matches);
  // The callback may have taken the policy off the interface.
  if (!policy.status->intfStatusHas(intfId)) return;

  // Written last, and skipped when the intfStatus record has gone, or it would bring back an entry
  // for an interface that was cleared during the callback.
  intfOutput_->markSeen(policy.status, intfId);
  DATAFLOW_TRACE(7, "into( policyStatus.intf[ intfId ] ): inserting k1={}, value={}", intfId, true);
  policy.status->intfIs(intfId, true);
}

// Undoes failIntf in reverse, with intf first and intfStatus after it. A policy without a status
// entry has nothing to clear, and the public status is left to the caller.
void ImmediateErrorSm::clearIntf(const Selto::String& policyName, Ovnet::IntfId intfId) {
  const auto policyStatus = status()->status(policyName);
  DATAFLOW_FILTER(policyStatus, "maybePolicyStatus");

  intfOutput_->markSeen(policyStatus, intfId);
  DATAFLOW_TRACE(7, "into( policyStatus.intf[ intfId ] ): deleting k1={}", intfId);
  policyStatus->intfDel(intfId);

  intfStatusOutput_->markSeen(policyStatus, intfId);
  DATAFLOW_TRACE(7, "into( policyStatus.intfStatus[ intfId ] ): deleting k1={}", intfId);
  policyStatus->intfStatusDel(intfId);
}

// Empties the collections inside the status entries but leaves the entries themselves, which
// addPolicy has just set.
void ImmediateErrorSm::clearIntfs(const FailingPolicy& policy) {
  policy.status->intfStatusDelAll();
  if (policy.publicStatus) {
    policy.publicStatus->vrfStatusDelAll();
    policy.publicStatus->intfStatusDelAll();
  }
  flatten(*this, "policyStatus.intf", policy.status->intf(), [&](const auto& entry) {
    intfOutput_->markSeen(policy.status, entry.first);
    DATAFLOW_TRACE(7, "into( policyStatus.intf[ intf ] ): deleting k1={}", entry.first);
    policy.status->intfDel(entry.first);
  });
}

// Gathers what the other methods need to write a failure. An empty result means that no matches
// are cached; a result with a null status or publicStatus is possible too, so callers test the
// pointer they use.
auto ImmediateErrorSm::failingPolicy(const Selto::String& policyName) const -> std::optional<FailingPolicy> {
  const auto matches = classMapMatchCache_.get(policyName);
  if (!matches) return std::nullopt;
  return FailingPolicy{policyName, *matches, status()->status(policyName),
                       publicStatus() ? publicStatus()->status(policyName) : nullptr};
}

}  // namespace PolicyMap

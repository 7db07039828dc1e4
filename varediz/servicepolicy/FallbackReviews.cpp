#include "varediz/servicepolicy/FallbackReviews.h"

#include <algorithm>
#include <vector>

#include "varediz/policymap/PolicyMapSm.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/servicepolicy/OperationTracker.h"
#include "varediz/servicepolicy/UpdateQueue.h"
#include "varediz/types/CollectorInputs.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

VEK_TRACE_FACILITY("PolicyMapServicePolicySm");

namespace PolicyMap {

using Ovnet::IntfId;
using enum AttachType;

bool FallbackReviews::openedSince(IntfId intf, Selto::Time time) const {
  const auto opened = openedAt_.find(intf);
  return underReview(intf) && opened != openedAt_.end() && opened->second > time;
}

bool FallbackReviews::underReview(IntfId intf) const { return commonData()->reviewIntfFallbackPolicy(intf) != 0; }

void FallbackReviews::callIn(IntfId intf) {
  if (!underReview(intf)) openedAt_[intf] = Vek::System::currentTime();
  forgetLeftInFront(intf);
  commonData()->reviewIntfFallbackPolicyInc(intf);
}

void FallbackReviews::close(IntfId intf) {
  openedAt_.erase(intf);
  forgetReview(intf);
  commonData()->reviewIntfFallbackPolicyDel(intf);
}

void FallbackReviews::standInWithoutPrimary(IntfId intf) {
  forgetReview(intf);
  callIn(intf);
}

void FallbackReviews::forgetReview(IntfId intf) {
  forgetLeftInFront(intf);
  boundByFallbackBindings_.erase(intf);
  boundByHeldFallbackBindings_.erase(intf);
  boundAgainOverHeld_.erase(intf);
  calledInByOvertaking_.erase(intf);
  refusedBindings_.erase(intf);
}

void FallbackReviews::forgetRefusedBindings(const PolicyMapSmKey& policy) {
  for (auto entry = refusedBindings_.begin(); entry != refusedBindings_.end();) {
    std::erase_if(entry->second.tables, [&](const auto& refused) { return refused.first.first == policy; });
    entry = entry->second.tables.empty() ? refusedBindings_.erase(entry) : std::next(entry);
  }
}

bool FallbackReviews::heldByRefusedBindings(IntfId intf, const PolicyMapSmKey& policy, const Operation* success) {
  const auto held = refusedBindings_.find(intf);
  if (held == refusedBindings_.end()) return false;
  auto& tables = held->second.tables;
  // A programming of a table carried out after its refused binding bound the interface there with the policy's others:
  // the success that closes, or an earlier one of another table that a refusal held back until now.
  if (success && success->timeProgrammed) {
    const Table table{success->request.policyData->key(), success->request.option};
    if (const auto refused = tables.find(table);
        refused != tables.end() && refused->second.at < *success->timeProgrammed) {
      tables.erase(refused);
    }
  }
  std::erase_if(tables, [&](const auto& refused) {
    const auto latest = succeeded_.find(refused.first);
    return latest != succeeded_.end() && refused.second.at < latest->second;
  });
  return std::ranges::any_of(tables, [&](const auto& refused) { return refused.first.first == policy; });
}

void FallbackReviews::forgetLeftInFront(IntfId intf) {
  keptBehind_.erase(intf);
  keptForItsFailure_.erase(intf);
  for (auto entry = leftInFront_.begin(); entry != leftInFront_.end();) {
    entry->second.erase(intf);
    entry = entry->second.empty() ? leftInFront_.erase(entry) : std::next(entry);
  }
}

// The bindings.

void FallbackReviews::countAnew(std::optional<IntfId> handled) {
  boundByFallbackBindings_.clear();
  // The limit kept these fallbacks behind their primary's table only because binding them could bind the primary again
  // in turn: where that way back has gone, nothing keeps them from standing in front.
  std::vector<IntfId> wayBackEnded;
  for (const auto& [intf, primary] : keptBehind_) {
    if (intf == handled || !underReview(intf) || sm_.policyConfigIntf(intf, attachTypePrimary) != primary.name)
      continue;
    const auto fallbackSm = sm_.policyMapSmNamed(sm_.policyConfigIntf(intf, attachTypeFallback));
    if (!fallbackSm || !fallbackSm->policyActive()->activeIntfHas(intf)) continue;
    if (!fallbackLeadsBackTo(fallbackSm->name(), primary.name)) wayBackEnded.push_back(intf);
  }
  for (const IntfId intf : wayBackEnded) {
    VEK_TRACE(2, "{}::countAnew: no fallback leads back to {} any more, bind the fallback again on {}", address(),
              keptBehind_.at(intf).name, intf);
    callIn(intf);
  }
}

void FallbackReviews::keptBehindBy(IntfId intf, const PolicyMapSmKey& primary) {
  keptBehind_[intf] = primary;
  keptForItsFailure_.erase(intf);
}

void FallbackReviews::bindAgainWhereItsFailureKeptIt(const PolicyMapSm& fallback) {
  if (keptForItsFailure_.empty() || lastProgrammingFailed(fallback.key())) return;
  // The limit kept it behind only because its success, held back by its own refusals, would bind the next policy of
  // the ring again in turn (`countedAgainstReview`). With no failed table left, nothing holds its success back.
  std::vector<IntfId> mended;
  for (const IntfId intf : keptForItsFailure_) {
    const auto primary = keptBehind_.find(intf);
    if (primary == keptBehind_.end() || !underReview(intf) ||
        sm_.policyConfigIntf(intf, attachTypeFallback) != fallback.name() ||
        sm_.policyConfigIntf(intf, attachTypePrimary) != primary->second.name ||
        !fallback.policyActive()->activeIntfHas(intf)) {
      continue;
    }
    mended.push_back(intf);
  }
  for (const IntfId intf : mended) {
    VEK_TRACE(2, "{}Activate fallback policy on : {}, whose own programming works again", fallback, intf);
    callIn(intf);
  }
}

bool FallbackReviews::fallbackConfigured(IntfId intf, const Selto::String& configured) {
  countAnew(intf);
  if (configured.empty()) {
    close(intf);
  } else if (standsInForAnother(intf, configured)) {
    // The fallback that stands in while the primary is programmed again follows the configuration, so that no policy
    // stays bound here that the configuration no longer names.
    VEK_TRACE(2, "{}::handleIntf: Enable fallback policy in place of {} on {}", address(), sm_.intfFallbackPolicy(intf),
              intf);
    // Where it is owed, the refusals that owe it hold it as they would have held the one it replaces, had that one
    // been made when they came.
    if (!callInWhereOwed(intf)) callIn(intf);
  } else if (sm_.hasPrimaryPolicy(intf)) {
    followTheInterface(intf, configured);
    if (callInWhereOwed(intf)) return true;
    VEK_TRACE(2, "{}::handleIntf: Don't apply fallback policy since we have a primary policy on {}", address(), intf);
    return false;
  } else {
    VEK_TRACE(2, "{}::handleIntf: Enable fallback policy if available since no primary policy is found on {}",
              address(), intf);
    callIn(intf);
  }
  return true;
}

void FallbackReviews::followTheInterface(IntfId intf, const Selto::String& configured) {
  if (!underReview(intf) || sm_.intfFallbackPolicy(intf) != configured) return;
  const auto fallback = sm_.policyMapSmNamed(configured);
  const auto primary = sm_.policyMapSmNamed(sm_.policyConfigIntf(intf, attachTypePrimary));
  if (!fallback || !primary || fallback == primary) return;
  const std::optional<MatchTypes> standsFor = fallback->policyActive()->activeIntfGet(intf);
  const std::optional<MatchTypes> met = primary->policyActive()->activeIntfGet(intf);
  if (!standsFor || !met) return;
  // The fallback stands in for every table of the primary that the interface meets: one that the interface has gained
  // since the fallback was bound, as a routing of another address family, is bound to it too.
  if (!standsFor->covers(*met)) {
    VEK_TRACE(2, "{}Activate fallback policy on : {} for a table that it gained", *fallback, intf);
    callIn(intf);
  }
}

bool FallbackReviews::standsInForAnother(IntfId intf, const Selto::String& configured) const {
  const Selto::String bound = sm_.intfFallbackPolicy(intf);
  // A policy that is the interface's primary too stands in for nothing: a fallback configured beside it would stay
  // bound for good, since no rewrite of its own ends its review.
  if (bound.empty() || bound == configured || bound == sm_.policyIntf(intf, attachTypePrimary).policyName) return false;
  return underReview(intf);
}

void FallbackReviews::primaryTakenOff(IntfId intf) {
  countAnew(intf);
  if (sm_.policyConfigIntf(intf, attachTypeFallback).empty() || sm_.intfPolicy(intf).policyName.empty()) return;
  VEK_TRACE(2, "{}::handleIntf: Enable fallback policy on {}", address(), intf);
  standInWithoutPrimary(intf);
}

void FallbackReviews::primaryHandled(IntfId intf, bool policyChange, bool keptPrimary, bool primaryMoved,
                                     bool primaryBoundAfter) {
  countAnew(intf);
  const bool hasFallback = !sm_.policyConfigIntf(intf, attachTypeFallback).empty();
  if (policyChange && hasFallback && !sm_.hasPrimaryPolicy(intf)) return standInWithoutPrimary(intf);
  if (!underReview(intf)) return;
  // A change that leaves the interface bound to the same primary ends no review, though it may make the primary's
  // binding again, as a change of the fallback behaviour does: the configuration still names the fallback, which stands
  // in for a primary whose rewrite runs or has failed until a rewrite succeeds, and stays bound, though a move into
  // another VRF takes it off and binds it again there.
  if (!keptPrimary) {
    VEK_TRACE(2, "Removing fallback policy from {}", intf);
    return close(intf);
  }
  // The fallback that stays follows the interface into its new VRF: it is taken off where it was bound, and bound
  // again. So it is where the primary's binding was made again in its new VRF, which would put the primary's table in
  // front of it.
  const auto fallback = sm_.policyMapSmNamed(sm_.intfFallbackPolicy(intf));
  if (!fallback) return;
  const bool standsIn = fallback->policyActive()->activeIntfHas(intf);
  if (fallback->movedToAnotherVrf(intf) || (primaryMoved && standsIn)) {
    const uint32_t count = commonData()->reviewIntfFallbackPolicy(intf);
    auto held = refusedBindings_.extract(intf);
    close(intf);
    if (held) refusedBindings_.insert(std::move(held));
    return commonData()->reviewIntfFallbackPolicyIs(intf, count);
  }
  // The primary's binding made where it was after the fallback's would take the packets: the fallback is bound again
  // over it, and is not taken off meanwhile. A primary that is its own fallback there stands behind nothing.
  if (primaryBoundAfter && standsIn && fallback->name() != sm_.policyIntf(intf, attachTypePrimary).policyName) {
    callIn(intf);
  }
}

void FallbackReviews::primaryBoundAMember(IntfId member, IntfId intf, bool moved) {
  if (!underReview(intf)) return;
  const auto fallback = sm_.policyMapSmNamed(sm_.intfFallbackPolicy(intf));
  if (!fallback || fallback->name() == sm_.policyIntf(intf, attachTypePrimary).policyName) return;
  if (!fallback->policyActive()->activeIntfHas(intf)) return;
  // The fallback's own handling of the member comes next, and binds it in front, but for two cases in which the
  // primary's binding comes last: where the primary's bindings moved into the interface's new VRF and the fallback's
  // did not, and where a call-in earlier in the same change asked for the fallback's binding of the joining member
  // already. There the standing fallback is bound again over the primary's.
  const bool behind = moved ? !fallback->movedToAnotherVrf(intf) : std::ranges::any_of(Option::all, [&](auto option) {
    const auto* requested = fallback->policyCommonData()->activeIntfRequested(option).find(member);
    return requested && (*requested)->activeIntfHas(intf);
  });
  if (!behind) return;
  VEK_TRACE(2, "{}Activate fallback policy on : {} over the primary's binding of {}", *fallback, intf, member);
  callIn(intf);
}

void FallbackReviews::policyMade(const PolicyMapSm& sm) {
  countAnew();
  for (const auto& [intf, fallback] : sm_.intfConfig()->intfFallback()) {
    if (fallback != sm.name()) continue;
    if (!sm_.hasPrimaryPolicy(intf)) {
      callIn(intf);
    } else {
      callInWhereOwed(intf);
    }
  }
}

bool FallbackReviews::callInWhereOwed(IntfId intf) {
  const auto fallbackSm = sm_.policyMapSmNamed(sm_.policyConfigIntf(intf, attachTypeFallback));
  const auto primary = sm_.policyMapSmNamed(sm_.policyConfigIntf(intf, attachTypePrimary));
  if (!fallbackSm || !primary || fallbackSm == primary) return false;
  if (underReview(intf) && fallbackSm->policyActive()->activeIntfHas(intf)) return false;
  const std::optional<MatchTypes> met = primary->policyActive()->activeIntfGet(intf);
  if (!met) return false;
  // The tables of the primary that the interface met when their last programming was refused where it took the
  // table: whatever request it was made for, and whether or not a fallback was there to call in then, the interface
  // meets no working table of them. An interface bound to the primary only since met nothing that the refusal took:
  // its own binding's outcome speaks for it.
  std::vector<std::pair<ClassMapMatchOption, Selto::Time>> refused;
  for (const auto& [table, took] : tookTable_) {
    if (table.first == primary->key() && met->has(table.second) && took.met.contains(intf)) {
      refused.emplace_back(table.second, took.at);
    }
  }
  // Where bindings are calls of their own, the interface's refused bindings to the primary's tables that no binding or
  // programming of those tables carried out since has made: the interface meets none of those tables.
  std::map<Table, RefusedBinding> refusedBindings;
  if (const auto owed = owedByRefusedBindings_.find(intf); owed != owedByRefusedBindings_.end()) {
    for (const auto& [table, binding] : owed->second) {
      const auto latest = succeeded_.find(table);
      if (table.first != primary->key() || !met->has(table.second) ||
          (latest != succeeded_.end() && binding.at < latest->second)) {
        continue;
      }
      refusedBindings.emplace(table, binding);
    }
  }
  if (refused.empty() && refusedBindings.empty()) return false;
  VEK_TRACE(2, "{}Activate fallback policy in place of failed {} on : {}", address(), primary->name(), intf);
  callIn(intf);
  // Held as the stand-in of those refusals is, until a programming of each of those tables succeeds, or, for a refused
  // binding, a binding of its ports to that table.
  for (const auto& [option, refusedAt] : refused) keptInBy({primary->key(), option}, refusedAt, false);
  if (!refusedBindings.empty()) {
    RefusedBindings& held = refusedBindings_[intf];
    held.openedReview = true;
    for (const auto& [table, binding] : refusedBindings) {
      RefusedBinding& record = held.tables[table];
      record.ports.insert(binding.ports.begin(), binding.ports.end());
      record.at = std::max(record.at, binding.at);
    }
  }
  return true;
}

void FallbackReviews::primaryGoneBeforeItsMachine(const Selto::String& name) {
  for (const auto& [intf, detail] : sm_.intfConfig()->intfV2()) {
    if (detail.policyName != name || sm_.policyConfigIntf(intf, attachTypeFallback).empty()) continue;
    VEK_TRACE(2, "{}::handleIntf: Enable fallback policy if available since no primary policy is found on {}",
              address(), intf);
    callIn(intf);
  }
}

void FallbackReviews::usedItemChanges(const Selto::String& policyName) {
  countAnew();
  const auto sm = sm_.policyMapSmNamed(policyName);
  if (!sm) return;
  // A success held back before the rewrite speaks for none of its tables, and only the rewrite's success ends the
  // reviews that refused bindings opened.
  closeHeld_.erase(sm->key());
  refusalsHold_.erase(sm->key());
  forgetRefusedBindings(sm->key());
  for (const auto& [intf, matchTypes] : sm->policyActive()->activeIntf()) {
    const Selto::String fallback = sm_.policyConfigIntf(intf, attachTypeFallback);
    // Where the policy runs as the fallback, there is nothing to switch to, and its rewrite would not end the review.
    if (fallback.empty() || commonData()->activeFallbackPolicy(intf) == sm->key()) continue;
    VEK_TRACE(6, "{}Activating fallback policy on : {}", address(), intf);
    if (!sm_.policyMapSmNamed(fallback)) continue;
    callIn(intf);
    // Only a programming ends the review, so there must be one even if the change turns out to need none.
    sm->policyCommonData()->fallbackEnabledIs(true);
  }
}

// The policies.

void FallbackReviews::configurationChanges(const PolicyMapSmKey& policy) {
  countAnew();
  closeHeld_.erase(policy);
  refusalsHold_.erase(policy);
  forgetRefusedBindings(policy);
  const auto sm = sm_.policyMapSm(policy);
  if (!sm) return;
  for (const auto& [intf, matchTypes] : sm->policyActive()->activeIntf()) {
    // Where this policy runs as the fallback, there is nothing to switch to.
    if (commonData()->activeFallbackPolicy(intf) == policy) continue;
    VEK_TRACE(2, "{}Activate fallback policy on : {}", *sm, intf);
    callIn(intf);
    const PolicyMapSmKey fallbackKey = commonData()->activeFallbackPolicy(intf);
    VEK_TRACE(2, "fallbackPolicyKey : {}", fallbackKey);
    if (fallbackKey) {
      // Only a programming ends the review, so one is forced: also where the policy is the fallback bound, which
      // stands in for nothing, since a change that needs no programming would leave that review open for good.
      VEK_TRACE(2, "{}Fallback policy enabled. Forcing policy reprogramming.", *sm);
      sm->policyCommonData()->fallbackEnabledIs(true);
    }
  }
}

void FallbackReviews::policyGoes(const PolicyMapSmKey& policy) {
  std::erase_if(awaited_, [&](const auto& entry) { return entry.first.first == policy; });
  std::erase_if(keptIn_, [&](const auto& entry) { return entry.first.first == policy; });
  closeHeld_.erase(policy);
  refusalsHold_.erase(policy);
  std::erase_if(succeeded_, [&](const auto& entry) { return entry.first.first == policy; });
  std::erase_if(overtaken_, [&](const auto& entry) { return entry.first.first == policy; });
  std::erase_if(remade_, [&](const auto& entry) { return entry.first.first == policy; });
  std::erase_if(removalsAwaited_, [&](const auto& entry) { return entry.first.first == policy; });
  std::erase_if(keptByTheHardware_, [&](const Table& table) { return table.first == policy; });
  std::erase_if(takenUnended_, [&](const auto& entry) { return entry.first.first == policy; });
  std::erase_if(leftInFront_, [&](const auto& entry) { return entry.first.first == policy; });
  std::erase_if(keptBehind_, [&](const auto& entry) { return entry.second == policy; });
  std::erase_if(keptForItsFailure_, [&](IntfId intf) { return !keptBehind_.contains(intf); });
  forgetRefusedBindings(policy);
  for (auto entry = owedByRefusedBindings_.begin(); entry != owedByRefusedBindings_.end();) {
    std::erase_if(entry->second, [&](const auto& refused) { return refused.first.first == policy; });
    entry = entry->second.empty() ? owedByRefusedBindings_.erase(entry) : std::next(entry);
  }
  std::erase_if(tookTable_, [&](const auto& entry) { return entry.first.first == policy; });
  // Without the limit: the removal deletes the policy's tables for good, and its outcome speaks for no review.
  const auto sm = sm_.policyMapSm(policy);
  if (!sm) return;
  for (const auto& [intf, matchTypes] : sm->policyActive()->activeIntf()) {
    VEK_TRACE(2, "{}Activate fallback policy on : {}", *sm, intf);
    callIn(intf);
  }
}

void FallbackReviews::tableDeleted(const PolicyMapSmKey& policy, ClassMapMatchOption option, bool refused) {
  if (refused) {
    keptByTheHardware_.insert({policy, option});
  } else {
    keptByTheHardware_.erase({policy, option});
  }
}

void FallbackReviews::changeProgrammedNothing(const PolicyMapSmKey& policy) {
  // A policy with no table in the hardware has nothing to rewrite, so no programming would end the review that its
  // change called in. Unless it has none because its last programming failed: its fallback then stays until a rewrite
  // succeeds.
  if (!lastProgrammingFailed(policy)) closeReviewsOf(policy);
}

bool FallbackReviews::lastProgrammingFailed(const PolicyMapSmKey& policy) const {
  const auto cache = commonData()->prevReqResult(policy);
  if (!cache) return false;
  return std::ranges::any_of(cache->cachedResult(), [](const auto& entry) { return !entry.second.error.empty(); });
}

void FallbackReviews::closeUnlessRefusalStands(const Operation& operation, const Table& table) {
  if (!refusalStands(table, operation.timeProgrammed)) {
    // Where refused bindings hold reviews open, the fallbacks stay in front of the table that the success committed.
    closeReviewsOf(table.first, &operation);
    return bindAgainOver(operation);
  }
  // Held back by a refusal of another table, the success closes the reviews once the last such refusal is overtaken
  // by a success of its own table.
  const bool beside = std::ranges::any_of(keptIn_, [&](const auto& entry) {
    return entry.first.first == table.first && entry.first.second != table.second;
  });
  if (beside) closeHeld_.insert(table.first);
  const bool refusedSince = std::ranges::any_of(keptIn_, [&](const auto& entry) {
    return entry.first.first == table.first && operation.timeProgrammed && entry.second > *operation.timeProgrammed;
  });
  if (!refusedSince) {
    // Held back only by refusals of other tables made before it: where the limit keeps the success from binding a
    // standing fallback again over its table, the fallback would stand behind a table that works and reads installed,
    // so the review closes. Not where a refused option was left without a working table: those packets meet no table
    // of the policy but the fallback's. That holds while the fallback's own last programming of that option has
    // failed too: the fallback stays bound, and its next programming, which taking it off would be where interface
    // changes reprogram it, makes the table that those packets are owed.
    const auto sm = sm_.policyMapSm(table.first);
    const auto& data = *operation.request.policyData;
    if (sm && data.createdHas(table.second)) {
      for (const auto& [intf, matchTypes] : sm->policyActive()->activeIntf()) {
        if (sm_.policyConfigIntf(intf, attachTypePrimary) != sm->name() || !underReview(intf)) continue;
        const auto fallbackSm = sm_.policyMapSmNamed(sm_.policyConfigIntf(intf, attachTypeFallback));
        if (!fallbackSm || fallbackSm == sm || !fallbackSm->policyActive()->activeIntfHas(intf)) continue;
        if (mayBindAgainOver(intf, operation)) continue;
        const bool fallbackCarriesRefused = std::ranges::any_of(keptIn_, [&](const auto& entry) {
          const auto& [policy, option] = entry.first;
          return policy == table.first && !(data.createdHas(option) && refusedInPlace_.contains(entry.first));
        });
        if (fallbackCarriesRefused || heldByRefusedBindings(intf, table.first, &operation)) continue;
        VEK_TRACE(2, "Deactivate fallback policy on : {}", intf);
        close(intf);
      }
    }
  }
  bindAgainOver(operation);
}

bool FallbackReviews::programmingAwaitsOf(const PolicyMapSmKey& policy) const {
  return std::ranges::any_of(awaited_, [&](const auto& entry) {
    return entry.first.first == policy && !entry.second.programmings.empty() && ofCurrentPolicy(entry);
  });
}

bool FallbackReviews::refusalStands(const Table& table, std::optional<Selto::Time> time) const {
  return std::ranges::any_of(keptIn_, [&](const auto& entry) {
    if (entry.first.first != table.first) return false;
    return entry.first.second != table.second || (time && entry.second > *time);
  });
}

// The operations.

void FallbackReviews::awaitsAnswer(const PolicyUpdateRequest& request, Selto::Time timeProgrammed) {
  const Table table{request.policyData->key(), request.option};
  AwaitedTable& awaited = awaited_[table];
  // The records of a policy made again since by the same name, as those of the deletes that its removal made, are
  // not the new policy's.
  if (awaited.policyData != request.policyData) awaited = AwaitedTable{.policyData = request.policyData};
  awaited.programmings.insert(timeProgrammed);
  if (request.reasonType == PolicyUpdateReason::intf && request.remove) {
    removalsAwaited_[table][timeProgrammed] = request.intfId;
  }
}

void FallbackReviews::answered(const Operation& operation, const Selto::String& error) {
  const PolicyUpdateRequest& request = operation.request;
  if (const auto removals = removalsAwaited_.find({request.policyData->key(), request.option});
      operation.timeProgrammed && removals != removalsAwaited_.end()) {
    // A refused commit without the port leaves it bound, as a removal refused at once does. The removal itself may end
    // only after the port has been added again, which then no longer speaks for it, so the refusal is read here.
    if (const auto removal = removals->second.find(*operation.timeProgrammed); removal != removals->second.end()) {
      if (!error.empty()) unremoved_[removals->first][removal->second] = removal->first;
      removals->second.erase(removal);
    }
    if (removals->second.empty()) removalsAwaited_.erase(removals);
  }
  // An answer for a programming made by a policy that has been made again since speaks for none of the successor's
  // tables, which go by the same name, refused or not: its tables were the ones that the policy's removal deletes. Its
  // records went with the policy, or are dropped here.
  const auto found = awaited_.find({request.policyData->key(), request.option});
  if (!operation.timeProgrammed || found == awaited_.end() || found->second.policyData != request.policyData ||
      !found->second.programmings.erase(*operation.timeProgrammed)) {
    return;
  }
  AwaitedTable& table = found->second;
  if (!ofCurrentPolicy(*found)) {
    if (table.programmings.empty()) awaited_.erase(found);
    return;
  }
  if (error.empty()) takenUnended_[found->first].insert(*operation.timeProgrammed);
  if (!error.empty()) {
    table.closeDeferred = false;
    callInOvertaken(found->first, operation);
    callInForRefused(operation, true);
  }
  if (!table.programmings.empty()) return;
  const bool close = table.closeDeferred;
  const Table programmed = found->first;
  awaited_.erase(found);
  if (close) closeUnlessRefusalStands(operation, programmed);
}

bool FallbackReviews::fallbackOvertaken(const PolicyMapSmKey& primary, ClassMapMatchOption option, IntfId intf,
                                        Selto::Time overtakenBy) {
  // After the review's one call-in by an overtaking refusal (`mayCallInOvertaken`), the installation binds the
  // fallback: dropped, it would wait for a call-in that no refusal of that kind makes again.
  if (calledInByOvertaking_.contains(intf)) return false;
  // Where bindings are calls of their own, a binding of the interface to the table that the hardware refused after
  // the overtaking programming was carried out leaves the interface meeting none of it: the fallback carries the
  // option's packets.
  if (const auto held = refusedBindings_.find(intf); held != refusedBindings_.end()) {
    const auto refused = held->second.tables.find({primary, option});
    if (refused != held->second.tables.end() && refused->second.at >= overtakenBy) return false;
  }
  // Whether or not the programming still awaits its answer: the fallback's installation was dropped for good, so any
  // later refusal of the table leaves the interface to it.
  Selto::Time& latest = overtaken_[{primary, option}][intf];
  latest = std::max(latest, overtakenBy);
  return true;
}

void FallbackReviews::bindingMadeAgain(const PolicyMapSmKey& policy, ClassMapMatchOption option, IntfId intf) {
  remade_[{policy, option}].insert(intf);
}

void FallbackReviews::operationEnded(const Operation& operation, const Selto::String& error) {
  const PolicyUpdateRequest& request = operation.request;
  if (const auto taken = takenUnended_.find({request.policyData->key(), request.option});
      operation.timeProgrammed && taken != takenUnended_.end() && taken->second.erase(*operation.timeProgrammed) &&
      taken->second.empty()) {
    takenUnended_.erase(taken);
  }
  const bool ofIntf = request.reasonType == PolicyUpdateReason::intf && operation.updateRequestProcessed;
  // The hardware keeps the binding whose removal it refused, though the policy's data forgets the interface, until an
  // addition of the port to the table carried out after the removal. The record is keyed by the port that the hardware
  // binds (the member, where a port-channel's members are bound one by one), whatever interface the port is added as
  // next.
  const Table table{request.policyData->key(), request.option};
  // A delete of the table that the hardware took, made for the policy's removal or with an interface's last binding,
  // ends every binding that the table kept, and every refusal of it that holds fallbacks in: no success of that table
  // will come to end them. Where it ends the last refusal of the policy that held its reviews, and no rewrite has
  // begun since, the reviews close as for the success that overtakes that refusal: every table of the primary that an
  // interface meets now works.
  bool closeDue = false;
  if (request.remove && operation.deletedTable && error.empty()) {
    unremoved_.erase(table);
    undeleted_.erase(table);
    const bool endedRefusal = keptIn_.erase(table) != 0;
    tookTable_.erase(table);
    const bool refusalLeft =
        std::ranges::any_of(keptIn_, [&](const auto& entry) { return entry.first.first == table.first; });
    if (endedRefusal && !refusalLeft && refusalsHold_.contains(table.first)) {
      closeHeld_.insert(table.first);
      closeDue = true;
    }
  }
  // Programmings, bindings and removals are told by readings of one clock; a request that did none of them is told by
  // its own time.
  const Selto::Time carriedOut = operation.timeProgrammed.value_or(operation.timeBound.value_or(request.time));
  if (ofIntf && request.remove && !error.empty()) {
    unremoved_[table][request.intfId] = carriedOut;
    // A refused delete keeps the table too, bound on the port, though the policy's data lets it go.
    if (operation.deletedTable) {
      undeleted_[table][request.intfId] = carriedOut;
    }
  }
  // Taken off, refused or not, the port is no longer bound to the table by the configuration: a binding of it refused
  // before speaks for it no more, and its next binding speaks for itself. Taken off by the hardware, it meets the table
  // no more, and a review that such a refusal held is held by it no longer.
  if (ofIntf && request.remove) {
    const IntfId intf = configuredIntfOf(request);
    owedBindingEnds(table, intf, request.intfId, carriedOut);
    const auto sm = sm_.policyMapSm(table.first);
    if (error.empty() && sm && sm_.policyConfigIntf(intf, attachTypePrimary) == sm->name()) {
      refusedBindingEnds(table, intf, request.intfId, carriedOut);
    }
  }
  programmingEnded(operation, error);
  // The reviews that the ended refusal held close now; while a programming of the policy awaits the hardware's answer,
  // the held close waits for the success of the last of them.
  if (closeDue && closeHeld_.contains(table.first) && !programmingAwaitsOf(table.first)) {
    closeReviewsOf(table.first, &operation);
  }
  if (ofIntf && !request.remove) {
    // An addition carried out before the refused removal, whose end comes after it, bound nothing anew.
    const auto forgetPort = [&](std::map<Table, std::map<Ovnet::IntfId, Selto::Time>>& records) {
      const auto found = records.find(table);
      if (found == records.end()) return;
      const auto port = found->second.find(request.intfId);
      if (port != found->second.end() && port->second < carriedOut) found->second.erase(port);
      if (found->second.empty()) records.erase(found);
    };
    forgetPort(unremoved_);
    forgetPort(undeleted_);
  } else if (const auto kept = undeleted_.find(table); kept != undeleted_.end() && operation.programsThePolicy()) {
    // Made again, or deleted, for another request, the table is no longer the one that the port met: not by a
    // programming carried out before the refused delete, whose end comes after it.
    std::erase_if(kept->second, [&](const auto& entry) { return entry.second < carriedOut; });
    if (kept->second.empty()) undeleted_.erase(kept);
  }
}

void FallbackReviews::programmingEnded(const Operation& operation, const Selto::String& error) {
  const PolicyUpdateRequest& request = operation.request;
  // A refusal of the programming that served a binding made again reads that binding as one that the interface had,
  // so the record goes only after it.
  const auto sm = operation.programsThePolicy() ? sm_.policyMapSm(request.policyData->key()) : nullptr;
  // A programming of a policy that has been made again since speaks for none of the successor's tables (see
  // `answered`).
  if (!sm || sm->policyCommonData() != request.policyData) return bindingEnded(operation, error);
  if (!error.empty()) {
    // A refused programming leaves its table without the rules that the policy's interfaces met, whatever request it
    // was made for: their fallbacks stand in, as for a refused rewrite.
    if (operation.updateRequestProcessed) {
      callInOvertaken({request.policyData->key(), request.option}, operation);
      callInForRefused(operation, false);
    }
    return bindingEnded(operation, error);
  }
  bindingEnded(operation, error);
  bindAgainWhereItsFailureKeptIt(*sm);
  const Table table{request.policyData->key(), request.option};
  // Whether or not it left its option a table, the success is the table's latest outcome: a refusal of an earlier
  // programming of it, read after it, took nothing from the interfaces.
  if (operation.timeProgrammed) {
    Selto::Time& latest = succeeded_[table];
    latest = std::max(latest, *operation.timeProgrammed);
    if (const auto took = tookTable_.find(table); took != tookTable_.end() && took->second.at < latest) {
      tookTable_.erase(took);
    }
  }
  // The table's own refusals before it no longer keep fallbacks in: the interfaces meet the table that it made, or
  // none where the policy has no rules for it. Where they were the last that held a success of another table back,
  // that success closes the reviews now, or once no programming of the policy awaits the hardware's answer any more:
  // the success of the last awaited one closes them then, whether or not it left its option a table.
  const auto kept = keptIn_.find(table);
  const bool overtookRefusal =
      operation.timeProgrammed && kept != keptIn_.end() && kept->second < *operation.timeProgrammed;
  if (overtookRefusal) keptIn_.erase(kept);
  // Nor do the refused bindings of the table made before it: it bound their interfaces there with the policy's others,
  // or left the option no table for them to meet.
  if (operation.timeProgrammed) refusedBindingsOvertaken(table, *operation.timeProgrammed);
  const bool heldCloseDue = closeHeld_.contains(table.first) && !refusalStands(table, operation.timeProgrammed) &&
                            !programmingAwaitsOf(table.first);
  // A success that leaves its option no table closes no review on its own: an interface's request closes none, unless
  // it overtook the last refusal that held the policy's reviews since a rewrite last began, and no refused delete has
  // left the hardware holding the option's table: every table of the primary that an interface meets works then, as
  // where a delete ends that refusal. The policy's own, where the option had no table before either, closes as a change
  // that programs nothing.
  if (!request.policyData->createdHas(request.option)) {
    if (heldCloseDue) return closeReviewsOf(table.first, &operation);
    if (request.reasonType == PolicyUpdateReason::intf) {
      if (overtookRefusal && refusalsHold_.contains(table.first) && !refusalStands(table, operation.timeProgrammed) &&
          !keptByTheHardware_.contains(table)) {
        closeHeld_.insert(table.first);
        if (!programmingAwaitsOf(table.first)) closeReviewsOf(table.first, &operation);
      }
      return;
    }
    if (!operation.replacedTable) return changeProgrammedNothing(request.policyData->key());
  }
  if (laterProgrammingAwaits(table, operation.timeProgrammed.value_or(0)) &&
      !refusalStands(table, operation.timeProgrammed)) {
    awaited_[table].closeDeferred = true;
    return;
  }
  closeUnlessRefusalStands(operation, table);
}

void FallbackReviews::bindingEnded(const Operation& operation, const Selto::String& error) {
  const PolicyUpdateRequest& request = operation.request;
  if (request.reasonType != PolicyUpdateReason::intf || request.remove) return;
  const Table table{request.policyData->key(), request.option};
  const IntfId intf = configuredIntfOf(request);
  if (const auto found = remade_.find(table); found != remade_.end() && found->second.erase(intf)) {
    if (found->second.empty()) remade_.erase(found);
  }
  // A binding that a programming of the policy served is that programming's to speak for; one that was never made, as
  // where the hardware lacks the interface, speaks for nothing.
  if (operation.timeProgrammed || !operation.timeBound) return;
  const auto sm = sm_.policyMapSm(table.first);
  if (!sm || sm->policyCommonData() != request.policyData) return;
  // A refused binding speaks only while no programming of the table carried out after it has succeeded: that one
  // bound the interface with the policy's others.
  if (!error.empty() && succeededSince(table, operation.timeBound)) return;
  // Whether the interface meets the table is the binding's to say, whichever role the policy has there: a binding
  // refused while the policy stood in as the interface's fallback is still its binding once the configuration makes
  // the policy its primary. A fallback that comes to exist for the interface meanwhile is owed there
  // (`callInWhereOwed`).
  if (error.empty()) {
    owedBindingEnds(table, intf, request.intfId, *operation.timeBound);
  } else {
    RefusedBinding& owed = owedByRefusedBindings_[intf][table];
    owed.ports.insert(request.intfId);
    owed.at = std::max(owed.at, *operation.timeBound);
  }
  if (sm_.policyConfigIntf(intf, attachTypePrimary) != sm->name()) return;
  if (error.empty()) return refusedBindingEnds(table, intf, request.intfId, *operation.timeBound);
  // Refused, by the hardware or for the failure of the table's last programming, the binding leaves the interface
  // meeting none of the primary's tables, whether it was bound anew, made again or moved from another primary.
  const auto fallbackSm = sm_.policyMapSmNamed(sm_.policyConfigIntf(intf, attachTypeFallback));
  if (!fallbackSm || fallbackSm == sm) return;
  const auto hold = [&](bool opened) {
    RefusedBindings& held = refusedBindings_[intf];
    held.openedReview = held.openedReview || opened;
    RefusedBinding& refused = held.tables[table];
    refused.ports.insert(request.intfId);
    refused.at = std::max(refused.at, *operation.timeBound);
  };
  if (underReview(intf) && fallbackSm->policyActive()->activeIntfHas(intf)) {
    // The fallback stands in already, and stays for this refusal: no programming of the table carried out before it
    // speaks for this interface. Where its installation for this option was dropped for a programming of the table
    // carried out before the binding, it is bound again, since that programming put nothing in front here.
    hold(false);
    const auto overtaken = overtaken_.find(table);
    if (overtaken == overtaken_.end()) return;
    const auto by = overtaken->second.find(intf);
    if (by == overtaken->second.end() || by->second > *operation.timeBound) return;
    overtaken->second.erase(by);
    if (overtaken->second.empty()) overtaken_.erase(overtaken);
    VEK_TRACE(2, "{}Activate fallback policy on : {}", *sm, intf);
    return callIn(intf);
  }
  if (!mayBind(intf, operation, true)) return;
  VEK_TRACE(2, "{}Activate fallback policy on : {}", *sm, intf);
  callIn(intf);
  hold(true);
}

void FallbackReviews::owedBindingEnds(const Table& table, IntfId intf, IntfId port, Selto::Time at) {
  const auto owed = owedByRefusedBindings_.find(intf);
  if (owed == owedByRefusedBindings_.end()) return;
  if (const auto refused = owed->second.find(table); refused != owed->second.end() && refused->second.at <= at) {
    refused->second.ports.erase(port);
    if (refused->second.ports.empty()) owed->second.erase(refused);
  }
  if (owed->second.empty()) owedByRefusedBindings_.erase(owed);
}

void FallbackReviews::refusedBindingEnds(const Table& table, IntfId intf, IntfId port, Selto::Time at) {
  const auto held = refusedBindings_.find(intf);
  if (held == refusedBindings_.end()) return;
  const auto refused = held->second.tables.find(table);
  if (refused == held->second.tables.end() || refused->second.at > at) return;
  refused->second.ports.erase(port);
  if (!refused->second.ports.empty()) return;
  held->second.tables.erase(refused);
  closeWhereRefusedBindingsEnded(intf, table, at);
}

void FallbackReviews::refusedBindingsOvertaken(const Table& table, Selto::Time at) {
  std::vector<IntfId> ended;
  for (auto& [intf, held] : refusedBindings_) {
    const auto refused = held.tables.find(table);
    if (refused == held.tables.end() || refused->second.at >= at) continue;
    held.tables.erase(refused);
    ended.push_back(intf);
  }
  // A review that the records opened closes as any other, with a success of the policy's programming that speaks for
  // it; one whose close they held back is owed that close now.
  for (const IntfId intf : ended) {
    if (refusedBindings_.at(intf).closeHeld) closeWhereRefusedBindingsEnded(intf, table, at);
  }
}

void FallbackReviews::closeWhereRefusedBindingsEnded(IntfId intf, const Table& table, Selto::Time at) {
  const auto held = refusedBindings_.find(intf);
  if (held == refusedBindings_.end()) return;
  // Every port that the refused bindings left meets the primary's tables again, or has left them. The review closes
  // where they opened it, or held back a close of it, unless a refusal of a programming of the policy stands beside
  // it: one of another table, or of this one since the binding was carried out, or, for a held close, any read since
  // that close.
  const RefusedBindings& records = held->second;
  if (!records.tables.empty() || !(records.openedReview || records.closeHeld) || refusalStands(table, at)) return;
  if (records.closeHeld &&
      std::ranges::any_of(keptIn_, [&](const auto& kept) { return kept.first.first == table.first; })) {
    return;
  }
  VEK_TRACE(2, "Deactivate fallback policy on : {}", intf);
  close(intf);
}

void FallbackReviews::callInForRefused(const Operation& operation, bool late) {
  const PolicyUpdateRequest& request = operation.request;
  const auto sm = sm_.policyMapSm(request.policyData->key());
  if (!sm || succeededSince({sm->key(), request.option}, operation.timeProgrammed)) return;
  const bool leftATable = request.policyData->createdHas(request.option);
  // Whether or not a fallback is there to call in: one that comes to exist while this refusal is the table's last
  // outcome stands in for it (`callInWhereOwed`).
  if (operation.timeProgrammed && (operation.replacedTable || (late && leftATable))) {
    TookTable& took = tookTable_[{sm->key(), request.option}];
    took.at = std::max(took.at, *operation.timeProgrammed);
    for (const auto& [intf, matchTypes] : sm->policyActive()->activeIntf()) {
      if (matchTypes.has(request.option)) took.met.insert(intf);
    }
  }
  // A standing fallback is bound again where a commit of the policy may have put a table in front of it: where the
  // refused programming left its option a table, its own commit, where the refusal came with the answer, an unsettled
  // one of the same table, or one whose held success the limit kept from binding that fallback again; and an
  // unsettled one of another table, whatever the refused one left.
  const IntfId own = configuredIntfOf(request);
  const bool addition = request.reasonType == PolicyUpdateReason::intf && !request.remove;
  const bool inFront = ((late || commitUnsettled(sm->key(), request.option)) && leftATable) ||
                       commitUnsettledBeside(sm->key(), request.option);
  const auto refusedRemovals = unremoved_.find({sm->key(), request.option});
  const bool removalRefused = refusedRemovals != unremoved_.end() && refusedRemovals->second.contains(request.intfId);
  const bool unremoved =
      removalRefused || removalAwaits({sm->key(), request.option}, request.intfId, operation.timeProgrammed);
  const auto keptByDelete = undeleted_.find({sm->key(), request.option});
  const bool undeleted = keptByDelete != undeleted_.end() && keptByDelete->second.contains(request.intfId);
  // A binding taken off to be made again, in the interface's new VRF or where it was, is one that the interface had,
  // though its removal deleted the table that it was the last of, and the addition makes the option's first.
  const auto remadeBindings = remade_.find({sm->key(), request.option});
  const bool remade = addition && remadeBindings != remade_.end() && remadeBindings->second.contains(own);
  // An update in place that changes no rule, refused before its run commits, leaves the table with the rules that it
  // had, bound where it was: it took the table of no interface that the table still carries, and calls in no fallback
  // that does not stand in there. The interface whose addition makes again a binding taken off is not among them,
  // unless the hardware refused its removal: the table it met is no longer bound to it, and the refusal took it.
  const bool keptItsTable = operation.keptRules && leftATable && !late;
  const auto keptItsTableFor = [&](IntfId intf) { return keptItsTable && !(intf == own && remade && !removalRefused); };
  // Looked up for each interface: calling a fallback in forgets what stood in front of it.
  const auto leftInFrontOf = [&](IntfId intf) {
    const auto committed = leftInFront_.find({sm->key(), request.option});
    return leftATable && committed != leftInFront_.end() && committed->second.contains(intf);
  };
  for (const auto& [intf, matchTypes] : sm->policyActive()->activeIntf()) {
    if (sm_.policyConfigIntf(intf, attachTypePrimary) != sm->name()) continue;
    const Selto::String fallback = sm_.policyConfigIntf(intf, attachTypeFallback);
    const auto fallbackSm = sm_.policyMapSmNamed(fallback);
    if (!fallbackSm || fallback == sm->name()) continue;
    // A refusal keeps the fallback in only where it took the table that the interface met: where the programming
    // replaced the option's table; where it came with the hardware's answer and left its option a table, which its
    // commit may have bound in front, though it was the option's first, on every interface that the commit names, the
    // one whose addition it was made for among them; or, on that interface, where it made again the table whose
    // refused delete left the port bound there.
    const bool commitMayHaveBound = late && leftATable;
    const bool keeps =
        operation.replacedTable || commitMayHaveBound || (addition && intf == own && (undeleted || remade));
    if (underReview(intf) && fallbackSm->policyActive()->activeIntfHas(intf)) {
      // The fallback stands in already, and stays for this refusal: no earlier success may take it away.
      if (keeps) keptInBy({sm->key(), request.option}, operation.timeProgrammed, operation.updatedInPlace);
      if (!(inFront || leftInFrontOf(intf))) continue;
      if (!mayBind(intf, operation, true)) {
        keptBehindBy(intf, sm->key());
        continue;
      }
    } else if (!keeps ||
               (addition && intf == own && !operation.intfRecorded && !unremoved && !remade && !commitMayHaveBound) ||
               keptItsTableFor(intf) || !mayBind(intf, operation, true)) {
      // A fallback that does not stand in, as where the review began before it was made, comes in only where the
      // refusal took the table that the interface met (`callInForRefused` states when it did), as far as `mayBind`
      // lets it.
      continue;
    }
    VEK_TRACE(2, "{}Activate fallback policy on : {}", *sm, intf);
    callIn(intf);
    if (keeps) keptInBy({sm->key(), request.option}, operation.timeProgrammed, operation.updatedInPlace);
  }
}

void FallbackReviews::callInOvertaken(const Table& table, const Operation& refused) {
  const auto found = overtaken_.find(table);
  if (found == overtaken_.end()) return;
  // They were never bound, and the table that overtook them is no longer the one that the programming made, whichever
  // programming of it was refused: unless the refused one was made before the one that overtook them, and that one or
  // a later one has succeeded since. The hardware holds the table that the success made, and they wait for a refusal
  // of it or of a later one.
  const auto succeeded = succeeded_.find(table);
  std::vector<IntfId> refusedFor;
  std::erase_if(found->second, [&](const auto& entry) {
    const auto& [intf, overtakenBy] = entry;
    if (refused.timeProgrammed && *refused.timeProgrammed < overtakenBy && succeeded != succeeded_.end() &&
        succeeded->second >= overtakenBy) {
      return false;
    }
    refusedFor.push_back(intf);
    return true;
  });
  if (found->second.empty()) overtaken_.erase(found);
  for (const IntfId intf : refusedFor) {
    if (!underReview(intf)) continue;
    if (mayCallInOvertaken(intf, refused)) {
      VEK_TRACE(2, "{}Activate fallback policy on : {}", table.first, intf);
      callIn(intf);
    }
    // Called in or not, the refusal stands: no earlier success of the policy closes the review.
    keptInBy(table, refused.timeProgrammed, refused.updatedInPlace);
  }
}

bool FallbackReviews::mayCallInOvertaken(IntfId intf, const Operation& refused) {
  // The limit: the refusal of a programming made to bind its policy as another interface's fallback calls in the
  // overtaken fallback that the policy stands in for there only once for each review where that fallback's own last
  // programming has failed, since binding it programs it, and its refusal overtakes and calls in the first policy in
  // turn.
  if (!madeToBindAsFallback(refused)) return true;
  const Selto::String fallback = sm_.policyConfigIntf(intf, attachTypeFallback);
  const auto fallbackSm = sm_.policyMapSmNamed(fallback);
  if (!fallbackSm || fallback != sm_.policyConfigIntf(configuredIntfOf(refused.request), attachTypePrimary) ||
      !lastProgrammingFailed(fallbackSm->key())) {
    return true;
  }
  return calledInByOvertaking_.insert(intf).second;
}

void FallbackReviews::keptInBy(const Table& table, std::optional<Selto::Time> refusedAt, bool updatedInPlace) {
  if (!refusedAt) return;
  refusalsHold_.insert(table.first);
  Selto::Time& kept = keptIn_[table];
  if (*refusedAt < kept) return;
  kept = *refusedAt;
  if (updatedInPlace) {
    refusedInPlace_.insert(table);
  } else {
    refusedInPlace_.erase(table);
  }
}

void FallbackReviews::bindAgainOver(const Operation& operation) {
  const PolicyUpdateRequest& request = operation.request;
  const auto sm = sm_.policyMapSm(request.policyData->key());
  if (!sm || !request.policyData->createdHas(request.option)) return;
  for (const auto& [intf, matchTypes] : sm->policyActive()->activeIntf()) {
    if (sm_.policyConfigIntf(intf, attachTypePrimary) != sm->name() || !underReview(intf)) continue;
    const auto fallbackSm = sm_.policyMapSmNamed(sm_.policyConfigIntf(intf, attachTypeFallback));
    if (!fallbackSm || fallbackSm == sm || !fallbackSm->policyActive()->activeIntfHas(intf)) continue;
    if (!mayBindAgainOver(intf, operation)) {
      // Its commit put the table in front of the fallback there, and it stays in front until the fallback is bound
      // again: a later refusal of the table that leaves it there leaves a failed table in front.
      leftInFront_[{sm->key(), request.option}].insert(intf);
      keptBehindBy(intf, sm->key());
      // Round a ring, only for the fallback's own failed last programming: once that is mended, binding it again leads
      // back round the ring no more (`bindAgainWhereItsFailureKeptIt`).
      if (mayBind(intf, operation, false)) keptForItsFailure_.insert(intf);
      continue;
    }
    if (countedAgainstReview(intf, operation)) boundByHeldFallbackBindings_.insert(intf);
    if (madeToBindAsFallback(operation)) boundAgainOverHeld_.insert(intf);
    VEK_TRACE(2, "{}Activate fallback policy on : {}", *sm, intf);
    callIn(intf);
  }
}

bool FallbackReviews::mayBindAgainOver(IntfId intf, const Operation& operation) {
  return mayBind(intf, operation, false) &&
         !(countedAgainstReview(intf, operation) && boundByHeldFallbackBindings_.contains(intf));
}

bool FallbackReviews::countedAgainstReview(IntfId intf, const Operation& operation) const {
  // The limit round a ring: a binding as a fallback made again by the held success of another is counted, where the
  // fallback to bind again has a failed last programming, since its own success is held back in turn, and where the
  // fallbacks of the interfaces that it is bound to as their primary lead back to this policy: the outcome of its
  // binding reaches only those interfaces, so only then can it end in a binding of this policy as a fallback again.
  // Where bindings are separate calls, a programming that made the table itself, not one covered by an earlier one, is
  // not counted: its commit put the table in front of the fallbacks anew, and binding one again is a call of its own,
  // which commits no table of the fallback's that is already made, so the two cannot keep binding each other so.
  if (!madeToBindAsFallback(operation) || !boundAgainOverHeld_.contains(configuredIntfOf(operation.request))) {
    return false;
  }
  if (operation.updateRequestProcessed && !helper()->reprogramPolicyOnIntfChange()) return false;
  const auto fallbackSm = sm_.policyMapSmNamed(sm_.policyConfigIntf(intf, attachTypeFallback));
  return fallbackSm && lastProgrammingFailed(fallbackSm->key()) &&
         fallbackLeadsBackTo(fallbackSm->name(), operation.request.policyData->name());
}

bool FallbackReviews::madeToBindAsFallback(const Operation& operation) const {
  const PolicyUpdateRequest& request = operation.request;
  if (request.reasonType != PolicyUpdateReason::intf || request.remove) return false;
  const IntfId own = configuredIntfOf(request);
  const Selto::String name = request.policyData->name();
  return sm_.policyConfigIntf(own, attachTypeFallback) == name && sm_.policyConfigIntf(own, attachTypePrimary) != name;
}

bool FallbackReviews::mayBind(IntfId intf, const Operation& operation, bool refused) {
  const auto fallbackSm = sm_.policyMapSmNamed(sm_.policyConfigIntf(intf, attachTypeFallback));
  if (!fallbackSm) return false;
  // A fallback that does not stand in is kept out for its own failed last programming only where the fallbacks lead
  // from it back to this policy: its binding would program it again, and its refusal, or its taking off
  // where a review closes, call in the fallbacks of its own interfaces, which would bind this policy in turn.
  if (!underReview(intf) || !fallbackSm->policyActive()->activeIntfHas(intf)) {
    return !lastProgrammingFailed(fallbackSm->key()) ||
           !fallbackLeadsBackTo(fallbackSm->name(), operation.request.policyData->name());
  }
  // One that stands in is bound again, by a programming made to bind a policy as another interface's fallback only as
  // far as the class comment's limit says: its success binds again every fallback but, where interface changes
  // reprogram the policy, the primary that it stands in for there; its refusal, once for each review and each change of
  // the configuration where the fallback's bindings as a fallback lead back to the refused policy, and else always.
  // Round a ring, `mayBindAgainOver` counts.
  if (!madeToBindAsFallback(operation)) return true;
  const Selto::String primary = sm_.policyConfigIntf(configuredIntfOf(operation.request), attachTypePrimary);
  if (!refused) return fallbackSm->name() != primary || !helper()->reprogramPolicyOnIntfChange();
  // Where no binding as a fallback leads from it back to the refused policy, its own refusal cannot bind that policy
  // again, and nothing is counted: the refused commit may have put its table in front of the fallback again.
  if (!fallbackLeadsBackTo(fallbackSm->name(), operation.request.policyData->name())) {
    return true;
  }
  return boundByFallbackBindings_.insert(intf).second;
}

bool FallbackReviews::fallbackLeadsBackTo(const Selto::String& from, const Selto::String& to) const {
  std::set<Selto::String> reached{from};
  std::vector<Selto::String> next{from};
  // Only the interfaces bound to a policy as their primary: a programming's outcome reaches no other, so an interface
  // that is configured with it but not bound, as one that the hardware lacks, leads nowhere.
  while (!next.empty()) {
    const auto sm = sm_.policyMapSmNamed(next.back());
    next.pop_back();
    if (!sm) continue;
    for (const auto& [intf, matchTypes] : sm->policyActive()->activeIntf()) {
      if (sm_.policyConfigIntf(intf, attachTypePrimary) != sm->name()) continue;
      const Selto::String fallback = sm_.policyConfigIntf(intf, attachTypeFallback);
      if (fallback == to) return true;
      if (!fallback.empty() && reached.insert(fallback).second) next.push_back(fallback);
    }
  }
  return false;
}

bool FallbackReviews::ofCurrentPolicy(const std::pair<const Table, AwaitedTable>& entry) const {
  const auto sm = sm_.policyMapSm(entry.first.first);
  return sm && sm->policyCommonData() == entry.second.policyData;
}

bool FallbackReviews::programmingAwaits(const PolicyMapSmKey& policy, ClassMapMatchOption option) const {
  const auto found = awaited_.find({policy, option});
  return found != awaited_.end() && !found->second.programmings.empty() && ofCurrentPolicy(*found);
}

bool FallbackReviews::programmingAwaitsBeside(const PolicyMapSmKey& policy, ClassMapMatchOption option) const {
  return std::ranges::any_of(awaited_, [&](const auto& entry) {
    return entry.first.first == policy && entry.first.second != option && !entry.second.programmings.empty() &&
           ofCurrentPolicy(entry);
  });
}

bool FallbackReviews::commitUnsettled(const PolicyMapSmKey& policy, ClassMapMatchOption option) const {
  return programmingAwaits(policy, option) || takenUnended_.contains({policy, option});
}

bool FallbackReviews::commitUnsettledBeside(const PolicyMapSmKey& policy, ClassMapMatchOption option) const {
  return programmingAwaitsBeside(policy, option) || std::ranges::any_of(takenUnended_, [&](const auto& entry) {
           return entry.first.first == policy && entry.first.second != option;
         });
}

bool FallbackReviews::succeededSince(const Table& table, std::optional<Selto::Time> time) const {
  const auto found = succeeded_.find(table);
  return time && found != succeeded_.end() && found->second > *time;
}

bool FallbackReviews::removalAwaits(const Table& table, IntfId intf, std::optional<Selto::Time> time) const {
  const auto found = removalsAwaited_.find(table);
  if (!time || found == removalsAwaited_.end()) return false;
  return std::any_of(found->second.begin(), found->second.lower_bound(*time),
                     [&](const auto& entry) { return entry.second == intf; });
}

bool FallbackReviews::laterProgrammingAwaits(const Table& table, Selto::Time time) const {
  const auto found = awaited_.find(table);
  return found != awaited_.end() && ofCurrentPolicy(*found) &&
         found->second.programmings.upper_bound(time) != found->second.programmings.end();
}

void FallbackReviews::closeReviewsOf(const PolicyMapSmKey& policy, const Operation* success) {
  std::erase_if(keptIn_, [&](const auto& entry) { return entry.first.first == policy; });
  closeHeld_.erase(policy);
  refusalsHold_.erase(policy);
  std::erase_if(overtaken_, [&](const auto& entry) { return entry.first.first == policy; });
  const auto sm = sm_.policyMapSm(policy);
  if (!sm) return;
  for (const auto& [intf, matchTypes] : sm->policyActive()->activeIntf()) {
    if (sm_.policyConfigIntf(intf, attachTypePrimary) != sm->name()) continue;
    if (heldByRefusedBindings(intf, policy, success)) {
      // The close is owed once the last of those bindings succeeds.
      refusedBindings_[intf].closeHeld = true;
      continue;
    }
    VEK_TRACE(2, "Deactivate fallback policy on : {}", intf);
    close(intf);
  }
}

}  // namespace PolicyMap

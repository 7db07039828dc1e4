/*
 * Changes a programmed policy into a new one by moving the rules that can stay and adding the
 * rest. The new rules are cut into stretches of one class each, and each stretch becomes a move or
 * add step in the policy's common data, some of them held back to get the order right. A run may
 * yield between stretches and is resumed by calling programPolicy again, with the queues and the
 * position kept in the object. When the queue is exhausted, the held steps are released, the
 * ranges are recorded for the next change, and the policy is committed.
 */
#include "varediz/programming/InPlaceProgrammer.h"

#include "platform/schema/PolicyAction.h"
#include "varediz/programming/PolicyMapAclHelper.h"
#include "varediz/types/PolicyMapGlobalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"
#include "varediz/types/RuleToCounterReqId.h"
#include "varediz/types/Trace.h"

VEK_TRACE_FACILITY("PolicyProgrammer");

// The argument must be a string literal, as it is joined to the text that follows, and the macro
// works only inside members, whose policyMapSm_ and position it reads.
#define TRACE_RUN(state) \
  POLICY_TRACE_AND_RECORD(0, state " async add-rule for {} classPos={}", policyMapSm_.policyKey(), ruleQueuePosition())

namespace PolicyMap {
namespace {

constexpr int noLimit = -1;

/// Actions that are absent count as changed.
bool sameActions(const Selto::Ptr<const ClassAction>& a, const Selto::Ptr<const ClassAction>& b) {
  return a && b && (a == b || a->equalTo(*b));
}

}  // namespace

InPlaceProgrammer::InPlaceProgrammer(Selto::Ptr<PolicyMapGlobalData> globalCommonData,
                                     Selto::Ptr<PolicyMapSmCommonData> policyCommonData,
                                     Selto::Ptr<RulePriorityData> oldRules, Selto::Ptr<RulePriorityData> newRules,
                                     ClassMapMatchOption option, const ProgrammedPolicy& policyMapSm)
    : PolicyProgrammer(std::move(globalCommonData)),
      policyCommonData_(std::move(policyCommonData)),
      oldRules_(std::move(oldRules)),
      newRules_(std::move(newRules)),
      option_(option),
      policyMapSm_(policyMapSm) {}

InPlaceProgrammer::~InPlaceProgrammer() = default;

Selto::Ptr<InPlaceProgrammer> inPlaceProgrammerFactory(const Selto::Ptr<PolicyMapGlobalData>& globalCommonData,
                                                       const Selto::Ptr<PolicyMapSmCommonData>& policyCommonData,
                                                       const Selto::Ptr<RulePriorityData>& oldRules,
                                                       const Selto::Ptr<RulePriorityData>& newRules,
                                                       ClassMapMatchOption option,
                                                       const ProgrammedPolicy& policyMapSm) {
  return Selto::make<InPlaceProgrammer>(globalCommonData, policyCommonData, oldRules, newRules, option, policyMapSm);
}

ProgrammingResult InPlaceProgrammer::programPolicy() {
  VEK_TRACE(9, "Entering in-place program-policy ruleQueuePosition={}", ruleQueuePosition());
  TRACE_RUN("CONTINUE");
  // A resumed run must not do this again, or it would drop the steps already queued.
  if (!ruleQueueInitialized()) initialize();

  PolicyMapGlobalData& global = *globalCommonData();
  const bool asyncAddRuleEnabled = global.aclHelper()->asyncAddRule();
  const int64_t limit = global.maxRulesBeforeYielding();
  const Selto::Time start = Vek::System::currentTime();
  // After a failure, the hardware no longer holds what the old rules say.
  const bool mayMove = policyCommonData()->programmingError(option()).empty();

  // An exhausted queue goes on to finish even when a yield is being forced.
  if (!exhausted() && global.asyncAddRuleForceYield()) return yield(asyncAddRuleEnabled);
  for (int64_t count = 0; !exhausted(); ++count) {
    // The clock is not consulted before the first stretch, so a run that gets this far handles at
    // least one, however short its time.
    if (count > 0 && shouldYield(Vek::System::currentTime() - start)) return yield(asyncAddRuleEnabled);
    // The limit counts stretches within this call. With a limit of 2 and five stretches, the calls
    // handle 2, 2 and 1, provided the force flag is lowered in between; while it is set, a call
    // yields at once.
    if (limit != noLimit && count >= limit) {
      global.asyncAddRuleForceYieldIs(true);
      return yield(asyncAddRuleEnabled);
    }
    // The position moves on before the stretch is programmed, so a resumed run starts with the
    // next one.
    const Stretch& stretch = ruleQueue_[ruleQueuePositionInc() - 1];
    if (const Selto::String error = programStretch(stretch, mayMove); !error.empty()) return fail(error);
  }
  return finish();
}

// The class queue comes first because the rule queue is copied from it, and the flag is set last,
// once everything is in place.
void InPlaceProgrammer::initialize() {
  createClassQueue();
  policyCommonData()->stepDelAll();
  createRuleQueue();
  checkAndDelRuleToCounterReqIdColl();
  ruleQueueInitializedIs(true);
}

// Joins neighbouring rules of the same class, with both ends of the range included. Classes A, A,
// B, A at priorities 1 to 4 give A 1-2, B 3-3 and A 4-4, so one class can own several stretches.
void InPlaceProgrammer::createClassQueue() {
  for (const auto& [priority, ruleSet] : newRules()->rule().entries()) {
    if (classQueue_.empty() || classQueue_.back().key.value != ruleSet->className()) {
      classQueue_.push_back({{ruleSet->className()}, {priority, priority}});
    }
    classQueue_.back().range.end = priority;
  }
}

void InPlaceProgrammer::createRuleQueue() { ruleQueue_ = classQueue_; }

void InPlaceProgrammer::checkAndDelRuleToCounterReqIdColl() {
  VEK_TRACE(8, " {} {}", __func__, option());
  const auto identifiers = policyCommonData()->ruleToCounterReqId(option());
  if (!identifiers) return;

  // The level is tested outside the loop to save walking all identifiers when nothing would be
  // traced.
  if (VekDefaultFacility::handle().enabled(9)) {
    for (const auto& [key, id] : identifiers->ruleKeyToCounterReqId().entries()) {
      VEK_TRACE(9, "rule to uniqueId mapping for {}", key);
    }
  }
  identifiers->ruleKeyToCounterReqIdDelIf([&](const RuleKey& key) {
    if (newRuleColl_.contains(key)) return false;
    VEK_TRACE(9, "cleaned rule to uniqueId mapping for {}", key);
    return true;
  });
}

Selto::String InPlaceProgrammer::programStretch(const Stretch& stretch, bool mayMove) {
  const auto head = newRules()->rule(stretch.range.start);
  assignCounterReqId(*head);

  const RulePriorityRange oldRange = oldRules()->inPlacePriorityRange(stretch.key);
  // Moving needs an old range of the same length and unchanged actions. Old 10-14 can move to
  // 20-24, but a new stretch 20-25 is added afresh. A default range means that the old rules have
  // none for this key.
  const bool movable = mayMove && oldRange != RulePriorityRange() && oldRange.length() == stretch.range.length() &&
                       sameActions(policyMapSm_.classActionOf(head->className()), oldRules()->classAction(stretch.key));
  return movable ? move(stretch, oldRange) : add(stretch);
}

void InPlaceProgrammer::assignCounterReqId(const RuleSet& ruleSet) {
  const RuleKey key = counterKeyOf(ruleSet);
  const auto identifiers = policyCommonData()->ruleToCounterReqIdIs(option());
  // A rule that already has an identifier keeps it, and only a new one gets a fresh number.
  if (identifiers->ruleKeyToCounterReqIdHas(key)) {
    VEK_TRACE(9, "reused rule to uniqueId mapping for {}", key);
    return;
  }
  identifiers->ruleKeyToCounterReqIdIs(key, Kesh::generateUniqueId());
  VEK_TRACE(9, "created rule to uniqueId mapping for {}", key);
}

Selto::String InPlaceProgrammer::move(const Stretch& stretch, RulePriorityRange oldRange) {
  // The old range can be used once. If class A now has two stretches, the first may move the old
  // rules, and the second finds no range and is added.
  oldRules()->inPlacePriorityRangeDel(stretch.key);
  const auto [error, shift] =
      globalCommonData()->aclHelper()->tryMoveRules(stretch.range, oldRange, policyCommonData(), option());
  if (!error.empty()) return error;
  VEK_ASSERT_AS(shift != HwPriorityShift::shiftUnknown, "shift != shiftUnknown_");

  // A step that does not move down goes at once, but after those that were held back: they may stand in its way.
  const ProgramStep step{StepOperation::move, stretch.range, oldRange, shift};
  // Moves to a lower hardware priority wait, as additions do, until a move of another kind or the
  // end of the run releases them.
  if (shift == HwPriorityShift::shiftLowerHwPriority) {
    pendingSteps_.push_back(step);
  } else {
    releasePendingSteps();
    policyCommonData()->stepEnq(step);
  }
  return {};
}

Selto::String InPlaceProgrammer::add(const Stretch& stretch) {
  Selto::String error = globalCommonData()->aclHelper()->tryAddRules(stretch.range, policyCommonData(), option());
  // Only an addition that the helper accepted becomes a step.
  if (error.empty()) pendingSteps_.push_back({.op = StepOperation::add, .priority = stretch.range});
  return error;
}

// Releases the held steps last in, first out, so that a stretch moving down follows those behind
// it. If M1, M2 and an addition A3 are held when M4 moves up, the queue receives A3, M2, M1, M4.
void InPlaceProgrammer::releasePendingSteps() {
  for (; !pendingSteps_.empty(); pendingSteps_.pop_back()) policyCommonData()->stepEnq(pendingSteps_.back());
}

ProgrammingResult InPlaceProgrammer::yield(bool asyncAddRuleEnabled) {
  VEK_TRACE(9, "In-place add-rules in-progress, class queue position = {}", ruleQueuePosition());
  TRACE_RUN("YIELD");
  // Yielding relies on a helper that can add rules asynchronously, so the time and stretch limits
  // must not take effect with any other.
  VEK_ASSERT_MSG(asyncAddRuleEnabled, "Add-rules yielded but async add-rule not on");
  globalCommonData()->aclHelper()->setAsyncAddRuleInProgress(true, policyCommonData(), option());
  return ProgrammingResult::resultInProgress();
}

ProgrammingResult InPlaceProgrammer::finish() {
  // Steps still held must be queued before the commit, or they would be missing from it.
  releasePendingSteps();
  if (VekDefaultFacility::handle().enabled(4)) {
    VEK_TRACE(4, "Steps queue: ");
    for (const ProgramStep& step : policyCommonData()->step().entries()) VEK_TRACE(4, "{}", step.toString());
  }
  // This empties both queues and happens before the commit, so the ranges are recorded even if the
  // commit fails.
  recordStretches();

  const auto helper = globalCommonData()->aclHelper();
  helper->setAsyncAddRuleInProgress(false, policyCommonData(), option());
  TRACE_RUN("COMMIT");
  if (const Selto::String error = helper->commitPolicy(policyCommonData(), option()); !error.empty()) {
    POLICY_TRACE_AND_RECORD(0, "COMMIT returned error={}", error);
    return fail(error);
  }
  VEK_TRACE(9, "In-place program-policy completed");
  TRACE_RUN("END");
  return ProgrammingResult::resultComplete();
}

// The stored error also keeps a later run from moving rules for as long as it stands, as
// programPolicy reads it to decide.
ProgrammingResult InPlaceProgrammer::fail(const Selto::String& error) {
  policyCommonData()->programmingErrorIs(option(), error);
  return ProgrammingResult::resultError(error);
}

void InPlaceProgrammer::recordStretches() {
  RulePriorityData& rules = *newRules();
  rules.classPriorityRangeDelAll();
  for (const auto& [key, range] : std::exchange(classQueue_, {})) rules.classPriorityRangeIs(key.value, range);

  rules.inPlacePriorityRangeReserve(rules.inPlacePriorityRange().size() + ruleQueue_.size());
  rules.classActionReserve(rules.classAction().size() + ruleQueue_.size());
  for (const auto& [key, range] : std::exchange(ruleQueue_, {})) {
    // For a class with several stretches the first one is kept. With A 1-2 and A 4-4, the range
    // 1-2 is recorded, and the later one must start behind it.
    if (const auto prev = rules.inPlacePriorityRangeGet(key)) {
      VEK_ASSERT_AS(range.start > prev->start, "range.start() > prev.start()",
                    "Prev range {} has lower priority than {}", *prev, range);
      continue;
    }
    rules.inPlacePriorityRangeIs(key, range);
    // The actions are stored as they are now, for programStretch to compare against when these
    // rules have become the old ones.
    rules.classActionIs(key, policyMapSm_.classActionOf(rules.rule(range.start)->className()));
  }
}

}  // namespace PolicyMap

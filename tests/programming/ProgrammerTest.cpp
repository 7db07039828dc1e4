/*
 * Runs policies against simulated hardware and checks how rules are programmed in the three
 * in-place modes: not at all, by class and by rule. A test usually programs a first version with
 * given(), then a second, and compares two records: the calls made to the hardware, in the order
 * they happened, and the queue of steps left in the policy's data, whose order can differ. The
 * Pausing tests call programPolicy() repeatedly on one programmer to follow work that is split
 * into slices. At the end, Slots replays the queues of random updates to show that their order
 * loses no rule.
 */
#include <gmock/gmock.h>

#include <random>

#include "sim/Hardware.h"
#include "tests/support/Diagnostics.h"
#include "tests/support/RecordedPolicy.h"
#include "varediz/types/RuleToCounterReqId.h"

namespace PolicyMap {
namespace {

using Sim::InPlace;
using Sim::Operation;
using testing::Contains;
using testing::ElementsAre;
using Testing::portClass;
using Classes = Testing::RecordedPolicy::Classes;

const auto complete = ProgrammingResult::resultComplete();
const auto inProgress = ProgrammingResult::resultInProgress();
// This is the function itself, so failed("stuck") builds the result that carries that text.
const auto failed = ProgrammingResult::resultError;

class Programming : public testing::Test {
 protected:
  explicit Programming(Sim::Mode mode = {}) : hardware(Selto::make<Sim::Hardware>(mode)) {}

  /// Programs a first version, and forgets its calls.
  void given(const Classes& classes) {
    // A failed assertion leaves only this function, not the test that called it. The calls are
    // cleared so that later expectations see the second version alone.
    ASSERT_EQ(policy.program(classes), complete);
    hardware->calls().clear();
  }

  /// The calls that a programmer makes itself.
  std::vector<std::string> takeCalls() {
    // Taking also removes the calls from the log, so after a pause the next take returns just
    // those of the new slice.
    return hardware->calls().take({Operation::tryAddRules, Operation::tryMoveRules,
                                   Operation::setAsyncAddRuleInProgress, Operation::commitPolicy});
  }

  std::vector<std::string> steps() const {
    std::vector<std::string> texts;
    for (const ProgramStep& step : policy.data->step().entries()) texts.emplace_back(step.toString());
    return texts;
  }

  /// By the port that the rule matches.
  std::map<int, Kesh::UniqueId> counterIds() const {
    std::map<int, Kesh::UniqueId> ids;
    for (const auto& [key, id] : policy.data->ruleToCounterReqId(Option::ipv4)->ruleKeyToCounterReqId().entries()) {
      // The port is what follows the last blank: from a text ending in " 12" the substring is "
      // 12", and stoi skips the blank. A text without a blank would make substr throw. Rules with
      // the same port share one entry, and the last one read wins.
      const std::string text(key.ruleString);
      ids[std::stoi(text.substr(text.rfind(' ')))] = id;
    }
    return ids;
  }

  // The map is sorted, so ports have to be listed in ascending order, whatever the order of the
  // rules. The match is exact: an extra port fails it, as does an id that was never set.
  static auto hasPorts(auto... ports) { return ElementsAre(testing::Pair(ports, testing::Ne(Kesh::UniqueId()))...); }

  const Vek::SteppedClock clock;
  // Has to be declared before the policy, whose initializer uses it.
  const Selto::Ptr<Sim::Hardware> hardware;
  Testing::RecordedPolicy policy{hardware};
};

using Default = Programming;

// Without in-place updates the programmer does not pause, even with asynchronous operations on and
// every rule slow. Classes go in as listed, "b" before "a", not by name.
TEST_F(Default, AddsEveryRuleInOrderAndCommitsHoweverLongItTakes) {
  hardware->asyncOperationsIs(true);
  hardware->slowDown(Operation::addRule, 1);
  EXPECT_EQ(policy.program({portClass("b", {1, 2}), portClass("a", {3})}), complete);
  EXPECT_THAT(hardware->calls().take(),
              ElementsAre("createPolicy web ipv4", "addRule web ipv4 b/RAW MATCH#10", "addRule web ipv4 b/RAW MATCH#20",
                          "addRule web ipv4 a/RAW MATCH#10", "commitPolicy web ipv4"));
  EXPECT_THAT(counterIds(), hasPorts(1, 2, 3));
}

TEST_F(Default, StopsAtARuleThatFails) {
  hardware->capacityIs(2);
  EXPECT_EQ(policy.program({portClass("a", {1, 2, 3, 4, 5})}), failed("table full"));
  EXPECT_EQ(policy.data->programmingError(Option::ipv4), "table full");
  EXPECT_EQ(hardware->calls().count(Operation::addRule), 3);
  EXPECT_EQ(hardware->calls().count(Operation::commitPolicy), 0);
  // The third rule is the one that found no room, yet it has a counter id already; rules 4 and 5,
  // never reached, have none.
  EXPECT_THAT(counterIds(), hasPorts(1, 2, 3));
}

class ByClass : public Programming {
 protected:
  ByClass() : Programming({.inPlace = InPlace::byClass}) {}
};

class ByRule : public Programming {
 protected:
  ByRule() : Programming({.inPlace = InPlace::byRule}) {}
};

class Pausing : public Programming {
 protected:
  Pausing() : Programming({.inPlace = InPlace::byClass, .async = true}) {}

  const Classes three = {portClass("a", {1}), portClass("b", {2}), portClass("c", {3})};
};

// The mode decides which programmer runs, so each round builds its own hardware and policy and
// leaves those of the fixture alone.
TEST_F(Programming, EveryProgrammerRecordsAFailedCommit) {
  for (const InPlace inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
    const auto failing = Selto::make<Sim::Hardware>(Sim::Mode{inPlace});
    Testing::RecordedPolicy failingPolicy(failing);
    failing->failNext("web", Operation::commitPolicy, "bus error");
    EXPECT_EQ(failingPolicy.program({portClass("a", {1})}), failed("bus error")) << inPlace;
    EXPECT_EQ(failingPolicy.data->programmingError(Option::ipv4), "bus error") << inPlace;
  }
}

TEST_F(ByClass, AddsANewPolicyAndQueuesItsStepsLastToFirst) {
  EXPECT_EQ(policy.program({portClass("a", {1, 2}), portClass("b", {3})}), complete);
  EXPECT_THAT(takeCalls(), ElementsAre("tryAddRules web ipv4 0-1", "tryAddRules web ipv4 2-2",
                                       "setAsyncAddRuleInProgress web ipv4 false", "commitPolicy web ipv4"));
  // Adds are held back and released in reverse, so the queue runs against the order of the calls
  // above.
  EXPECT_THAT(steps(), ElementsAre("ADD 2-2", "ADD 0-1"));
  EXPECT_EQ(policy.rules()->classPriorityRange("a"), (RulePriorityRange{{0}, {1}}));
}

// Old slots are down 0, gone 1-2, up 3; new ones are first 0, down 1, up 2, last 3. Adding "first"
// at once would overwrite "down" in slot 0, so the add waits and is queued behind the move 0 to 1.
// The move 3 to 2 goes up: it releases what was held and is queued after it. The end releases the
// rest.
TEST_F(ByClass, HoldsStepsBackUntilOneMovesUp) {
  given({portClass("down", {1}), portClass("gone", {2, 3}), portClass("up", {4})});
  policy.program({portClass("first", {5}), portClass("down", {1}), portClass("up", {4}), portClass("last", {6})});

  EXPECT_THAT(takeCalls(), ElementsAre("tryAddRules web ipv4 0-0", "tryMoveRules web ipv4 0-0 -> 1-1",
                                       "tryMoveRules web ipv4 3-3 -> 2-2", "tryAddRules web ipv4 3-3",
                                       "setAsyncAddRuleInProgress web ipv4 false", "commitPolicy web ipv4"));
  EXPECT_THAT(steps(), ElementsAre("MOVE shiftLowerHwPriority 0-0 -> 1-1", "ADD 0-0",
                                   "MOVE shiftHigherHwPriority 3-3 -> 2-2", "ADD 3-3"));
  // Classes found again are taken out of the old ranges, so what remains is the class that the new
  // version dropped.
  EXPECT_THAT(policy.oldRules->inPlacePriorityRange().keys(), ElementsAre(InPlaceKey{"gone"}));
}

// Name, length and actions decide, not the rules: ports 8 and 9 in place of 1 and 2 still count as
// a move. Another length, mirror target or name means an add.
TEST_F(ByClass, MovesAClassThatKeepsItsLengthAndActions) {
  const std::pair<Sim::Class, const char*> cases[] = {
      {portClass("a", {1, 2}, {Sim::mirror("span")}), "MOVE shiftNone 0-1 -> 0-1"},
      {portClass("a", {8, 9}, {Sim::mirror("span")}), "MOVE shiftNone 0-1 -> 0-1"},
      {portClass("a", {1, 2, 3}, {Sim::mirror("span")}), "ADD 0-2"},
      {portClass("a", {1, 2}, {Sim::mirror("other")}), "ADD 0-1"},
      {portClass("b", {1, 2}, {Sim::mirror("span")}), "ADD 0-1"},
  };
  for (const auto& [changed, step] : cases) {
    // Restores the same starting point for each case, since the previous case has changed the
    // policy.
    given({portClass("a", {1, 2}, {Sim::mirror("span")})});
    policy.program({changed});
    EXPECT_THAT(steps(), ElementsAre(step));
  }
}

TEST_F(ByClass, AddsEverythingAfterAFailure) {
  given({portClass("a", {1})});
  // The class is unchanged and would be a move from 0 to 0, but after a recorded error the old
  // version is not built upon.
  policy.data->programmingErrorIs(Option::ipv4, "table full");
  policy.program({portClass("a", {1})});
  EXPECT_THAT(steps(), ElementsAre("ADD 0-0"));
}

TEST_F(ByClass, StopsAtAStepThatFailsAndDropsWhatWasHeldBack) {
  given({portClass("a", {1}), portClass("c", {3})});
  // The first move passes and the second fails, so "a" stays in place, "b" is added, "c" gets
  // stuck and "d" is not tried.
  hardware->calls().inject({.operation = Operation::tryMoveRules, .error = "stuck", .after = 1});

  EXPECT_EQ(policy.program({portClass("a", {1}), portClass("b", {2}), portClass("c", {3}), portClass("d", {4})}),
            failed("stuck"));
  EXPECT_THAT(takeCalls(), ElementsAre("tryMoveRules web ipv4 0-0 -> 0-0", "tryAddRules web ipv4 1-1",
                                       "tryMoveRules web ipv4 1-1 -> 2-2 failed: stuck"));
  // A move that stays in place is queued at once. The add of "b" succeeded but was still held
  // back, so it is missing here.
  EXPECT_THAT(steps(), ElementsAre("MOVE shiftNone 0-0 -> 0-0"));
  EXPECT_EQ(policy.data->programmingError(Option::ipv4), "stuck");
  EXPECT_TRUE(policy.rules()->inPlacePriorityRange().empty());
}

TEST_F(ByClass, FailsWithTheErrorOfTheMoveNotOfARuleThatWentInAnotherWay) {
  // The first rule takes a range that the hardware cannot check, and goes in as data and mask; the second, unchanged,
  // then finds no room. The helper logs each call before those that it makes itself.
  given({{"a", {}, {Sim::inlineRules({Sim::permit(Sim::tcp).toPort(1), Sim::permit(Sim::tcp).toPort(2)})}}});
  hardware->rangeCheckersIs(0);
  hardware->capacityIs(3);

  // The range error is overcome by the data and mask entries, so neither the result nor the
  // recorded error may mention range checkers.
  EXPECT_EQ(
      policy.program(
          {{"a", {}, {Sim::inlineRules({Sim::permit(Sim::tcp).toPorts(1, 3), Sim::permit(Sim::tcp).toPort(2)})}}}),
      failed("table full"));
  EXPECT_THAT(
      hardware->calls().texts({Operation::tryMoveRules, Operation::addRule}),
      ElementsAre("tryMoveRules web ipv4 0-1 -> 0-1 failed: table full",
                  "addRule web ipv4 a/RAW MATCH#10 failed: out of range checkers", "addRule web ipv4 a/RAW MATCH#10",
                  "addRule web ipv4 a/RAW MATCH#10", "addRule web ipv4 a/RAW MATCH#10"));
  EXPECT_EQ(policy.data->programmingError(Option::ipv4), "table full");
}

TEST_F(ByClass, GivesOnlyTheFirstRuleOfAClassACounterAndRenewsIt) {
  given({portClass("a", {1, 2}), portClass("b", {3})});
  const auto before = counterIds();
  policy.program({portClass("a", {1, 2})});
  // The move covers the class as a whole, so port 2 has no counter of its own, and even the
  // unchanged first rule gets a new id.
  EXPECT_THAT(counterIds(), hasPorts(1));
  EXPECT_NE(counterIds().at(1), before.at(1));
}

TEST_F(ByRule, MovesSingleRulesAndKeepsTheirCounters) {
  given({portClass("a", {1, 2, 3})});
  const auto before = counterIds();
  // Rule 9 is new, 1 moves from 0 to 1, 3 stays at 2, and 2 is gone. Each rule is compared by
  // itself, unlike in the by-class mode, where the whole class would move as 0-2.
  policy.program({portClass("a", {9, 1, 3})});

  EXPECT_THAT(takeCalls(), ElementsAre("tryAddRules web ipv4 0-0", "tryMoveRules web ipv4 0-0 -> 1-1",
                                       "tryMoveRules web ipv4 2-2 -> 2-2", "setAsyncAddRuleInProgress web ipv4 false",
                                       "commitPolicy web ipv4"));
  EXPECT_THAT(counterIds(), hasPorts(1, 3, 9));
  // A moved rule takes its counter id along, so its count can go on under the same id.
  EXPECT_EQ(counterIds().at(1), before.at(1));
  EXPECT_EQ(policy.rules()->classPriorityRange("a"), (RulePriorityRange{{0}, {2}}));
}

TEST_F(ByRule, MovesOnlyTheFirstOfTwoEqualRules) {
  given({portClass("a", {1, 1})});
  policy.program({portClass("a", {1, 1})});
  // Slot 1 held the same rule, but an equal rule is matched only once, so the second is added
  // anew.
  EXPECT_THAT(steps(), ElementsAre("MOVE shiftNone 0-0 -> 0-0", "ADD 1-1"));
}

TEST_F(Pausing, YieldsOnceASliceIsOverButNotAfterTheLastClass) {
  Testing::TraceCapture trace("PolicyProgrammer");
  // One class takes 0.06 and does not use up a slice; two take 0.12 and do. The second slice is
  // used up as well, but no class is left, so it commits instead of pausing.
  hardware->slowDown(Operation::tryAddRules, 0.06);
  const auto programmer = policy.start({three[0], three[1], three[2], portClass("d", {4})});

  EXPECT_EQ(programmer->programPolicy(), inProgress);
  EXPECT_THAT(takeCalls(), ElementsAre("tryAddRules web ipv4 0-0", "tryAddRules web ipv4 1-1",
                                       "setAsyncAddRuleInProgress web ipv4 true"));
  EXPECT_EQ(programmer->programPolicy(), complete);
  EXPECT_THAT(takeCalls(), ElementsAre("tryAddRules web ipv4 2-2", "tryAddRules web ipv4 3-3",
                                       "setAsyncAddRuleInProgress web ipv4 false", "commitPolicy web ipv4"));
  // Steps stay held back across the pause: all four come out in one reversed run, not reversed
  // slice by slice.
  EXPECT_THAT(steps(), ElementsAre("ADD 3-3", "ADD 2-2", "ADD 1-1", "ADD 0-0"));
  // Positions count from 0, so work resumes at the third class.
  EXPECT_THAT(trace.lines, Contains("CONTINUE async add-rule for [web] classPos=2"));
  EXPECT_FALSE(programmer->shouldYield(0.1));
}

TEST_F(ByClass, NeverYieldsToASynchronousHelper) {
  hardware->slowDown(Operation::tryAddRules, 1);
  EXPECT_EQ(policy.program({portClass("a", {1}), portClass("b", {2})}), complete);

  // Forcing a yield requires a helper that adds rules asynchronously; with this one the programmer
  // dies on its check.
  policy.global->asyncAddRuleForceYieldIs(true);
  EXPECT_DEATH(policy.program({portClass("a", {1})}), "asyncAddRuleEnabled");
}

TEST_F(Pausing, IsHeldAtTheLimitUntilItIsLetGo) {
  // Each class has one rule, so the limit is reached after two. From then on a call adds nothing,
  // as the unchanged count of 2 shows, until the forced yield is switched off.
  policy.global->maxRulesBeforeYieldingIs(2);
  const auto programmer = policy.start(three);
  EXPECT_EQ(programmer->programPolicy(), inProgress);
  EXPECT_EQ(programmer->programPolicy(), inProgress);
  EXPECT_EQ(hardware->calls().count(Operation::tryAddRules), 2);

  policy.global->asyncAddRuleForceYieldIs(false);
  // Fails the one rule that is left, so an error in a later slice also ends the work without a
  // commit.
  hardware->failNext("web", Operation::addRule, "parity error");
  EXPECT_EQ(programmer->programPolicy(), failed("parity error"));
  EXPECT_EQ(hardware->calls().count(Operation::commitPolicy), 0);
}

TEST_F(Pausing, AddsAClassThatHasGoneBetweenTwoSlices) {
  given(three);
  hardware->slowDown(Operation::tryMoveRules, 0.06);
  const auto programmer = policy.start(three);
  ASSERT_EQ(programmer->programPolicy(), inProgress);

  // The first slice has moved "a" and "b". The programmer still goes through "c", but without its
  // actions there is nothing to compare with the old version, so it is added rather than moved,
  // and no actions are recorded for it.
  policy.classActions.erase("c");
  policy.data->classDataDel("c");
  EXPECT_EQ(programmer->programPolicy(), complete);
  EXPECT_EQ(steps().back(), "ADD 2-2");
  EXPECT_TRUE(policy.rules()->classActionHas({"b"}));
  EXPECT_FALSE(policy.rules()->classActionHas({"c"}));
}

/// A table of fixed slots, which carries the steps out as hardware would.
class Slots {
 public:
  void replay(const std::deque<ProgramStep>& steps, const RulePriorityData& rules) {
    // The slots whose rules a later step still has to read. Nothing may be written to them until
    // the move that starts there has lifted its rule.
    std::set<int32_t> stillToMove;
    for (const ProgramStep& step : steps) {
      if (step.op != StepOperation::move) continue;
      for (auto slot = step.origPriority.start; slot <= step.origPriority.end; ++slot) stillToMove.insert(slot.value);
    }
    for (const ProgramStep& step : steps) {
      // A step lifts all its rules before it writes one, because its ranges can overlap: moving
      // 0-1 to 1-2 rule by rule would overwrite slot 1 before it was read.
      std::vector<Selto::String> lifted;
      for (uint32_t offset = 0; offset < step.priority.length(); ++offset) {
        const bool moves = step.op == StepOperation::move;
        const int32_t from = (step.origPriority.start + offset).value;
        // A move can only use what the table holds, while an add takes its rule from the new
        // version.
        lifted.push_back(moves ? slots_.at(from) : rules.rule(step.priority.start + offset)->ruleString());
        if (moves) stillToMove.erase(from);
      }
      for (int32_t slot = step.priority.start.value; const Selto::String& rule : lifted) {
        ASSERT_FALSE(stillToMove.contains(slot)) << step << " overwrites slot " << slot;
        slots_[slot++] = rule;
      }
    }
    // Only slots of the new version are compared; rules that were dropped may linger in others.
    for (const auto& [priority, ruleSet] : rules.rule()) ASSERT_EQ(slots_.at(priority.value), ruleSet->ruleString());
  }

 private:
  // Kept from one replay to the next, as the moves of a version start from the table that the
  // version before it left.
  std::map<int32_t, Selto::String> slots_;
};

TEST(StepQueue, NeverOverwritesARuleThatIsStillToBeMoved) {
  for (const InPlace inPlace : {InPlace::byClass, InPlace::byRule}) {
    Testing::RecordedPolicy policy(Selto::make<Sim::Hardware>(Sim::Mode{inPlace}));
    // The fixed seed gives the same updates in every run, so a failing round can be repeated.
    std::mt19937 random(1);
    Classes classes;
    Slots slots;
    uint16_t nextPort = 1;
    std::map<HwPriorityShift, size_t> shifts;

    for (int round = 0; round < 300; ++round) {
      SCOPED_TRACE(fmt::format("{}, round {}", inPlace, round));
      // Survivors keep their relative order: removals pull them up and insertions push them down,
      // which yields moves in both directions.
      std::erase_if(classes, [&](const Sim::Class&) { return random() % 4 == 0; });
      // Adds 0 to 3 classes, and one more if none is left, so the policy is never empty.
      for (size_t added = random() % 4 + classes.empty(); added > 0; --added) {
        std::vector<uint16_t> ports(1 + random() % 4);
        // Ports are never reused, so a class named after its first port cannot be mistaken for an
        // earlier one. At most 300 rounds of 4 classes with 4 ports use 4800 numbers, well within
        // 16 bits.
        for (uint16_t& port : ports) port = nextPort++;
        classes.insert(classes.begin() + random() % (classes.size() + 1), portClass(std::to_string(ports[0]), ports));
      }
      ASSERT_EQ(policy.program(classes), complete);
      // The assertions inside replay() leave only that function, so the test has to stop here
      // itself.
      ASSERT_NO_FATAL_FAILURE(slots.replay(policy.data->step().entries(), *policy.rules()));
      for (const ProgramStep& step : policy.data->step().entries()) ++shifts[step.shift];
    }
    // Guards against a run that proves little: the three directions of a move and the value that
    // adds carry must each have occurred.
    EXPECT_EQ(shifts.size(), 4) << "adds, and moves of every direction";
  }
}

}  // namespace
}  // namespace PolicyMap

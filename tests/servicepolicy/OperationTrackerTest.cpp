// How operations end that the hardware finishes later: asynchronous results, time-outs and batches.

#include "tests/servicepolicy/WebSwitch.h"
#include "varediz/policymap/PolicyMapSm.h"

namespace Testing {
namespace {

using namespace Sim;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

// The switch here runs with asynchronous results and in-place updates by class, so a programming
// stays open after its calls have returned, until a result, the time-out or a new configuration
// ends it. The tests lose a result or slip one in at an awkward moment, and then compare the
// request's answer with the installed status and the simulated tables.
class Awaiting : public testing::Test, public WebSwitch {
 protected:
  Awaiting() : WebSwitch({.inPlace = InPlace::byClass, .async = true}) {}

  /// Changes both lists, and returns between the two slices of the run.
  void pauseARun() {
    // Slow rule additions use up the time of one slice, so that a single runDue leaves the run
    // part of the way through.
    hardware->slowDown(Operation::addRule, 0.2);
    // Both lists change before the loop runs, so one run has to carry both. Each keeps its old
    // port, 443 or 80, and gains one, so a later look-up of 8443 or 8080 tells whether the rest of
    // the run was carried out.
    agent.setAcl("secure", {permit(tcp).toPort(443), permit(tcp).toPort(8443)});
    agent.setAcl("plain", {permit(tcp).toPort(80), permit(tcp).toPort(8080)});
    Vek::EventLoop::runDue();
    // A fatal assertion leaves only this helper, not the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on without a paused run.
    ASSERT_TRUE(agent.sm().policyMapSmNamed("web")->programmingPaused());
  }

  // Shows that the failure just provoked has not blocked the queue: a fresh request must be
  // answered and reach the tables. Port 81 occurs nowhere else in the tests that call this, so
  // finding it proves this very programming. The callers have it as their last statement, because
  // its ASSERT does not end the test itself.
  void expectTheQueueToGoOn() {
    hardware->heal();
    setPort("plain", 81);
    ASSERT_TRUE(agent.settle());
    EXPECT_EQ(answer(Reason::acl, "plain"), "succeeded");
    EXPECT_EQ(classOf(81), "http");
  }
};

// The three requests are queued together, and the result of the first is lost. The other two show
// the two ways out: "plain" shares the failed programming and its error, while "safe" has a
// programming of its own and merely waits its turn.
TEST_F(Awaiting, ALostResultHoldsTheQueueUntilItTimesOut) {
  hardware->loseNextResult();
  setPort("secure", 8443);
  setPort("plain", 8080);
  agent.apply("Ethernet2", {"safe"});

  // 299 seconds leave the request open and two more, 301 in all, end it, so the default time-out
  // lies between these two values. A changed default needs both waits changed.
  agent.wait(299);
  EXPECT_EQ(answer(Reason::acl, "secure"), "inProgress");
  // The request for "safe" concerns another policy, yet it may not overtake the programming that
  // still awaits its result.
  EXPECT_THAT(hardware->policiesOn("Ethernet2"), IsEmpty());

  agent.wait(2);
  // One handler call serves both failed answers below, since "secure" and "plain" were covered by
  // the same programming.
  EXPECT_EQ(hardware->calls().count(Operation::handlePendingOperationTimeout), 1u);
  EXPECT_EQ(answer(Reason::acl, "secure"), "failed: Hardware commit timed out");
  EXPECT_EQ(answer(Reason::acl, "plain"), "failed: Hardware commit timed out");
  EXPECT_THAT(hardware->policiesOn("Ethernet2"), ElementsAre("safe"));
  expectTheQueueToGoOn();
}

// After a failed programming there is no sound table to bind a further interface to. The addition
// therefore makes no hardware call and takes over the policy's error, and the next rewrite that
// succeeds installs the policy on both interfaces.
TEST_F(Awaiting, AnInterfaceAddedAfterATimedOutCommitSharesItsFailureUntilThePolicyIsProgrammedAgain) {
  hardware->loseNextResult();
  setPort("secure", 8443);
  agent.wait(301);
  ASSERT_EQ(agent.installed("web", "Ethernet1"), failed("Hardware commit timed out"));

  // Forgets the calls made so far, so that the count of addIntfToPolicy below speaks for the
  // binding of Ethernet2 alone.
  hardware->calls().clear();
  agent.apply("Ethernet2", {"web"});
  ASSERT_TRUE(agent.settle());
  EXPECT_EQ(answer(Reason::intf, "Ethernet2"), "failed: Hardware commit timed out");
  EXPECT_EQ(agent.installed("web", "Ethernet2"), failed("Hardware commit timed out"));
  EXPECT_THAT(hardware->policiesOn("Ethernet2"), IsEmpty());
  EXPECT_EQ(hardware->calls().count(Operation::addIntfToPolicy), 0u);

  // A port not used before makes the look-up on Ethernet2 prove that this rewrite, and not some
  // remnant of the earlier one, reached the interface.
  setPort("secure", 9443);
  ASSERT_TRUE(agent.settle());
  EXPECT_EQ(agent.installed("web", "Ethernet2"), installedOk);
  EXPECT_EQ(classOf(9443, "Ethernet2"), "https");
}

// The handler for the time-out and a late success meet. Once the machine has begun to give up, the
// success must not turn the answer into "succeeded", nor may it be taken for the result of the
// next request.
TEST_F(Awaiting, AResultWrittenAsTheHelperGivesUpDoesNotUndoTheTimeOut) {
  hardware->loseNextResult();
  // The success is written from within the handler call, when the operation is being ended but the
  // call has not yet returned.
  hardware->duringNext({}, Operation::handlePendingOperationTimeout, [&] { hardware->asyncOperationResultIs({}); });
  setPort("secure", 8443);
  agent.wait(301);
  EXPECT_EQ(answer(Reason::acl, "secure"), "failed: Hardware commit timed out");
  expectTheQueueToGoOn();
}

// The time-out counts from the start of the work and not from the commit: a run that is still
// moving rules is ended as well. With a limit of 0.1 seconds, one tryMoveRules of 0.2 is enough to
// overrun it.
TEST_F(Awaiting, ATimeOutEndsARunThatIsStillYielding) {
  agent.sm().pendingOperationTimeoutIs(0.1);
  agent.setPolicy("web", {{{"https"}, {"http"}, {"rest", {}, {inlineRules({permit(udp)})}}}});
  hardware->slowDown(Operation::tryMoveRules, 0.2);
  agent.settle();
  EXPECT_EQ(answer(Reason::policy, "web"), "failed: Hardware commit timed out");
  // No commit was made, which shows that the run ended while it was still at the rules and did not
  // fail at the wait for a result.
  EXPECT_EQ(hardware->calls().count(Operation::commitPolicy), 0u);
  expectTheQueueToGoOn();
}

// An error needs no completed run to count. Although the calls are not finished and no result is
// awaited yet, it ends the run and is the answer for the covered request "plain" too.
TEST_F(Awaiting, AFailureReportedBetweenSlicesEndsTheRun) {
  ASSERT_NO_FATAL_FAILURE(pauseARun());
  hardware->asyncOperationResultIs({"parity error"});
  EXPECT_TRUE(agent.settle());
  EXPECT_EQ(answer(Reason::acl, "plain"), "failed: parity error");
  expectTheQueueToGoOn();
}

// The counterpart of the test before: a success that comes before the run has made all its calls
// cannot be meant for it and is passed over, where an error would have ended it.
TEST_F(Awaiting, AStraySuccessBetweenSlicesDoesNotEndTheRun) {
  ASSERT_NO_FATAL_FAILURE(pauseARun());
  hardware->asyncOperationResultIs({});
  // Were the stray success accepted, the answer would read "succeeded" here, with part of the
  // rules still to be added.
  EXPECT_EQ(answer(Reason::acl, "secure"), "inProgress");
  EXPECT_TRUE(agent.settle());
  EXPECT_EQ(classOf(8080), "http");
}

// The new policy names classes but no ports, and the lists are not touched again. So 8443 and 8080
// reach the tables only if the rewrite for the policy also takes up what the cancelled run had
// left undone.
TEST_F(Awaiting, ARunCancelledByANewConfigurationIsMadeUpFor) {
  ASSERT_NO_FATAL_FAILURE(pauseARun());
  agent.setPolicy("web", {{{"https"}, {"http"}}});
  EXPECT_TRUE(agent.settle());
  EXPECT_EQ(classOf(8443), "https");
  EXPECT_EQ(classOf(8080), "http");
}

// At the pause the tables may hold part of the new rules beside the old ones. Stopping has to
// remove both, whatever the run had already added.
TEST_F(Awaiting, StoppingDuringARunClearsTheHardware) {
  ASSERT_NO_FATAL_FAILURE(pauseARun());
  agent.stop();
  EXPECT_TRUE(hardware->empty());
}

TEST_F(Awaiting, AnInterfaceAddedWhileThePolicyIsRewrittenWhereItIsAppliedNowhereGetsTheNewRules) {
  // The queue, held by a lost commit: web loses its classes, safe goes on Ethernet3, web leaves Ethernet1, web gets a
  // class back, web goes on Ethernet2. Web's first programming after the time-out empties and deletes its table
  // while it is still on Ethernet1; safe's commit is lost too, and holds the rest while the class comes back.
  hardware->loseNextResult();
  setPort("secure", 8443);
  // One second lets the rewrite for "secure" begin and use up the lost result. The changes that
  // follow then queue up behind it instead of becoming part of it.
  agent.wait(1);
  agent.deleteClassMap("https");
  agent.apply("Ethernet3", {.primary = "safe"});
  agent.apply("Ethernet1", {});
  agent.deleteClassMap("http");
  agent.apply("Ethernet2", {.primary = "web"});
  agent.settle();
  // Set only now, with the first commit already waiting, so that this loss strikes the next
  // programming that asks for a result, the one of "safe".
  hardware->loseNextResult();
  agent.wait(301);
  // Makes sure that "safe" is still waiting. If it had been installed, the queue would have moved
  // on and the class would come back too late for the case under test.
  ASSERT_THAT(hardware->policiesOn("Ethernet3"), IsEmpty());
  agent.setClassMap("http", {ipv4("plain")});
  agent.wait(301);
  hardware->heal();
  ASSERT_TRUE(agent.settle());

  EXPECT_THAT(hardware->policiesOn("Ethernet2"), ElementsAre("web"));
  // Port 80 is in the "http" class that came back while the addition waited. An addition that
  // merely bound the interface, or used the rules from when it was queued, would leave it out.
  EXPECT_EQ(classOf(80, "Ethernet2"), "http");
  EXPECT_EQ(agent.installed("web", "Ethernet2"), installedOk);
}

// An interface that leaves and comes back while its addition waits has that addition carried out, and a programming
// made since covers it. But not where the policy has changed since, applied nowhere and holding no table, which
// programs nothing: the interface gets the policy as it is now.
TEST(AppliedNowhere, AnInterfaceThatCameBackAfterItsPolicyChangedWhereItWasAppliedNowhereGetsTheNewRules) {
  // What a rewrite leaves behind may depend on the way of updating in place, so each way is tried,
  // on a switch of its own that carries nothing over from the pass before.
  for (const InPlace inPlace : {InPlace::no, InPlace::byClass, InPlace::byRule}) {
    SCOPED_TRACE(fmt::format("in place {}", static_cast<int>(inPlace)));
    WebSwitch web({.inPlace = inPlace, .async = true});
    const auto& hardware = web.hardware;
    Agent& agent = web.agent;
    // The refusal then comes from the content of the list and not from an injected error. It ends
    // by itself as soon as "plain" is set to a single permit rule further down.
    hardware->denyRulesAllowedIs(false);
    // The answers hold the queue: first of the rewrite that "secure" asks for, then of the programming of "safe". Web's
    // rewrite for "plain" comes between them, and is refused for its deny rule, which leaves web with no table.
    hardware->holdResults();
    web.setPort("secure", 8443);
    runBriefly();
    agent.setAcl("plain", {deny(tcp).toPort(80), permit(tcp).toPort(8080)});
    agent.apply("Ethernet3", {.primary = "safe"});
    agent.apply("Ethernet2", {.primary = "web"});
    // Releasing lets through the answer that is waiting now. Holding again at once catches the one
    // for "safe", which has not been asked for yet, so the queue is stopped a second time.
    hardware->releaseResults();
    hardware->holdResults();
    runBriefly();
    ASSERT_EQ(agent.installed("web", "Ethernet1"), failed("This feature does not support deny rules in ACLs."));

    // With "safe" holding the queue, web leaves both interfaces, changes while applied nowhere,
    // and returns to Ethernet2. Port 81 tells the new rules from the refused ones.
    agent.apply("Ethernet1", {});
    agent.apply("Ethernet2", {});
    web.setPort("plain", 81);
    agent.apply("Ethernet2", {.primary = "web"});
    hardware->releaseResults();
    ASSERT_TRUE(agent.settle());

    EXPECT_THAT(hardware->policiesOn("Ethernet2"), ElementsAre("web"));
    EXPECT_EQ(web.classOf(81, "Ethernet2"), "http");
    EXPECT_EQ(agent.installed("web", "Ethernet2"), installedOk);
  }
}

/// Plain calls, which end at once.
class Covered : public testing::Test, public WebSwitch {};

// The primary "missing" is not configured here, so "strict" is wanted as the fallback: put on,
// taken off and put on again before the queue runs. Its deny rule is refused, and the interface
// must show that failure although its first addition was withdrawn in between.
TEST_F(Covered, AnInterfaceThatLeftAndCameBackSharesTheOutcomeOfTheRunThatCoversIt) {
  hardware->denyRulesAllowedIs(false);
  agent.setPolicy("strict", {{{"all", {}, {inlineRules({deny(udp), permit()})}}}});
  agent.settle();
  agent.apply("Ethernet2", {.primary = "missing", .fallback = "strict"});
  agent.apply("Ethernet2", {.primary = "missing"});
  agent.apply("Ethernet2", {.primary = "missing", .fallback = "strict"});
  agent.settle();
  EXPECT_EQ(agent.installed("strict", "Ethernet2").state, PolicyMap::InstalledState::failed);
}

// With results held from the start, requests stay "inProgress" after their calls have succeeded,
// until the test answers a batch by its number. An answer covers that batch and the ones before
// it. A call that fails is different: it ends its request at once, which is how a later
// programming can be finished before an earlier one.
class Batches : public testing::Test, public WebSwitch {
 protected:
  // Tests that need a settled state first have to release the results, settle, and hold them
  // again.
  explicit Batches(bool async = false) : WebSwitch({.async = async, .batched = true}) { hardware->holdResults(); }

  /// Changes the list, and returns the batch that its request has closed.
  uint64_t batchFor(const Selto::String& acl, uint16_t port) {
    setPort(acl, port);
    // The queue has to run before the number is read. Otherwise the request's calls would not yet
    // be in a batch, and the number would belong to earlier work.
    runBriefly();
    return hardware->endBatchOperation();
  }
};

TEST_F(Batches, AResultEndsTheRequestsUpToItsBatchAndNothingTimesOut) {
  const uint64_t first = batchFor("secure", 1);
  EXPECT_EQ(batchFor("plain", 2), first + 1);
  // 350 seconds are beyond the limit that fails a lost asynchronous result. Batches have no such
  // limit, so the request just goes on waiting.
  agent.wait(350);
  EXPECT_EQ(answer(Reason::acl, "secure"), "inProgress");

  hardware->batchOperationResultIs({"", first});
  EXPECT_EQ(answer(Reason::acl, "secure"), "succeeded");
  EXPECT_EQ(answer(Reason::acl, "plain"), "inProgress");

  hardware->batchOperationResultIs({"table full", first + 1});
  EXPECT_EQ(answer(Reason::acl, "plain"), "failed: table full");
  EXPECT_EQ(agent.installed("web", "Ethernet1"), failed("table full"));
}

TEST_F(Batches, TheMachineAwaitsEveryBatchUntilAResultCoversIt) {
  EXPECT_FALSE(agent.sm().awaitsBatchResult());
  const uint64_t first = batchFor("secure", 1);
  const uint64_t second = batchFor("plain", 2);
  EXPECT_TRUE(agent.sm().awaitsBatchResult());

  hardware->batchOperationResultIs({"", first});
  EXPECT_TRUE(agent.sm().awaitsBatchResult());
  // A refusal is an answer as well: after it no batch is outstanding, and the machine stops
  // waiting just as it does after a success.
  hardware->batchOperationResultIs({"table full", second});
  EXPECT_FALSE(agent.sm().awaitsBatchResult());
  EXPECT_EQ(answer(Reason::acl, "plain"), "failed: table full");
}

// Three batches, say 7, 8 and 9, hold "plain", "plain" and "secure". The failure of 7 cannot be
// answered yet, as "plain" still has work in 8. The success of 9 covers 8 too, and then the
// earlier failure decides the answer for "plain".
TEST_F(Batches, EachRequestGetsTheOutcomeOfItsOwnBatch) {
  const uint64_t first = batchFor("plain", 1);
  batchFor("plain", 2);
  const uint64_t last = batchFor("secure", 3);

  hardware->batchOperationResultIs({"table full", first});
  EXPECT_EQ(answer(Reason::acl, "plain"), "inProgress");
  hardware->batchOperationResultIs({"", last});
  EXPECT_EQ(answer(Reason::acl, "plain"), "failed: table full");
  EXPECT_EQ(answer(Reason::acl, "secure"), "succeeded");
}

TEST_F(Batches, AFailedBatchFailsTheRequestsThatItsProgrammingWouldCover) {
  // Two seconds for a commit end the slice after the first programming. "secure" has then been
  // programmed, with the new "plain" list included, while the request for "plain" is still in the
  // queue.
  hardware->slowDown(Operation::commitPolicy, 2);
  setPort("secure", 1);
  setPort("plain", 2);
  Vek::EventLoop::runDue();
  // The programming that "plain" would have relied on is refused before its request is taken up.
  // No other result is given, so its answer can come only from this refusal.
  hardware->batchOperationResultIs({"table full", hardware->endBatchOperation()});
  agent.settle();
  EXPECT_EQ(answer(Reason::acl, "plain"), "failed: table full");
}

TEST_F(Batches, ACoveredRequestWaitsForTheBatchOfItsProgrammingAndClosesNoneOfItsOwn) {
  uint16_t port = 1000;
  for (const auto& [error, outcome] : {std::pair{"", "succeeded"}, {"table full", "failed: table full"}}) {
    // Gives a number to count from. Both changes are then made in one run, and if the covered
    // request closed a batch of its own, the number would exceed this one by more than 1.
    const uint64_t before = hardware->endBatchOperation();
    setPort("secure", ++port);
    EXPECT_EQ(batchFor("plain", ++port), before + 1);
    EXPECT_EQ(answer(Reason::acl, "plain"), "inProgress");

    hardware->batchOperationResultIs({error, before + 1});
    EXPECT_EQ(answer(Reason::acl, "plain"), outcome);
  }
}

// The request for "plain" makes no programming of its own, so it must not take web for installed
// and withdraw "safe". The batch it depends on fails only afterwards.
TEST_F(Batches, ACoveredRequestLeavesTheFallbackInPlaceIfTheBatchFails) {
  agent.apply("Ethernet1", {"web", "safe"});
  setPort("secure", 1);
  hardware->batchOperationResultIs({"table full", batchFor("plain", 2)});
  EXPECT_EQ(agent.sm().intfFallbackPolicy("Ethernet1"), "safe");
}

TEST_F(Batches, ALateSuccessLeavesTheFailureOfALaterProgrammingInPlace) {
  // An earlier request whose batch succeeds late: either the binding of a further interface or a
  // rewrite for a list. In both cases "intf" names the interface whose status the late success
  // could wrongly overwrite.
  struct Earlier {
    Reason reason;
    const char* key;
    std::function<void()> change;
    const char* intf;  // where it binds the policy
  };
  const Earlier earlier[] = {
      {Reason::intf, "Ethernet2", [&] { agent.apply("Ethernet2", {"web"}); }, "Ethernet2"},
      {Reason::acl, "secure", [&] { setPort("secure", 8443); }, "Ethernet1"},
  };
  for (const auto& [reason, key, change, intf] : earlier) {
    SCOPED_TRACE(key);
    agent.apply("Ethernet1", {"web", "safe"});
    // Undoes the pass before, so that the binding and the move to 8443 are real changes again.
    agent.apply("Ethernet2", {});
    setPort("secure", 443);
    hardware->releaseResults();
    ASSERT_TRUE(agent.settle());
    hardware->holdResults();

    change();
    runBriefly();
    const uint64_t batch = hardware->endBatchOperation();
    // The commit itself reports this error, so the later rewrite is known to have failed while the
    // earlier batch is still unanswered.
    hardware->failNext("web", Operation::commitPolicy, "table full");
    setPort("plain", 8080);
    runBriefly();
    ASSERT_EQ(agent.installed("web", intf), failed("table full"));

    hardware->batchOperationResultIs({"", batch});
    // The answer and the status part ways here. The earlier request did succeed, but the interface
    // shows the newer programming, which failed, and so "safe" has to stay as well.
    EXPECT_EQ(answer(reason, key), "succeeded");
    EXPECT_EQ(agent.installed("web", intf), failed("table full"));
    EXPECT_EQ(agent.sm().intfFallbackPolicy("Ethernet1"), "safe");
  }
}

// The refused batch is dropped, and the hardware holds what the later programming made of the option: the status
// keeps that one's refusal, while the earlier request is answered with its own.
TEST_F(Batches, ALateFailureLeavesTheFailureOfALaterProgrammingInPlace) {
  agent.apply("Ethernet2", {"web"});
  hardware->releaseResults();
  ASSERT_TRUE(agent.settle());
  hardware->holdResults();

  const uint64_t first = batchFor("secure", 8443);
  hardware->failNext("web", Operation::commitPolicy, "table full");
  setPort("plain", 8080);
  runBriefly();
  ASSERT_EQ(agent.installed("web", "Ethernet1"), failed("table full"));

  // The refusal of the earlier batch arrives last. It answers "secure" with "busy", but must not
  // replace the newer "table full" in the status of either interface.
  hardware->batchOperationResultIs({"busy", first});
  runBriefly();
  EXPECT_EQ(answer(Reason::acl, "secure"), "failed: busy");
  EXPECT_EQ(answer(Reason::acl, "plain"), "failed: table full");
  for (const char* intf : {"Ethernet1", "Ethernet2"}) EXPECT_EQ(agent.installed("web", intf), failed("table full"));
}

TEST_F(Batches, ALateSuccessLeavesTheFallbackOfALaterProgrammingThatItsBatchThenFails) {
  agent.apply("Ethernet1", {"web", "safe"});
  hardware->releaseResults();
  ASSERT_TRUE(agent.settle());
  hardware->holdResults();

  // Each rewrite calls the fallback in, and the first one's success comes while the second awaits its batch.
  const uint64_t first = batchFor("secure", 8443);
  const uint64_t second = batchFor("plain", 8080);
  ASSERT_EQ(agent.sm().intfFallbackPolicy("Ethernet1"), "safe");

  // This success is out of date for the fallback: withdrawing "safe" now would leave Ethernet1
  // without a working policy once the second batch is refused.
  hardware->batchOperationResultIs({"", first});
  runBriefly();
  EXPECT_EQ(agent.sm().intfFallbackPolicy("Ethernet1"), "safe");
  hardware->batchOperationResultIs({"table full", second});
  runBriefly();
  EXPECT_EQ(answer(Reason::acl, "plain"), "failed: table full");
  EXPECT_EQ(agent.installed("web", "Ethernet1"), failed("table full"));
  EXPECT_EQ(agent.sm().intfFallbackPolicy("Ethernet1"), "safe");

  // A new rewrite with the results released is the way back: web is installed again, and only then
  // is the fallback dropped.
  setPort("plain", 80);
  hardware->releaseResults();
  ASSERT_TRUE(agent.settle());
  EXPECT_EQ(agent.installed("web", "Ethernet1"), installedOk);
  EXPECT_EQ(agent.sm().intfFallbackPolicy("Ethernet1"), "");
}

TEST_F(Batches, ALateSuccessLeavesTheFailureOfAnInterfaceAddedSinceInPlace) {
  // What becomes of Ethernet2 after its addition has failed, while the batch of the earlier list
  // change still waits. The late success must suit all three.
  enum class Then { staysBound, isRemoved, isAddedAgain };
  for (const Then then : {Then::staysBound, Then::isRemoved, Then::isAddedAgain}) {
    SCOPED_TRACE(static_cast<int>(then));
    agent.apply("Ethernet2", {});
    hardware->releaseResults();
    ASSERT_TRUE(agent.settle());
    hardware->holdResults();

    // Gives the ports 8000, 8001 and 8002, so that the list really changes in each pass.
    setPort("secure", 8000 + static_cast<int>(then));
    runBriefly();
    hardware->failNext("web", Operation::addIntfToPolicy, "busy");
    agent.apply("Ethernet2", {"web"});
    runBriefly();
    ASSERT_EQ(agent.installed("web", "Ethernet2"), failed("busy"));
    if (then == Then::isRemoved) {
      // A removal that fails ends at once too, ahead of the batch.
      hardware->failNext("web", Operation::removeIntfFromPolicy, "busy");
      agent.apply("Ethernet2", {});
      runBriefly();
    } else if (then == Then::isAddedAgain) {
      // These wait for the batch, and have the last word.
      agent.apply("Ethernet2", {});
      // The removal has to leave the queue before the interface is added again, or the addition
      // could supersede it there and the two would not be carried out one after the other.
      runBriefly();
      agent.apply("Ethernet2", {"web"});
      runBriefly();
    }

    hardware->releaseResults();
    ASSERT_TRUE(agent.settle());
    EXPECT_EQ(answer(Reason::acl, "secure"), "succeeded");
    EXPECT_EQ(agent.installed("web", "Ethernet1"), installedOk);
    switch (then) {
      case Then::staysBound:
        // The success is that of the list's rewrite, made before Ethernet2 was added. Marking the
        // interface installed would contradict the hardware, which holds nothing for it.
        EXPECT_EQ(agent.installed("web", "Ethernet2"), failed("busy"));
        EXPECT_THAT(hardware->policiesOn("Ethernet2"), IsEmpty());
        break;
      case Then::isRemoved:
        EXPECT_EQ(agent.installed("web", "Ethernet2"), PolicyMap::InstalledStatus());
        EXPECT_THAT(hardware->policiesOn("Ethernet2"), IsEmpty());
        break;
      case Then::isAddedAgain:
        EXPECT_EQ(agent.installed("web", "Ethernet2"), installedOk);
        EXPECT_THAT(hardware->policiesOn("Ethernet2"), ElementsAre("web"));
        break;
    }
  }
}

TEST_F(Batches, AResultDuringACallDoesNotFailTheRequestInHand) {
  const uint64_t first = batchFor("secure", 1);
  hardware->duringNext("web", Operation::addRule, [&] { hardware->batchOperationResultIs({"table full", first}); });
  // The argument is evaluated first: while "plain" is being programmed, the callback refuses the
  // batch of "secure". The outer call then reports success for the batch of "plain", whose request
  // must not have caught the other's error.
  hardware->batchOperationResultIs({"", batchFor("plain", 2)});
  EXPECT_EQ(answer(Reason::acl, "secure"), "failed: table full");
  EXPECT_EQ(answer(Reason::acl, "plain"), "succeeded");
}

// Both "web" and "other" use the class "http", so one change of "plain" asks for two programmings.
// The success of the first batch comes while "other" is receiving its rule. Answering then would
// report "succeeded" for a change whose second batch is refused later.
TEST_F(Batches, ATypeIsNotAnsweredWhileOneOfItsRequestsIsInHand) {
  agent.setPolicy("other", {{{"http"}}});
  agent.apply("Ethernet2", {"other"});
  hardware->batchOperationResultIs({"", batchFor("secure", 1)});

  const uint64_t before = hardware->endBatchOperation();
  hardware->duringNext("other", Operation::addRule, [&] { hardware->batchOperationResultIs({"", before + 1}); });
  setPort("plain", 2);
  runBriefly();
  EXPECT_EQ(answer(Reason::acl, "plain"), "inProgress");

  hardware->batchOperationResultIs({"table full", before + 2});
  EXPECT_EQ(answer(Reason::acl, "plain"), "failed: table full");
}

TEST_F(Batches, TheQueueWaitsWhileOneIsInProgress) {
  hardware->batchInProgressIs(true);
  batchFor("secure", 1);
  // While the hardware reports a batch in progress, the request stays in the queue and no call at
  // all is made for it.
  EXPECT_THAT(hardware->calls().texts(), IsEmpty());
  hardware->batchInProgressIs(false);
  runBriefly();
  EXPECT_THAT(hardware->calls().texts(), Contains("commitPolicy web ipv4"));
}

TEST_F(Batches, AnEarlierRemovalDoesNotWipeOutTheFailureOfTheInterfaceBoundAgain) {
  agent.apply("Ethernet1", {});
  // Taking web off its only interface must be carried out first, so that binding it again is a
  // programming of its own, which can then fail at addRule.
  runBriefly();
  hardware->failNext("web", Operation::addRule, "table full");
  agent.apply("Ethernet1", {"web"});
  runBriefly();
  ASSERT_EQ(agent.installed("web", "Ethernet1"), failed("table full"));

  hardware->releaseResults();
  ASSERT_TRUE(agent.settle());
  EXPECT_EQ(agent.installed("web", "Ethernet1"), failed("table full"));
  EXPECT_EQ(answer(Reason::intf, "Ethernet1"), "failed: table full");
}

TEST_F(Batches, ALateSuccessDoesNotBringBackTheStatusOfAnInterfaceRemovedSince) {
  agent.apply("Ethernet2", {"web"});
  runBriefly();
  // A removal that fails is finished at once, ahead of the batch that holds the addition. The
  // status is cleared all the same, and the late success must not fill it in again.
  hardware->failNext("web", Operation::removeIntfFromPolicy, "busy");
  agent.apply("Ethernet2", {});
  runBriefly();
  ASSERT_EQ(agent.installed("web", "Ethernet2"), PolicyMap::InstalledStatus());

  hardware->releaseResults();
  ASSERT_TRUE(agent.settle());
  EXPECT_EQ(agent.installed("web", "Ethernet2"), PolicyMap::InstalledStatus());
  EXPECT_EQ(agent.installed("web", "Ethernet1").state, PolicyMap::InstalledState::installed);
}

// A batch that the hardware refuses leaves it the rules from before, so the next programming of the option must not
// update in place from the refused ones, even while the refused programming's request still awaits other batches.
TEST(RefusedBatch, MakesTheNextProgrammingStartAfreshWhileItsRequestAwaitsOtherBatches) {
  WebSwitch web({.inPlace = InPlace::byClass, .batched = true});
  Hardware& hardware = *web.hardware;
  hardware.conditionalInPlaceUpdateIs(true);
  web.agent.setPolicy("other", {{{"https"}}});
  web.agent.apply("Ethernet2", {"other"});
  ASSERT_TRUE(web.agent.settle());
  // The answers come a batch at a time.
  constexpr Selto::Duration interval = 0.06;
  hardware.batchAnswerIntervalIs(interval);

  // One request, two batches: "web"'s is refused, and "other"'s is still unanswered.
  hardware.failNextBatch("busy");
  web.agent.setAcl("secure", {permit(tcp).toPort(443), permit(tcp).toPort(8443)});
  // One interval brings one answer, the refusal for web's batch. That of "other" is outstanding,
  // so "secure" is still "inProgress", and port 8443 has not come into the tables.
  Vek::EventLoop::runFor(interval);
  ASSERT_EQ(web.answer(Reason::acl, "secure"), "inProgress");
  ASSERT_EQ(web.classOf(8443), "");

  // Only a removal from the refused rules, but not from those that the hardware holds.
  web.agent.setPolicy("web", {{{"https"}}});
  Vek::EventLoop::runFor(10 * interval);
  ASSERT_TRUE(web.agent.settle());
  EXPECT_THAT(hardware.untakenCalls(), IsEmpty());
  EXPECT_EQ(web.classOf(443), "https");
  // This is the port from the refused batch. An update worked out from the refused rules would
  // take it for present and merely remove "http", and 8443 would be missing for good.
  EXPECT_EQ(web.classOf(8443), "https");
  EXPECT_EQ(web.classOf(80), "");
  EXPECT_EQ(web.agent.installed("web", "Ethernet1"), installedOk);
}

// Here a request may need two answers, the asynchronous result of its programming and the result
// of its batch, and the second does not stand in for the first.
class AsyncBatches : public Batches {
 protected:
  AsyncBatches() : Batches(true) {}
};

TEST_F(AsyncBatches, ABatchResultLeavesTheAwaitedRequestWaiting) {
  agent.apply("Ethernet2", {"web"});
  hardware->absentIntfIs("Ethernet2");  // so its requests need no call, and go straight into batches
  // The batch result finishes Ethernet2, whose requests made no call. "secure" lies in the same
  // range of batches, but its asynchronous result is still held, so it stays open until the
  // release.
  hardware->batchOperationResultIs({"", batchFor("secure", 8443)});
  EXPECT_EQ(answer(Reason::intf, "Ethernet2"), "succeeded");
  EXPECT_EQ(answer(Reason::acl, "secure"), "inProgress");

  hardware->releaseResults();
  EXPECT_EQ(answer(Reason::acl, "secure"), "succeeded");
}

}  // namespace
}  // namespace Testing

// From a change of configuration, through the queue, to the hardware and back to the client's answer.

#include "varediz/servicepolicy/UpdateQueue.h"

#include "tests/servicepolicy/WebSwitch.h"
#include "varediz/types/ExternalData.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace Testing {
namespace {

using namespace Sim;
using testing::ElementsAre;
using testing::IsEmpty;

// One way in which the hardware may take and answer requests. The tests of EveryPlatform run
// against all the ways listed below and expect the same outcome from each, so they must not rely
// on when an answer comes.
struct Platform {
  const char* name;
  Mode mode;
  bool answersDuringCall = false;
  bool stashPerRequest = false;

  // PrintToStringParamName builds the test names from this output, and GoogleTest accepts only
  // unique names of letters, digits and underscores. A new platform's name has to keep to that.
  friend std::ostream& operator<<(std::ostream& stream, const Platform& platform) { return stream << platform.name; }
};

class EveryPlatform : public testing::TestWithParam<Platform>, public WebSwitch {
 protected:
  // GetParam can be used this early because GoogleTest sets the parameter before it constructs the
  // fixture. The mode shapes the hardware, while the stashing is an option of the agent.
  EveryPlatform() : WebSwitch(GetParam().mode, {.stashPerRequest = GetParam().stashPerRequest}) {
    hardware->answersDuringCallIs(GetParam().answersDuringCall);
  }
};

// The sets cover immediate, asynchronous and batched answers, and both kinds together. Where a
// third value is given without a name, it is answersDuringCall, so the order of the members of
// Platform matters here.
INSTANTIATE_TEST_SUITE_P(UpdateQueue, EveryPlatform,
                         testing::Values(Platform{"plain"}, Platform{.name = "stashing", .stashPerRequest = true},
                                         Platform{"async", {.async = true}},
                                         Platform{"asyncDuringCall", {.async = true}, true},
                                         Platform{"batched", {.batched = true}},
                                         Platform{"batchCommit", {.batched = true, .batchCommit = true}},
                                         Platform{"asyncAndBatched", {.async = true, .batched = true}, true}),
                         testing::PrintToStringParamName());

TEST_P(EveryPlatform, AChangeReachesTheHardwareAndIsAnswered) {
  const auto id = agent.ask(Reason::acl, "secure");
  setPort("secure", 8443);
  // The loop has not run since the change, so the request is open and the tables are still the old
  // ones on all platforms, even those that answer at once.
  EXPECT_EQ(agent.status->result(id).progress, Progress::inProgress);
  EXPECT_EQ(classOf(8443), "");

  ASSERT_TRUE(agent.settle());
  EXPECT_EQ(agent.status->result(id).progress, Progress::succeeded);
  EXPECT_EQ(agent.installed("web", "Ethernet1"), installedOk);
  EXPECT_EQ(classOf(8443), "https");
  // The old port must be gone too: the list was replaced, not added to.
  EXPECT_EQ(classOf(443), "");
}

TEST_P(EveryPlatform, InterfacesComeAndGoAndTheLastTakesThePolicyAlong) {
  // Carries out one binding to its end and returns just the calls of these three kinds. Each call
  // of it sees the calls made since the one before.
  const auto bind = [&](Ovnet::IntfId intf, const Binding& binding) {
    agent.apply(intf, binding);
    EXPECT_TRUE(agent.settle());
    EXPECT_EQ(answer(Reason::intf, intf.stringValue()), "succeeded");
    return hardware->calls().take({Operation::addIntfToPolicy, Operation::removeIntfFromPolicy, Operation::addRule});
  };

  // A further interface shares the table that is already there: one binding call and no addRule.
  EXPECT_THAT(bind("Ethernet2", {"web"}), ElementsAre("addIntfToPolicy web ipv4 Ethernet2"));
  EXPECT_EQ(agent.installed("web", "Ethernet2"), installedOk);
  EXPECT_THAT(bind("Ethernet1", {}), ElementsAre("removeIntfFromPolicy web ipv4 Ethernet1"));
  EXPECT_TRUE(agent.installed("web", "Ethernet1").isNone());
  EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet2"));
  // No removeIntfFromPolicy for the last interface, because the policy itself is deleted and the
  // binding goes with it. The empty hardware below confirms this.
  EXPECT_THAT(bind("Ethernet2", {}), IsEmpty());
  EXPECT_TRUE(hardware->empty());

  setPort("secure", 8443);
  // With web applied nowhere there is nothing to program, so the change is answered "ignored" and
  // leaves nothing behind in the queue.
  EXPECT_EQ(answer(Reason::acl, "secure"), "ignored");
  EXPECT_TRUE(agent.sm().updateQueue().empty());
}

TEST_P(EveryPlatform, AFailureIsReportedForAllThatItCoversAndTheQueueGoesOn) {
  uint16_t port = 1000;
  // The error strikes at the start, in the middle and at the end of a rewrite. At whichever step
  // it stops, the covered requests get the same answer and the queue recovers.
  for (const auto operation : {Operation::recreatePolicy, Operation::addRule, Operation::commitPolicy}) {
    SCOPED_TRACE(fmt::format("{}", operation));
    hardware->failNext("web", operation, "table full");
    setPort("secure", ++port);
    setPort("plain", ++port);
    agent.apply("Ethernet9", {"safe"});
    ASSERT_TRUE(agent.settle());
    EXPECT_EQ(answer(Reason::acl, "secure"), "failed: table full");
    // The request for "plain" has no error injected of its own. It is covered by the rewrite that
    // "secure" asked for, and so shares its failure.
    EXPECT_EQ(answer(Reason::acl, "plain"), "failed: table full");
    EXPECT_EQ(agent.installed("web", "Ethernet1"), failed("table full"));
    EXPECT_EQ(answer(Reason::intf, "Ethernet9"), "succeeded");

    // Frees Ethernet9, so that binding it in the next pass is a real request again.
    agent.apply("Ethernet9", {});
    setPort("plain", ++port);
    ASSERT_TRUE(agent.settle());
    EXPECT_EQ(answer(Reason::acl, "plain"), "succeeded");
    // By now "port" is the third value of the pass, 1003 in the first one, so the look-up finds
    // the rule of the rewrite that succeeded and not of the failed one.
    EXPECT_EQ(classOf(port), "http");
  }
}

TEST_P(EveryPlatform, OneFailedOptionFailsTheInterfaceThoughTheOthersSucceedLater) {
  // Fails one binding call only. The interface's other work may succeed after it, but must not
  // turn the answer or the status back into a success.
  hardware->failNext("web", Operation::addIntfToPolicy, "no room");
  agent.apply("Ethernet2", {"web"});
  ASSERT_TRUE(agent.settle());
  EXPECT_EQ(answer(Reason::intf, "Ethernet2"), "failed: no room");
  EXPECT_EQ(agent.installed("web", "Ethernet2"), failed("no room"));

  // The policy's rules are sound, so the next interface is bound to them as ever.
  hardware->calls().clear();
  agent.apply("Ethernet3", {"web"});
  ASSERT_TRUE(agent.settle());
  EXPECT_EQ(agent.installed("web", "Ethernet3"), installedOk);
  // The absence of commitPolicy is the point: a failed binding does not mark the policy's table as
  // failed, so Ethernet3 is simply bound, without a rewrite.
  EXPECT_THAT(hardware->calls().take({Operation::addIntfToPolicy, Operation::commitPolicy}),
              ElementsAre("addIntfToPolicy web ipv4 Ethernet3"));
}

TEST_P(EveryPlatform, AnOvertakenFallbackIsInstalledOnlyIfThePrimaryHasFailed) {
  // Queues all the changes before the loop runs: a rewrite, a fallback and a second rewrite.
  // Binding web alone at the start also takes away the fallback from the call before.
  const auto queueRewriteThenFallback = [&](uint16_t port) {
    agent.apply("Ethernet1", {"web"});
    setPort("secure", port);
    agent.apply("Ethernet1", {"web", "safe"});
    setPort("secure", port + 1);
    EXPECT_TRUE(agent.settle());
  };

  queueRewriteThenFallback(1000);
  // One commit covers both ports. As it succeeds, the request for "safe" finds the primary in
  // order and installs nothing.
  EXPECT_THAT(hardware->calls().take({Operation::commitPolicy}), ElementsAre("commitPolicy web ipv4"));
  EXPECT_THAT(hardware->policiesOn("Ethernet1"), ElementsAre("web"));

  hardware->failNext("web", Operation::commitPolicy, "table full");
  queueRewriteThenFallback(2000);
  // The rewrite for ports 2000 and 2001 failed at its commit, so "safe" stands in, and its class
  // "all" takes the traffic.
  EXPECT_EQ(classOf(2001), "all");
}

// Two kinds of unfinished work meet the restart: the rewrite for 8443 waits for a held result, and
// the binding of Ethernet2 has not been taken up yet.
TEST_P(EveryPlatform, StoppingAndStartingWithWorkUnderWayLosesNothing) {
  hardware->holdResults();
  setPort("secure", 8443);
  runBriefly();
  agent.apply("Ethernet2", {"web"});

  agent.sm().cleanup();
  // The new start reads the configuration afresh, so both changes have to come from there. The
  // results are released only afterwards, and one left over from before the restart must do no
  // harm.
  agent.start();
  runBriefly();
  hardware->releaseResults();
  ASSERT_TRUE(agent.settle());
  EXPECT_TRUE(agent.sm().updateQueue().empty());
  EXPECT_EQ(classOf(8443, "Ethernet1"), "https");
  EXPECT_EQ(classOf(8443, "Ethernet2"), "https");
}

class Merging : public testing::Test, public WebSwitch {
 protected:
  /// Makes the changes, and lets policies come and go, while the hardware takes no request.
  void whileBusy(const std::function<void()>& change) {
    // The two settings together keep the queue from taking requests. Turning the batch operations
    // off again is enough to let it go on, though the forced pause stays set.
    hardware->batchOperationsIs(true);
    hardware->forcedPauseIs(true);
    change();
    runBriefly();
    // Proves that the changes did meet a waiting queue. A test that has made calls before has to
    // clear them first, or this check fails.
    EXPECT_THAT(hardware->calls().texts(), IsEmpty());
    hardware->batchOperationsIs(false);
    EXPECT_TRUE(agent.settle());
  }

  // Puts a new configuration object under the old name, so the machine meets a successor to the
  // policy and not a change of the same one. The short run lets it notice the exchange before the
  // next change.
  void replaceWebBy(const Policy& policy) {
    const auto config = Selto::make<PolicyMap::PolicyMapConfig>("web");
    config->currCfgIs(makePolicy(policy));
    agent.policyConfig->pmapPut("web", config);
    runBriefly();
  }
};

TEST_F(Merging, ABurstOfChangesIsProgrammedOnce) {
  for (uint16_t port = 1; port <= 5; ++port) setPort("secure", port);
  // The five changes share one waiting request. It holds no copy of the list, so the rewrite uses
  // what is configured when it runs, port 5.
  EXPECT_EQ(agent.sm().updateQueue().pendingPolicyUpdateCount({Reason::acl, "secure"}), 1u);
  setPort("plain", 8080);
  agent.settle();

  EXPECT_EQ(hardware->calls().count(Operation::commitPolicy), 1u);
  EXPECT_EQ(classOf(5), "https");
  EXPECT_EQ(classOf(8080), "http");
  EXPECT_EQ(answer(Reason::acl, "plain"), "succeeded");
}

// Binds and unbinds Ethernet2 one to six times before the queue runs. Three flaps (on, off, on)
// cost one addition and no removal; four cost one addition and one removal. More flaps cost no
// more calls, and the last one decides.
TEST_F(Merging, TheLastWordOnAnInterfaceHolds) {
  for (int flaps = 1; flaps <= 6; ++flaps) {
    SCOPED_TRACE(flaps);
    for (int i = 1; i <= flaps; ++i) agent.apply("Ethernet2", {i % 2 ? "web" : ""});
    agent.settle();
    const bool bound = flaps % 2;
    EXPECT_EQ(classOf(443, "Ethernet2"), bound ? "https" : "");
    EXPECT_EQ(hardware->calls().count(Operation::addIntfToPolicy), 1u);
    EXPECT_EQ(hardware->calls().count(Operation::removeIntfFromPolicy), bound ? 0u : 1u);
    EXPECT_EQ(answer(Reason::intf, "Ethernet2"), "succeeded");

    agent.apply("Ethernet2", {});
    agent.settle();
    hardware->calls().clear();
  }
}

TEST_F(Merging, AnAdditionSupersedesTheSecondRemovalAfterTheFirstHasBeenTakenOut) {
  agent.apply("Ethernet2", {"web"});
  agent.settle();

  agent.apply("Ethernet2", {});
  agent.apply("Ethernet2", {"web"});
  agent.apply("Ethernet2", {});
  // The first removal has left the queue when this addition arrives, and the second still waits.
  // If the addition failed to supersede the second, that would run last and leave the interface
  // unbound, against the configuration.
  hardware->duringNext("web", Operation::removeIntfFromPolicy, [&] { agent.apply("Ethernet2", {"web"}); });
  agent.settle();
  EXPECT_EQ(classOf(443, "Ethernet2"), "https");
}

TEST_F(Merging, AChangeWhileThePolicyIsLeftEverywhereReachesTheTablesThatAnInterfaceComesBackTo) {
  for (const bool comesBack : {true, false}) {
    SCOPED_TRACE(comesBack);
    setPort("secure", 443);
    agent.apply("Ethernet1", {"web"});
    ASSERT_TRUE(agent.settle());
    hardware->calls().clear();
    // The removals wait until the interface comes back, which cancels them.
    whileBusy([&] {
      // Off, on and off again leaves web applied nowhere when the list changes, while the old
      // tables still exist behind the waiting removal. If the change were ignored for that reason,
      // a returning interface would find port 443 in them.
      agent.apply("Ethernet1", {});
      agent.apply("Ethernet1", {"web"});
      agent.apply("Ethernet1", {});
      setPort("secure", 8443);
      if (comesBack) agent.apply("Ethernet1", {"web"});
    });
    EXPECT_EQ(classOf(8443), comesBack ? "https" : "");
    // Holds in both passes: the table was either rewritten for 8443 or removed with its interface.
    EXPECT_EQ(classOf(443), "");
    if (!comesBack) {
      EXPECT_TRUE(hardware->empty()) << hardware->dump();
    }
  }
}

// A policy applied nowhere has nothing to program, and its deletion nothing to remove: the tables that an interface
// still holds while its removal waits go with that removal. Only the changes of those tables are carried out.
TEST_F(Merging, ARequestForAPolicyAppliedNowhereIsIgnoredUnlessItChangesTablesThatAnInterfaceStillHolds) {
  // One way to change something that web depends on, with the answer expected while the removal of
  // its interface waits. Without that wait the answer is "ignored" for all of them.
  struct Change {
    const char* name;
    Reason reason;
    const char* key;
    std::function<void()> make;
    const char* answerWhileBusy;
  };
  // The same classes in another order: a real change of the policy that alters neither classes nor
  // lists.
  const Policy reordered{{{"http"}, {"https"}}};
  const Change changes[] = {
      {"list", Reason::acl, "secure", [&] { setPort("secure", 8443); }, "succeeded"},
      {"class", Reason::classMap, "https", [&] { agent.setClassMap("https", {Sim::ipv4("plain")}); }, "succeeded"},
      {"policy", Reason::policy, "web", [&] { agent.setPolicy("web", reordered); }, "succeeded"},
      {"deletion", Reason::policy, "web", [&] { agent.deletePolicy("web"); }, "ignored"},
  };
  for (const bool busy : {false, true}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(fmt::format("{} busy {}", change.name, busy));
      // Each pass starts from the full set-up, since the one before has changed or deleted a part
      // of it and left web unbound.
      agent.setPolicy("web", {{{"https"}, {"http"}}});
      agent.setClassMap("https", {Sim::ipv4("secure")});
      setPort("secure", 443);
      agent.apply("Ethernet1", {"web"});
      ASSERT_TRUE(agent.settle());
      hardware->calls().clear();
      // So that only the change can answer.
      agent.sm().updateStatus({change.reason, change.key}, Progress::failed);

      if (busy) {
        // The removal is queued first and still holds the tables when the change is made. A
        // changed list, class or policy is then carried out, whereas the deletion has nothing of
        // its own to do.
        whileBusy([&] {
          agent.apply("Ethernet1", {});
          change.make();
        });
      } else {
        // Here the removal is finished before the change, so no table is left that the change
        // could concern, and the queue must stay empty.
        agent.apply("Ethernet1", {});
        ASSERT_TRUE(agent.settle());
        change.make();
        runBriefly();
        EXPECT_TRUE(agent.sm().updateQueue().empty());
      }
      EXPECT_EQ(answer(change.reason, change.key), busy ? change.answerWhileBusy : "ignored");
      // Whatever the answer, a change must not bring back a table for a policy that no interface
      // uses.
      EXPECT_TRUE(hardware->empty()) << hardware->dump();
    }
  }
}

// Three configurations follow one another while the queue waits: a reordering, a successor with
// "https" and then one with "http". Neither of the first two may reach the hardware, so the calls
// are one deletion and one programming of the last.
TEST_F(Merging, AReplacedPolicyIsDeletedAndItsSuccessorProgrammed) {
  whileBusy([&] {
    agent.setPolicy("web", {{{"http"}, {"https"}}});
    replaceWebBy({{{"https"}}});
    agent.setPolicy("web", {{{"http"}}});
  });
  EXPECT_THAT(hardware->calls().texts(), ElementsAre("deletePolicy web ipv4", "createPolicy web ipv4",
                                                     "addRule web ipv4 http/plain#0", "commitPolicy web ipv4"));
  EXPECT_EQ(answer(Reason::policy, "web"), "succeeded");
}

// A removal acts on the policy that asked for it. One that waited while the policy was replaced or deleted and made
// again does not program the successor, whose table would then go with its predecessor's deletion.
TEST_F(Merging, ARemovalThatWaitedWhileThePolicyWasMadeAgainLeavesTheSuccessorProgrammed) {
  for (const bool reprograms : {false, true}) {
    for (const bool deleted : {false, true}) {
      SCOPED_TRACE(fmt::format("reprograms {}, deleted {}", reprograms, deleted));
      // When set, a removal programs the policy instead of making a plain removal call, which is
      // the case where it could touch the successor.
      hardware->reprogramPolicyOnIntfChangeIs(reprograms);
      agent.setPolicy("web", {{{"https"}, {"http"}}});
      agent.apply("Ethernet2", {"web"});
      ASSERT_TRUE(agent.settle());
      hardware->calls().clear();

      whileBusy([&] {
        agent.apply("Ethernet2", {});
        if (!deleted) return replaceWebBy({{{"https"}}});
        agent.deletePolicy("web");
        // Lets the deletion be noticed. Without this run, making the policy again might look like
        // a mere change of the old one.
        runBriefly();
        agent.setPolicy("web", {{{"https"}}});
      });
      EXPECT_EQ(agent.installed("web", "Ethernet1"), installedOk);
      EXPECT_EQ(answer(Reason::policy, "web"), "succeeded");
      EXPECT_EQ(classOf(443), "https");
      // The successor lacks the class "http", so port 80 would betray rules left over from the
      // policy before.
      EXPECT_EQ(classOf(80), "");
      EXPECT_EQ(classOf(443, "Ethernet2"), "");
    }
  }
}

// The waiting addition is made for web as the primary, and then web is named as the fallback as
// well. If the queue went on counting the old entry, it would merge the last addition into a
// request that no longer exists, and Ethernet2 would stay unbound.
TEST_F(Merging, AnAdditionThatBecomesAFallbacksWhileItWaitsDoesNotSwallowLaterOnes) {
  agent.apply("Ethernet2", {"web"});
  agent.apply("Ethernet2", {"web", "web"});
  agent.settle();
  agent.apply("Ethernet2", {});
  agent.settle();

  agent.apply("Ethernet2", {"web"});
  agent.settle();
  EXPECT_EQ(classOf(443, "Ethernet2"), "https");
}

TEST_F(Merging, AChangeMergedAfterAProgrammingIsNotCoveredByIt) {
  // The slow commit ends the slice after the first rewrite. That one has already put 8080 into the
  // table, but the request for "plain" still waits to be answered as covered.
  hardware->slowDown(Operation::commitPolicy, 2);
  setPort("secure", 8443);
  setPort("plain", 8080);
  Vek::EventLoop::runDue();
  ASSERT_EQ(classOf(8080), "http");
  ASSERT_EQ(answer(Reason::acl, "plain"), "inProgress");

  // Merges into the waiting request and makes it newer than the rewrite. Answered as covered, it
  // would leave the table at 8080 while the client reads "succeeded".
  setPort("plain", 8081);
  agent.settle();
  EXPECT_EQ(classOf(8081), "http");
}

TEST_F(Merging, ASupersededRemovalDoesNotInheritAnotherRequestsError) {
  agent.setPolicy("hollow", {});
  agent.apply("Ethernet2", {"hollow"});
  agent.settle();

  hardware->failNext("web", Operation::commitPolicy, "table full");
  setPort("secure", 8443);
  // The empty name unbinds, so this queues off, on, off, on behind the rewrite that fails. A
  // superseded removal makes no call and has no result of its own, and must not pass on the "table
  // full" of web.
  for (const char* policy : {"", "hollow", "", "hollow"}) agent.apply("Ethernet2", {policy});
  agent.settle();
  EXPECT_EQ(answer(Reason::intf, "Ethernet2"), "succeeded");
}

// The binding made in "default" is taken out there, ahead of the move to "red", though the interface comes back and is
// asked for again in "default" while the move waits: where the policy's table stands failed, its addition in "red"
// binds nothing, and its removal from "red" would have met the binding that "default" kept.
TEST(InterfaceRequests, OfAnInterfaceThatMovesAndComesBackLeaveItsFirstVrfFirst) {
  const Mode modes[] = {{},
                        {.async = true},
                        {.batched = true},
                        {.batched = true, .batchCommit = true},
                        {.inPlace = InPlace::byClass, .async = true, .batched = true}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(fmt::format("{}", mode));
    WebSwitch s(mode, {.mapType = PolicyMap::MapType::pbr, .allowL2Intf = false});
    s.agent.setRouted("Ethernet1");
    s.agent.setRouted("Ethernet2");
    s.agent.apply("Ethernet2", {.primary = "web"});
    EXPECT_TRUE(s.agent.settle());
    // A lasting failure, so that web's table still stands failed when the interface comes back. A
    // single one would be repaired by the next rewrite.
    s.hardware->failAlways("web", Operation::commitPolicy, "table full");
    s.setPort("secure", 8443);
    EXPECT_TRUE(s.agent.settle());
    s.hardware->calls().clear();

    // Holds the queue while the interface goes to "red", returns to "default" and is asked for
    // again there. The short runs in between turn each step into requests of its own.
    s.hardware->batchOperationsIs(true);
    s.hardware->forcedPauseIs(true);
    s.agent.setRouted("Ethernet1", "red");
    runBriefly();
    s.agent.setRouted("Ethernet1");
    runBriefly();
    s.agent.apply("Ethernet1", {.primary = "web", .behavior = PolicyMap::FallbackBehavior::behaviorA});
    runBriefly();
    // Goes back to the mode's own setting and not simply to false, as some of the modes are
    // batched.
    s.hardware->batchOperationsIs(mode.batched);
    s.hardware->forcedPauseIs(false);
    EXPECT_TRUE(s.agent.settle());

    EXPECT_THAT(s.hardware->misnamedRemovals(), IsEmpty());
    std::vector<std::string> removals;
    for (const auto& call : s.hardware->calls().all()) {
      if (call.operation == Operation::removeIntfFromPolicy)
        removals.push_back(fmt::format("{} from {}", call.detail, call.vrf));
    }
    // The order matters as much as the number: the old binding in "default" is taken out first,
    // and no second removal from there follows.
    EXPECT_THAT(removals, ElementsAre("Ethernet1 from default", "Ethernet1 from red"));
  }
}

// merge returns true if a waiting entry has taken the request in, and false if the caller must
// queue it. The addition for "red" may join past a removal in "red", but once a removal in "blue"
// waits, it has to go behind that one.
TEST(UpdateQueue, AnAdditionDoesNotJumpARemovalInAnotherVrf) {
  PolicyMap::PolicyUpdateRequest addition(Reason::intf, "Ethernet2", PolicyMap::policyMapSmCommonDataFactory({"web"}),
                                          true);
  addition.vrfName = "red";
  auto removal = addition;
  removal.remove = true;

  PolicyMap::UpdateQueue queue;
  queue.pendingPolicyUpdateEnq(addition, true);
  queue.pendingPolicyUpdateEnq(removal, true);
  EXPECT_TRUE(queue.merge(addition));

  removal.vrfName = "blue";
  queue.pendingPolicyUpdateEnq(removal, true);
  EXPECT_FALSE(queue.merge(addition));
}

// An interface that goes to "red" and back to "default" is taken out of "default" first, whatever later additions in
// "default" are merged: its binding there is not the one that they make again. Where it stays in one VRF, a merged
// addition supersedes every removal of the entry before it.
TEST(UpdateQueue, AMergedAdditionSupersedesNoRemovalFromBeforeAMove) {
  for (const bool moves : {true, false}) {
    SCOPED_TRACE(moves ? "moves" : "stays");
    PolicyMap::UpdateQueue queue;
    const auto policy = PolicyMap::policyMapSmCommonDataFactory({"web"});
    uint64_t number = 0;
    // The numbers rise in the order in which the requests are made, as they would for requests
    // that arrive one after another.
    const auto request = [&](bool remove, const char* vrf) {
      PolicyMap::PolicyUpdateRequest request(Reason::intf, "Ethernet2", policy, true);
      request.remove = remove;
      request.vrfName = vrf;
      request.enqueueNumber = ++number;
      return request;
    };
    // In the second pass the "other" VRF is "default" too, so the same five steps describe an
    // interface that stays where it is.
    const char* away = moves ? "red" : "default";
    // Out of "default", into the other VRF, out of it, back into "default" and out once more. A
    // request is queued only if it could not be merged, and the final addition below must be
    // merged.
    for (const auto& [remove, vrf] : std::vector<std::pair<bool, const char*>>{
             {true, "default"}, {false, away}, {true, away}, {false, "default"}, {true, "default"}}) {
      const auto each = request(remove, vrf);
      if (!queue.merge(each)) queue.pendingPolicyUpdateEnq(each, true);
    }
    EXPECT_TRUE(queue.merge(request(false, "default")));

    std::vector<bool> superseded;
    while (!queue.empty()) {
      const auto taken = queue.pendingPolicyUpdateDeq();
      // A superseded removal is not erased from the queue but comes out with a mark, so all three
      // are seen here in their order.
      if (taken.request.remove) superseded.push_back(taken.superseded);
    }
    // After a move only the last removal is superseded, as the final addition undoes just that
    // one. The removals from the first stay in "default" and from "red" must still be carried out.
    EXPECT_THAT(superseded, moves ? ElementsAre(false, false, true) : ElementsAre(true, true, true));
  }
}

// Six additions of 0.3 seconds each are queued. After three, 0.9 seconds, the run still takes
// another. After four, 1.2 seconds, it stops and leaves two for the next slice. The time is looked
// at between requests, so a call is not cut short.
TEST(QueueRun, StopsTakingRequestsWhenItsTimeIsUp) {
  WebSwitch s;
  s.hardware->slowDown(Operation::addIntfToPolicy, 0.3);
  for (uint16_t port = 2; port <= 7; ++port) s.agent.apply({Ovnet::IntfId::Kind::ethernet, port}, {"web"});

  Vek::EventLoop::runDue();
  EXPECT_EQ(s.hardware->calls().count(Operation::addIntfToPolicy), 4u);
  Vek::EventLoop::runDue();
  EXPECT_EQ(s.hardware->calls().count(Operation::addIntfToPolicy), 6u);
}

TEST(QueueRun, EndsWithOneBatchCommitUnlessAllItsRequestsFailed) {
  WebSwitch s({.batchCommit = true});
  s.agent.apply("Ethernet2", {"web"});
  s.agent.apply("Ethernet3", {"web"});
  s.agent.settle();
  EXPECT_EQ(s.hardware->calls().count(Operation::batchCommitPolicy), 1u);

  s.hardware->failNext("web", Operation::addRule, "table full");
  s.setPort("secure", 8443);
  s.agent.settle();
  // The count is still the one from before: the single request of this run failed, so there was
  // nothing to commit.
  EXPECT_EQ(s.hardware->calls().count(Operation::batchCommitPolicy), 1u);
}

TEST(InterfaceRequests, ReprogramThePolicyIfTheHelperAsksForThat) {
  WebSwitch s;
  s.hardware->reprogramPolicyOnIntfChangeIs(true);
  s.agent.apply("Ethernet2", {"web"});
  s.agent.apply("Ethernet1", {});
  s.agent.settle();

  // One commit for the addition and one for the removal, and no binding calls: the interfaces are
  // passed on with the programming itself.
  EXPECT_THAT(
      s.hardware->calls().texts({Operation::commitPolicy, Operation::addIntfToPolicy, Operation::removeIntfFromPolicy}),
      ElementsAre("commitPolicy web ipv4", "commitPolicy web ipv4"));
  EXPECT_THAT(s.hardware->intfsOf("web"), ElementsAre("Ethernet2"));
}

// The removal of an interface that reprograms the policy answers for the interfaces that remain, and the one that it
// took out keeps no status: a port-channel bound whole, or a subinterface, as an Ethernet interface.
TEST(InterfaceRequests, ThatReprogramThePolicyForARemovalLeaveTheRemovedInterfaceNoStatus) {
  for (const char* intf : {"Ethernet2", "Port-Channel1", "Port-Channel1.10"}) {
    for (const char* earlier : {"installed", "failed"}) {
      SCOPED_TRACE(testing::Message() << intf << ", " << earlier << " before");
      // A new switch for each combination, so that no status or binding of the interface before
      // can hide a leftover.
      WebSwitch s;
      s.hardware->reprogramPolicyOnIntfChangeIs(true);
      s.agent.setLag("Ethernet4", "Port-Channel1");
      s.agent.apply(intf, {"web"});
      ASSERT_TRUE(s.agent.settle());
      // The array holds plain character pointers. Comparing through string_view compares the text
      // and not the addresses.
      if (earlier == std::string_view("failed")) {
        s.hardware->failNext("web", Operation::commitPolicy, "table full");
        s.setPort("secure", 8443);
        ASSERT_TRUE(s.agent.settle());
        ASSERT_EQ(s.agent.installed("web", intf), failed("table full"));
      } else {
        ASSERT_EQ(s.agent.installed("web", intf), installedOk);
      }

      s.agent.apply(intf, {});
      ASSERT_TRUE(s.agent.settle());
      EXPECT_THAT(s.hardware->intfsOf("web"), ElementsAre("Ethernet1"));
      EXPECT_EQ(s.agent.installed("web", "Ethernet1"), installedOk);
      // A reprogramming for a removal reports for the interfaces that remain. The one taken out
      // must lose its status, whether it was "installed" or "failed" before.
      EXPECT_TRUE(s.agent.installed("web", intf).isNone()) << s.agent.installed("web", intf);
    }
  }
}

TEST(InterfaceRequests, SucceedWithoutACallIfTheInterfaceHasGoneMeanwhile) {
  WebSwitch s;
  s.agent.apply("Ethernet2", {"web"});
  // The interface disappears after it was configured but before its request is taken up. There is
  // nothing left to bind, which counts as done and not as an error.
  s.hardware->absentIntfIs("Ethernet2");
  s.agent.settle();
  EXPECT_THAT(s.hardware->calls().texts(), IsEmpty());
  EXPECT_EQ(s.answer(Reason::intf, "Ethernet2"), "succeeded");
}

TEST(InterfaceRequests, LeaveOutMacWhenItIsMatchedInTheIpTables) {
  WebSwitch s({}, {.allowMacAcl = true, .matchMacInIpDb = true});
  s.agent.apply("Ethernet2", {"web"});
  s.agent.settle();
  EXPECT_EQ(s.classOf(443, "Ethernet2"), "https");
}

// Two bindings are queued at once, so at the first call the configuration already says "safe".
// With a stash per request, the helper still sees "web" while web is added, no primary while it is
// removed, and "safe" at the commit of safe.
TEST(Stashes, ShowTheHelperTheConfigurationForWhichARequestWasMade) {
  WebSwitch s({}, {.stashPerRequest = true});
  const auto shown = [&](Ovnet::IntfId intf) {
    return s.hardware->policyGlobalExternalData()->intfDetail({intf, intf});
  };
  std::vector<Selto::String> seen;
  const auto look = [&] { seen.push_back(shown("Ethernet2").primaryPolicy); };

  s.agent.apply("Ethernet2", {"web"});
  s.agent.apply("Ethernet2", {"safe", "", PolicyMap::FallbackBehavior::behaviorB});
  s.hardware->duringNext("web", Operation::addIntfToPolicy, look);
  s.hardware->duringNext("web", Operation::removeIntfFromPolicy, look);
  s.hardware->duringNext("safe", Operation::commitPolicy, look);
  s.agent.settle();
  EXPECT_THAT(seen, ElementsAre("web", "", "safe"));
  // The primary policy is the second member of IntfBehavior, but the first of the binding passed
  // to apply, so the two lists of values are not in the same order.
  EXPECT_EQ(shown("Ethernet2"), (PolicyMap::IntfBehavior{"", "safe", PolicyMap::FallbackBehavior::behaviorB}));

  ASSERT_EQ(shown("Ethernet1").primaryPolicy, "web");
  s.agent.deletePolicy("web");
  s.agent.settle();
  // Deleting web must drop the detail of the interface bound to it, and leave that of Ethernet2
  // alone.
  EXPECT_FALSE(shown("Ethernet1"));
  EXPECT_EQ(shown("Ethernet2").primaryPolicy, "safe");
}

}  // namespace
}  // namespace Testing

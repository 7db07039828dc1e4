// With batch commits: a request is answered, and its status written, once the commit that carries it has answered.

#include <memory>

#include "tests/servicepolicy/WebSwitch.h"

namespace Testing {
namespace {

using namespace Sim;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

/// With batch commits alone, and with batch results that carry the commit's outcome. "p" has the class "https" of
/// "web", and is applied nowhere yet.
class BatchCommits : public testing::TestWithParam<Mode>, public WebSwitch {
 protected:
  BatchCommits() : WebSwitch(GetParam()) {
    agent.setPolicy("p", {{{"https"}}});
    EXPECT_TRUE(agent.settle());
    hardware->calls().clear();
  }

  size_t commits() const { return hardware->calls().count(Operation::batchCommitPolicy); }
};

const auto modes = testing::Values(Mode{.batchCommit = true}, Mode{.batched = true, .batchCommit = true});
const auto modeName = [](const auto& info) { return info.param.batched ? "withBatchResults" : "alone"; };
INSTANTIATE_TEST_SUITE_P(UpdateQueue, BatchCommits, modes, modeName);

TEST_P(BatchCommits, ARunWhoseLastRequestFailedCommitsWhatItsOtherRequestsProgrammed) {
  agent.apply("Ethernet2", {"safe"});
  ASSERT_TRUE(agent.settle());
  hardware->calls().clear();

  hardware->failNext("safe", Operation::addIntfToPolicy, "busy");
  agent.apply("Ethernet4", {"p"});
  agent.apply("Ethernet3", {"safe"});
  ASSERT_TRUE(agent.settle());
  agent.wait(60);
  EXPECT_EQ(commits(), 1u);
  EXPECT_EQ(agent.installed("p", "Ethernet4"), installedOk);
  EXPECT_EQ(answer(Reason::intf, "Ethernet4"), "succeeded");
  EXPECT_EQ(classOf(443, "Ethernet4"), "https");
  EXPECT_EQ(agent.installed("safe", "Ethernet3"), failed("busy"));
  EXPECT_THAT(hardware->policiesOn("Ethernet3"), IsEmpty());
}

TEST_P(BatchCommits, AFailedCommitFailsWhatItCarried) {
  hardware->failNext({}, Operation::batchCommitPolicy, "commit refused");
  agent.apply("Ethernet4", {"p"});
  ASSERT_TRUE(agent.settle());
  agent.wait(60);
  EXPECT_EQ(agent.installed("p", "Ethernet4"), failed("commit refused"));
  EXPECT_EQ(answer(Reason::intf, "Ethernet4"), "failed: commit refused");
  EXPECT_THAT(hardware->policiesOn("Ethernet4"), IsEmpty());
}

TEST_P(BatchCommits, ARunWhoseRequestsAllFailedCommitsNothing) {
  hardware->failNext("web", Operation::addRule, "table full");
  setPort("secure", 8443);
  ASSERT_TRUE(agent.settle());
  EXPECT_EQ(commits(), 0u);
  EXPECT_EQ(answer(Reason::acl, "secure"), "failed: table full");
}

TEST_P(BatchCommits, AFailureOfTheSameTypeLaterInTheRunIsTheAnswer) {
  agent.apply("Ethernet4", {"p"});
  ASSERT_TRUE(agent.settle());

  // Both policies have the list: "p" is rewritten first, and "web" fails after it.
  hardware->failNext("web", Operation::addRule, "table full");
  setPort("secure", 8443);
  ASSERT_TRUE(agent.settle());
  EXPECT_EQ(answer(Reason::acl, "secure"), "failed: table full");
  EXPECT_EQ(agent.installed("p", "Ethernet4"), installedOk);
  EXPECT_EQ(classOf(8443, "Ethernet4"), "https");
  EXPECT_EQ(agent.installed("web", "Ethernet1"), failed("table full"));
}

TEST_P(BatchCommits, AnInterfaceThatFailsWhileItsPolicyAwaitsTheCommitStaysFailed) {
  setPort("secure", 8443);
  hardware->failNext("web", Operation::addIntfToPolicy, "busy");
  agent.apply("Ethernet2", {"web"});
  ASSERT_TRUE(agent.settle());
  EXPECT_EQ(agent.installed("web", "Ethernet1"), installedOk);
  EXPECT_EQ(classOf(8443), "https");
  EXPECT_EQ(agent.installed("web", "Ethernet2"), failed("busy"));
  EXPECT_THAT(hardware->policiesOn("Ethernet2"), IsEmpty());
}

TEST_P(BatchCommits, TheFallbackStaysInWhileTheRewriteOfItsPrimaryFailsToCommit) {
  agent.apply("Ethernet1", {"web", "safe"});
  ASSERT_TRUE(agent.settle());
  // The fallback comes in ahead of the rewrite, which fails: the run commits it all the same.
  hardware->failNext("web", Operation::addRule, "table full");
  setPort("secure", 8443);
  ASSERT_TRUE(agent.settle());
  ASSERT_EQ(agent.sm().intfFallbackPolicy("Ethernet1"), "safe");
  EXPECT_EQ(agent.installed("safe", "Ethernet1"), installedOk);
  EXPECT_THAT(hardware->policiesOn("Ethernet1"), Contains("safe"));

  hardware->failNext({}, Operation::batchCommitPolicy, "commit refused");
  setPort("secure", 8444);
  ASSERT_TRUE(agent.settle());
  EXPECT_EQ(agent.installed("web", "Ethernet1"), failed("commit refused"));
  EXPECT_EQ(answer(Reason::acl, "secure"), "failed: commit refused");
  EXPECT_EQ(agent.sm().intfFallbackPolicy("Ethernet1"), "safe");
  EXPECT_THAT(hardware->policiesOn("Ethernet1"), Contains("safe"));

  setPort("secure", 8445);
  ASSERT_TRUE(agent.settle());
  EXPECT_EQ(agent.installed("web", "Ethernet1"), installedOk);
  EXPECT_EQ(agent.sm().intfFallbackPolicy("Ethernet1"), "");
  EXPECT_THAT(hardware->policiesOn("Ethernet1"), ElementsAre("web"));
  EXPECT_EQ(classOf(8445), "https");
}

TEST_P(BatchCommits, AFallbackThatComesInWithTheFailedCommitFailsWithIt) {
  agent.apply("Ethernet1", {"web", "safe"});
  ASSERT_TRUE(agent.settle());
  hardware->failNext({}, Operation::batchCommitPolicy, "commit refused");
  setPort("secure", 8443);
  ASSERT_TRUE(agent.settle());
  agent.wait(60);
  EXPECT_EQ(agent.installed("web", "Ethernet1"), failed("commit refused"));
  EXPECT_EQ(agent.installed("safe", "Ethernet1"), failed("commit refused"));
  EXPECT_THAT(hardware->policiesOn("Ethernet1"), IsEmpty());
}

TEST(BatchCommitsWithBatchResults, ARunHeldUpByABatchInProgressCommitsWhatItCarriedOutBeforeItsBatchIsReported) {
  for (const char* commitError : {"", "commit refused"}) {
    SCOPED_TRACE(*commitError ? "the commit fails" : "the commit succeeds");
    WebSwitch s({.batched = true, .batchCommit = true});
    if (*commitError) s.hardware->failNext({}, Operation::batchCommitPolicy, commitError);
    s.hardware->duringNext("web", Operation::addIntfToPolicy, [&] { s.hardware->batchInProgressIs(true); });
    s.hardware->failNext("safe", Operation::addRule, "busy");
    s.agent.apply("Ethernet2", {"web"});
    s.agent.apply("Ethernet3", {"safe"});
    runBriefly();
    // The batch that carries the addition is reported only once the hardware is free again: its result must not come
    // before the commit of what the run had carried out.
    EXPECT_EQ(s.hardware->calls().count(Operation::batchCommitPolicy), 1u);

    s.hardware->batchInProgressIs(false);
    ASSERT_TRUE(s.agent.settle());
    EXPECT_EQ(s.agent.installed("web", "Ethernet2"), *commitError ? failed(commitError) : installedOk);
    EXPECT_EQ(s.agent.installed("safe", "Ethernet3"), failed("busy"));
    EXPECT_EQ(s.hardware->policiesOn("Ethernet2").empty(), *commitError != 0);
  }
}

/// A change whose one commit fails, and what it says of it then.
struct FailedCommit {
  const char* name;
  std::function<void(WebSwitch&)> change;
  Reason reason;
  const char* key;
  /// The interfaces that the change fails. The hardware holds nothing on them meanwhile.
  std::vector<Ovnet::IntfId> failedOn;
};

class FailedCommits : public testing::TestWithParam<Mode> {
 protected:
  /// The mode's switch, in place by class where the change is simple, with its answers held back and then coming a
  /// batch at a time, each with its own batch's outcome.
  static std::unique_ptr<WebSwitch> inPlaceWithHeldAnswers() {
    Mode mode = GetParam();
    mode.inPlace = InPlace::byClass;
    auto s = std::make_unique<WebSwitch>(mode);
    s->hardware->conditionalInPlaceUpdateIs(true);
    s->hardware->batchAnswerIntervalIs(0.06);
    s->hardware->holdResults();
    return s;
  }
};
INSTANTIATE_TEST_SUITE_P(UpdateQueue, FailedCommits, modes, modeName);

TEST_P(FailedCommits, FailEachRequestThatTheyCarriedUntilTheNextCommitSucceeds) {
  const FailedCommit cases[] = {
      {"rewrite", [](WebSwitch& s) { s.setPort("secure", 8443); }, Reason::acl, "secure", {"Ethernet1"}},
      {"covered rewrite",
       [](WebSwitch& s) {
         s.setPort("secure", 8443);
         s.setPort("plain", 8080);
       },
       Reason::acl,
       "plain",
       {"Ethernet1"}},
      {"addition", [](WebSwitch& s) { s.agent.apply("Ethernet2", {"web"}); }, Reason::intf, "Ethernet2", {"Ethernet2"}},
      {"addition that reprograms",
       [](WebSwitch& s) {
         s.hardware->reprogramPolicyOnIntfChangeIs(true);
         s.agent.apply("Ethernet2", {"web"});
       },
       Reason::intf,
       "Ethernet2",
       {"Ethernet1", "Ethernet2"}},
  };
  for (const auto& [name, change, reason, key, failedOn] : cases) {
    SCOPED_TRACE(name);
    WebSwitch s(GetParam());
    s.hardware->failNext({}, Operation::batchCommitPolicy, "commit refused");
    change(s);
    ASSERT_TRUE(s.agent.settle());
    EXPECT_EQ(s.answer(reason, key), "failed: commit refused");
    for (const Ovnet::IntfId intf : failedOn) {
      EXPECT_EQ(s.agent.installed("web", intf), failed("commit refused")) << intf;
      EXPECT_THAT(s.hardware->policiesOn(intf), IsEmpty()) << intf;
    }

    // Rewritten, it comes in whole.
    s.setPort("secure", 8444);
    s.setPort("plain", 8081);
    ASSERT_TRUE(s.agent.settle());
    for (const Ovnet::IntfId intf : failedOn) {
      EXPECT_EQ(s.agent.installed("web", intf), installedOk) << intf;
      EXPECT_EQ(s.classOf(8444, intf), "https") << intf;
      EXPECT_EQ(s.classOf(8081, intf), "http") << intf;
    }
  }
}

// A refused commit leaves the hardware the rules from before. The next programming of the option must not update in
// place from the refused ones, also where it comes before the answer for the batch that carried them.
TEST_P(FailedCommits, LeaveTheNextProgrammingNoRulesToUpdateInPlaceFrom) {
  // The answers come only once both changes are programmed.
  const auto held = inPlaceWithHeldAnswers();
  WebSwitch& s = *held;
  // Only a removal, which the hardware refuses: it keeps "https" in front of "http".
  s.hardware->failNext({}, Operation::batchCommitPolicy, "commit refused");
  s.agent.setPolicy("web", {{{"https"}}});
  runBriefly();
  // Only an addition to the refused rules, but an inversion of those that the hardware holds.
  s.agent.setPolicy("web", {{{"http"}, {"https"}}});
  runBriefly();

  s.hardware->releaseResults();
  ASSERT_TRUE(s.agent.settle());
  EXPECT_THAT(s.hardware->untakenCalls(), IsEmpty());
  EXPECT_EQ(s.agent.installed("web", "Ethernet1"), installedOk);
  EXPECT_EQ(s.classOf(80), "http");
  EXPECT_EQ(s.classOf(443), "https");
}

// The success of an earlier programming, answered after the refusal, says nothing of the rules that the refused one
// left: the next programming must still not update in place from those.
TEST_P(FailedCommits, LeaveTheMarkOfTheRefusalToAnEarlierProgrammingsLateSuccess) {
  const auto held = inPlaceWithHeldAnswers();
  WebSwitch& s = *held;
  // Taken: the table is made again with "https" on port 444, in front of "http" on port 80.
  s.setPort("secure", 444);
  runBriefly();
  // Only a removal, which the hardware refuses: it keeps "http".
  s.hardware->failNext({}, Operation::batchCommitPolicy, "commit refused");
  s.agent.setPolicy("web", {{{"https"}}});
  runBriefly();
  // The first answer, the taken rewrite's, comes now. The refusal's comes only after the next programming.
  s.hardware->releaseResults();
  runBriefly();
  // Only an addition to the refused rules, but not to those that the hardware holds, where "http" is on port 80.
  s.setPort("plain", 8080);
  s.agent.setPolicy("web", {{{"https"}, {"http"}}});
  runBriefly();

  ASSERT_TRUE(s.agent.settle());
  s.agent.wait(1);
  EXPECT_THAT(s.hardware->untakenCalls(), IsEmpty());
  EXPECT_EQ(s.agent.installed("web", "Ethernet1"), installedOk);
  EXPECT_EQ(s.classOf(444), "https");
  EXPECT_EQ(s.classOf(8080), "http");
  EXPECT_EQ(s.classOf(80), "");
}

}  // namespace
}  // namespace Testing

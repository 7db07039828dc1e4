// Status requests, the sweeper, and the status that the hardware reports by itself.

#include "tests/servicepolicy/WebSwitch.h"
#include "tests/support/Diagnostics.h"
#include "varediz/types/IntfRecords.h"

namespace Testing {
namespace {

using namespace Sim;
using PolicyMap::PolicyMapStatusRequestDir;

// Each test gets a running switch of its own, since WebSwitch starts the agent in its constructor
// and stops it in its destructor, after the test body. The helpers go round policies and hardware:
// one hands a result straight to the state machine, the other reads what the status holds for a
// request.
class StatusRequests : public testing::Test, public WebSwitch {
 protected:
  Progress progressOf(Kesh::UniqueId id) const { return agent.status->result(id).progress; }
  // The result is filed under the reason and the name together, so "a" and "b" need not be
  // configured lists.
  void record(const Selto::String& acl, Progress progress) { agent.sm().updateStatus({Reason::acl, acl}, progress); }
};

TEST_F(StatusRequests, AnAnswerFollowsItsRequestAndGoesWithIt) {
  const auto id = agent.ask(Reason::acl, "a");
  const auto other = agent.ask(Reason::acl, "a");
  EXPECT_EQ(progressOf(id), Progress::ignored);
  record("a", Progress::inProgress);
  EXPECT_EQ(progressOf(id), Progress::inProgress);

  record("b", Progress::failed);
  // An id that is in use is pointed at another key here. The failure of "b" was recorded before,
  // so the request takes it from what is stored, and the later success of "a" reaches only the
  // other request.
  agent.client->statusRequestIs(id, {Reason::acl, "b"});
  record("a", Progress::succeeded);
  EXPECT_EQ(progressOf(id), Progress::failed);
  EXPECT_EQ(progressOf(other), Progress::succeeded);

  agent.client->statusRequestDel(id);
  record("b", Progress::succeeded);
  EXPECT_THAT(agent.status->result().keys(), testing::ElementsAre(other));
}

TEST_F(StatusRequests, NothingToDoOverwritesAnyResultButOneInProgress) {
  record("a", Progress::inProgress);
  record("a", Progress::ignored);
  EXPECT_EQ(answer(Reason::acl, "a"), "inProgress");
  record("a", Progress::succeeded);
  // The same call that left inProgress alone now replaces a finished result.
  record("a", Progress::ignored);
  EXPECT_EQ(answer(Reason::acl, "a"), "ignored");
}

TEST_F(StatusRequests, AChangeThatNeedsNoProgrammingIsAnsweredAtOnce) {
  // These are the classes that WebSwitch has already set, so nothing has to be programmed. The
  // action added to "https" below is a real change.
  agent.setPolicy("web", {{{"https"}, {"http"}}});
  EXPECT_EQ(answer(Reason::policy, "web"), "ignored");
  agent.setPolicy("web", {{{"https", {action(PolicyMap::ActionType::classWidePlain)}}, {"http"}}});
  EXPECT_EQ(answer(Reason::policy, "web"), "succeeded");
}

TEST_F(StatusRequests, AReplacedClientKeepsOnlyTheRequestsThatItStillHas) {
  record("b", Progress::succeeded);
  const auto dropped = agent.ask(Reason::acl, "a");
  const auto changed = agent.ask(Reason::acl, "a");
  const auto added = Kesh::generateUniqueId();
  const auto successor = Selto::make<PolicyMapStatusRequestDir>("cli");
  for (const auto id : {changed, added}) successor->statusRequestIs(id, {Reason::acl, "b"});

  agent.statusRequestDir->entityPtrIs("cli", successor);
  // agent.client is still the replaced directory. Writing to it shows that the agent no longer
  // listens there: the dropped id must not come back.
  agent.client->statusRequestIs(dropped, {Reason::acl, "b"});
  EXPECT_THAT(agent.status->result().keys(), testing::ElementsAre(changed, added));
  EXPECT_EQ(progressOf(changed), Progress::succeeded);

  // An entry of another type under the same name counts as a client without requests.
  agent.statusRequestDir->entityPtrIs("cli", Selto::make<Vek::Dir>());
  EXPECT_TRUE(agent.status->result().empty());
}

TEST_F(StatusRequests, AClientMayWithdrawItsRequestsAsItHearsAnAnswer) {
  agent.ask(Reason::acl, "a");
  agent.ask(Reason::acl, "a");
  // The callback deletes both requests while the answers to "a" are being written, so the set of
  // requests changes under the code that goes through it. No answer may be left for a request that
  // is already gone.
  const auto watch = Selto::subscribe(agent.status, PolicyMap::PolicyMapTypeStatus::resultField,
                                      [&] { agent.client->statusRequestDelAll(); });
  record("a", Progress::succeeded);
  agent.ask(Reason::acl, "b");
  record("b", Progress::succeeded);
  EXPECT_TRUE(agent.status->result().empty());
}

TEST_F(StatusRequests, ARestartAnswersTheStandingOnesAndDropsOtherAnswers) {
  const auto id = agent.ask(Reason::acl, "a");
  // No request stands behind this id, so the restart has nothing to build its answer from.
  agent.status->resultIs(Kesh::generateUniqueId(), {Progress::failed});
  agent.stop();
  agent.start();
  EXPECT_THAT(agent.status->result().keys(), testing::ElementsAre(id));
}

TEST_F(StatusRequests, TheNextResultWarnsOfMatchesThatTheHardwareIgnores) {
  const LogCapture logs;
  // The capability goes before the list changes, so that programming "secure" meets a match that
  // the hardware cannot make.
  hardware->tcpFlagSupportedIs(false);
  Rule rule = permit(tcp);
  rule.ip.tcpFlag = 0x02;
  agent.setAcl("secure", {rule});
  agent.settle();
  EXPECT_EQ(agent.result(Reason::acl, "secure").warning,
            "contains rules not supported in QOS ACL. Unsupported options ( tcp flags ) will be ignored by hardware.");

  // The warning belongs to the result it came with and must not stick to the next one, which is
  // for another list.
  record("a", Progress::succeeded);
  EXPECT_EQ(agent.result(Reason::acl, "a").warning, "");
}

using Sweeper = StatusRequests;

TEST_F(Sweeper, ForgetsOldResultsAtTheFirstSweepPastTheThreshold) {
  record("old", Progress::inProgress);
  const auto id = agent.ask(Reason::acl, "old");
  agent.wait(100);
  record("young", Progress::succeeded);

  // At 470 "old" is still there, and by 490 a sweep has taken it, although it was in progress. Its
  // request stays and reads as ignored. "young" was recorded at 100, so it is at most 390 old and
  // is kept.
  agent.wait(370);
  EXPECT_EQ(progressOf(id), Progress::inProgress);
  agent.wait(20);
  EXPECT_EQ(progressOf(id), Progress::ignored);
  EXPECT_EQ(answer(Reason::acl, "young"), "succeeded");

  // An interval of 0 turns the sweeps off, so even 1000 later the result stands.
  agent.sm().sweeperIntervalIs(0);
  agent.wait(1000);
  EXPECT_EQ(answer(Reason::acl, "young"), "succeeded");
}

TEST_F(Sweeper, ResumesWhereItsTimeRanOut) {
  std::vector<Kesh::UniqueId> ids;
  for (const char* acl : {"a", "b", "c"}) {
    record(acl, Progress::succeeded);
    ids.push_back(agent.ask(Reason::acl, acl));
  }
  // Each answer that changes costs 0.6 of the sweep's time. Forgetting "a" and "b" brings it to
  // 1.2, where the sweep stops and bookmarks "c".
  const auto slowClient = Selto::subscribe(agent.status, PolicyMap::PolicyMapTypeStatus::resultField,
                                           [] { Vek::SteppedClock::advance(0.6); });
  agent.sm().sweeperDeleteThresholdIs(1);

  agent.wait(130);
  EXPECT_EQ(progressOf(ids[1]), Progress::ignored);
  EXPECT_EQ(agent.sm().sweeperBookmark(), (PolicyMap::PolicyUpdateType{Reason::acl, "c"}));

  // By the next sweep this new result is also older than the threshold of 1. It survives only
  // because that sweep starts at "c" and does not wrap round; the one after begins at "a" again.
  record("a", Progress::succeeded);
  agent.wait(120);
  EXPECT_EQ(progressOf(ids[0]), Progress::succeeded);
  EXPECT_EQ(progressOf(ids[2]), Progress::ignored);
  agent.wait(120);
  EXPECT_EQ(progressOf(ids[0]), Progress::ignored);
}

TEST(BeforeStartUp, ResultsAreDroppedWhileRequestsAndTheSweepIntervalAreKept) {
  const Vek::SteppedClock clock;
  const auto hardware = Selto::make<Hardware>(Mode{.async = true, .batched = true});
  Agent agent(hardware);
  // The agent has made no call and closed no batch that these answers could belong to. They must
  // not set off any work, which the check for a pending deadline below confirms.
  hardware->asyncOperationResultIs({"early"});
  hardware->batchOperationResultIs({"early", 1});
  hardware->reportStatus("web", {"Ethernet1", "Ethernet1"}, failed("early"));
  agent.sm().sweeperIntervalIs(5);
  agent.sm().sweeperDeleteThresholdIs(1);
  const auto id = agent.ask(Reason::acl, "a");
  EXPECT_EQ(Vek::EventLoop::nextDeadline(), Selto::never);

  agent.start();
  agent.sm().updateStatus({Reason::acl, "a"}, Progress::succeeded);
  EXPECT_EQ(agent.status->result(id).progress, Progress::succeeded);
  // This passes the interval of 5 that was set before the start, and the result is then older than
  // 1.
  agent.wait(6);
  EXPECT_EQ(agent.status->result(id).progress, Progress::ignored);
}

TEST(BeforeStartUp, TheFirstSweepComesWithStartUp) {
  const Vek::SteppedClock clock;
  Agent agent(Selto::make<Hardware>());
  agent.sm().updateStatus({Reason::acl, "a"}, Progress::succeeded);
  const auto id = agent.ask(Reason::acl, "a");
  // The result is too old before the agent starts, so no wait is needed afterwards: the sweep must
  // come within start itself.
  Vek::SteppedClock::advance(agent.sm().sweeperDeleteThreshold() + 1);
  agent.start();
  EXPECT_EQ(agent.status->result(id).progress, Progress::ignored);
}

class Mirror : public testing::Test, public WebSwitch {
 protected:
  const PolicyMap::IntfPair ethernet1{"Ethernet1", "Ethernet1"};
};

TEST_F(Mirror, AReportChangesTheInstalledStatusAtOnceOrWhenTheBatchInProgressEnds) {
  const PolicyMap::IntfPair ethernet2{"Ethernet2", "Ethernet2"};
  agent.apply("Ethernet2", {"web"});
  agent.settle();
  hardware->reportStatus("web", ethernet1, failed("evicted"));
  EXPECT_EQ(agent.installed("web", "Ethernet1"), failed("evicted"));

  // Reports are held back from here. For Ethernet1 only the last one counts when the batch ends,
  // so "moved" is not seen at all.
  hardware->batchInProgressIs(true);
  hardware->reportStatus("web", ethernet1, failed("moved"));
  hardware->reportStatus("web", ethernet1, installedOk);
  hardware->reportStatus("web", ethernet2, failed("evicted"));
  EXPECT_EQ(agent.installed("web", "Ethernet1"), failed("evicted"));
  EXPECT_EQ(agent.installed("web", "Ethernet2"), installedOk);
  hardware->batchInProgressIs(false);
  EXPECT_EQ(agent.installed("web", "Ethernet1"), installedOk);
  EXPECT_EQ(agent.installed("web", "Ethernet2"), failed("evicted"));

  // What is withdrawn meanwhile is gone when the batch ends.
  hardware->batchInProgressIs(true);
  hardware->reportStatus("web", ethernet1, {});
  hardware->batchInProgressIs(false);
  EXPECT_TRUE(agent.installed("web", "Ethernet1").isNone());
  EXPECT_EQ(agent.installed("web", "Ethernet2"), failed("evicted"));
  hardware->batchInProgressIs(true);
  // Removing the option while a batch is in progress is held back in the same way, and then clears
  // the interface that was left.
  hardware->policyStatus("web")->intfByOptionDel(Option::ipv4);
  hardware->batchInProgressIs(false);
  EXPECT_TRUE(agent.installed("web", "Ethernet2").isNone());
}

TEST_F(Mirror, RemovingAnOptionClearsEveryInterfaceButRemovingAPolicyDoesNot) {
  agent.apply("Ethernet2", {"web"});
  agent.settle();
  hardware->reportStatus("web", ethernet1, failed("evicted"));
  const auto removed = hardware->policyStatusDel("web");
  // The status is already detached from the hardware, so emptying it must not reach the agent.
  removed->intfByOption(Option::ipv4)->intfDelAll();
  removed->intfByOptionDelAll();
  EXPECT_EQ(agent.installed("web", "Ethernet1"), failed("evicted"));

  // A new status that names no interface does not clear what was installed before. Only removing
  // its option does, also for interfaces that it did not name.
  hardware->policyStatusIs("web")->intfByOptionIs(Option::ipv4);
  EXPECT_EQ(agent.installed("web", "Ethernet2"), installedOk);
  hardware->policyStatus("web")->intfByOptionDel(Option::ipv4);
  EXPECT_TRUE(agent.installed("web", "Ethernet1").isNone());
  EXPECT_TRUE(agent.installed("web", "Ethernet2").isNone());
}

TEST_F(Mirror, PassesOnBalancedPolicingButNotAMixtureWithInterfaces) {
  agent.setLag("Ethernet5", "Port-Channel1");
  agent.apply("Port-Channel1", {"web"});
  agent.settle();
  const auto failure = failed("Policers rebalancing failed: no policer left");
  const auto status = hardware->policyStatusIs("web")->intfByOptionIs(Option::ipv4);

  status->lagIntfForBalancedPolicingIs("Port-Channel1", failure);
  // An empty status does not replace the failure; deleting the entry does.
  status->lagIntfForBalancedPolicingIs("Port-Channel1", {});
  EXPECT_EQ(agent.installed("web", "Port-Channel1"), failure);
  status->lagIntfForBalancedPolicingDel("Port-Channel1");
  EXPECT_NE(agent.installed("web", "Port-Channel1"), failure);

  status->lagIntfForBalancedPolicingIs("Port-Channel1", installedOk);
  // With a port-channel entry and an interface entry side by side, neither this failure nor the
  // next one is passed on.
  status->intfIs(ethernet1, failed("evicted"));
  status->lagIntfForBalancedPolicingIs("Port-Channel1", failure);
  EXPECT_EQ(agent.installed("web", "Ethernet1"), installedOk);
  EXPECT_NE(agent.installed("web", "Port-Channel1"), failure);
}

}  // namespace
}  // namespace Testing

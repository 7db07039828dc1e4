// The calls that a helper must bear, beyond those of a plain run: each history shows them coming as the platform guide
// says that they do.

#include "tests/servicepolicy/TwoPolicies.h"
#include "varediz/types/IntfRecords.h"
#include "varediz/types/PolicyMapSmCommonData.h"

namespace Testing {
namespace {

using namespace PolicyMap;
using namespace Sim;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using Strings = std::vector<std::string>;

using HelperCalls = TwoPolicies;

/// How the table of `policy` is bound at the start of its next call of `operation`.
std::function<Strings()> boundAtNext(Hardware& hardware, const Selto::String& policy, Operation operation) {
  const auto bound = std::make_shared<Strings>();
  hardware.duringNext(policy, operation, [&hardware, policy, bound] {
    for (const Ovnet::IntfId intf : hardware.intfsOf(policy)) bound->emplace_back(intf.stringValue());
  });
  return [bound] { return *bound; };
}

/// Binds at each commit what the README's helper binds: every interface that `logicalIntf` lists for the option.
class ListingHardware : public Hardware {
 public:
  String commitPolicy(const PolicyPtr& policy, MatchOption option) override {
    for (const auto& [intf, binding] : policy->logicalIntf()) {
      if (binding->matchIntfHas(option)) listed.emplace_back(intf.stringValue());
    }
    return Hardware::commitPolicy(policy, option);
  }

  Strings listed;
};

TEST(HelperCallsOnTheirOwn, AddIntfMayNameAnInterfaceThatTheCommitHasBound) {
  // Two interfaces come before the policy's first run. Its commit lists both, and the second is added all the same.
  const Vek::SteppedClock clock;
  const auto hardware = Selto::make<ListingHardware>();
  Agent agent(hardware);
  agent.start();
  agent.setAcl("servers", {permit(tcp).toPort(443)});
  agent.setClassMap("https", {ipv4("servers")});
  agent.setPolicy("web", {{{"https", {count()}}}});
  agent.settle();
  agent.apply("Ethernet1", {.primary = "web"});
  agent.apply("Ethernet2", {.primary = "web"});
  EXPECT_TRUE(agent.settle());

  EXPECT_THAT(hardware->calls().texts({Operation::commitPolicy, Operation::addIntfToPolicy}),
              ElementsAre("commitPolicy web ipv4", "addIntfToPolicy web ipv4 Ethernet2"));
  EXPECT_THAT(hardware->listed, ElementsAre("Ethernet1", "Ethernet2"));
  agent.stop();
}

TEST_F(HelperCalls, AddIntfMayNameAnInterfaceThatTheFallbackCarriesAlready) {
  start();
  standInForWeb();
  ASSERT_THAT(hardware->policiesOn("Ethernet1"), ElementsAre("safe"));
  hardware->calls().clear();

  // Each review binds the fallback again, where it carries the traffic since the last one.
  const auto bound = boundAtNext(*hardware, "safe", Operation::addIntfToPolicy);
  agent->setAcl("servers", {permit(tcp).toPort(443)});
  agent->settle();
  EXPECT_THAT(hardware->calls().texts({Operation::addIntfToPolicy}),
              ElementsAre("addIntfToPolicy safe ipv4 Ethernet1"));
  EXPECT_THAT(bound(), ElementsAre("Ethernet1"));
  EXPECT_THAT(hardware->policiesOn("Ethernet1"), ElementsAre("web"));
}

TEST_F(HelperCalls, ARewriteInstallsTheFallbackFirstAndRemovesItAfterwards) {
  start();
  agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
  agent->settle();
  hardware->calls().clear();

  agent->setAcl("servers", {permit(tcp).toPort(8443)});
  agent->settle();
  // The options that the fallback's classes do not match are created and deleted at once.
  EXPECT_THAT(hardware->calls().texts(),
              ElementsAre("createPolicy safe ipv4", "addRule safe ipv4 all/RAW MATCH#10", "commitPolicy safe ipv4",
                          "createPolicy safe ipv6", "deletePolicy safe ipv6", "createPolicy safe mpls",
                          "deletePolicy safe mpls", "recreatePolicy web ipv4", "addRule web ipv4 https/servers#0",
                          "commitPolicy web ipv4", "deletePolicy safe ipv4"));

  // Where the fallback is the primary of another interface already, it is added and removed.
  agent->apply("Ethernet2", {.primary = "safe"});
  agent->settle();
  hardware->calls().clear();
  agent->setAcl("servers", {permit(tcp).toPort(443)});
  agent->settle();
  EXPECT_THAT(
      hardware->calls().texts({Operation::addIntfToPolicy, Operation::removeIntfFromPolicy, Operation::commitPolicy}),
      ElementsAre("addIntfToPolicy safe ipv4 Ethernet1", "commitPolicy web ipv4",
                  "removeIntfFromPolicy safe ipv4 Ethernet1"));
}

TEST_F(HelperCalls, AFallbackThatFindsNoRoomLeavesTheRewriteToGoOn) {
  start();
  agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"});
  agent->settle();
  hardware->calls().clear();
  hardware->capacityIs(1);

  agent->setAcl("servers", {permit(tcp).toPort(8443)});
  agent->settle();
  EXPECT_THAT(hardware->calls().texts({Operation::addRule, Operation::commitPolicy}),
              ElementsAre("addRule safe ipv4 all/RAW MATCH#10 failed: table full", "addRule web ipv4 https/servers#0",
                          "commitPolicy web ipv4"));
  EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
  EXPECT_EQ(hardware->lookUp("Ethernet1", {.proto = tcp, .dport = 8443}).policy, "web");
}

TEST_F(HelperCalls, AfterAFailureTheNextRunDeletesAndCreates) {
  struct Case {
    const char* name;
    Mode mode;
    Operation failing;
    /// After the rewrite that fails, or in place of it.
    std::function<void()> meanwhile;
    /// The calls of the failed run from its failure on, and those of the next run.
    Strings atFailure;
    Strings nextRun;
  };
  const auto nothing = [] {};
  const auto removeOne = [&] { agent->apply("Ethernet2", {}); };
  const Strings afresh = {"deletePolicy web ipv4", "createPolicy web ipv4", "addRule web ipv4 https/servers#0",
                          "commitPolicy web ipv4"};
  const Case cases[] = {
      {"commit", {}, Operation::commitPolicy, nothing, {"commitPolicy web ipv4 failed: refused"}, afresh},
      {"rule", {}, Operation::addRule, nothing, {"addRule web ipv4 https/servers#0 failed: refused"}, afresh},
      {"commit, then an interface leaves",
       {},
       Operation::commitPolicy,
       removeOne,
       {"commitPolicy web ipv4 failed: refused"},
       afresh},
      {"in place, then an interface leaves",
       {.inPlace = InPlace::byRule},
       Operation::commitPolicy,
       removeOne,
       {"commitPolicy web ipv4 failed: refused"},
       {"deletePolicy web ipv4", "createPolicy web ipv4", "tryAddRules web ipv4 0-0",
        "addRule web ipv4 https/servers#0", "commitPolicy web ipv4"}},
      {"adding an interface",
       {},
       Operation::addIntfToPolicy,
       [&] { agent->apply("Ethernet3", {.primary = "web"}); },
       {"addIntfToPolicy web ipv4 Ethernet3 failed: refused"},
       afresh},
      // A run that fails at its start has its policy deleted at once, and the next one creates it.
      {"recreate",
       {},
       Operation::recreatePolicy,
       nothing,
       {"recreatePolicy web ipv4 failed: refused", "deletePolicy web ipv4"},
       {"createPolicy web ipv4", "addRule web ipv4 https/servers#0", "commitPolicy web ipv4"}},
      {"in place, at its start",
       {.inPlace = InPlace::byRule},
       Operation::initInPlaceUpdate,
       nothing,
       {"initInPlaceUpdate web ipv4 failed: refused", "deletePolicy web ipv4"},
       {"createPolicy web ipv4", "tryAddRules web ipv4 0-0", "addRule web ipv4 https/servers#0",
        "commitPolicy web ipv4"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    start(test.mode);
    agent->apply("Ethernet1", {.primary = "web"});
    agent->apply("Ethernet2", {.primary = "web"});
    agent->settle();
    hardware->failNext("web", test.failing, "refused");
    if (test.failing != Operation::addIntfToPolicy) agent->setAcl("servers", {permit(tcp).toPort(8443)});
    test.meanwhile();
    agent->settle();
    Strings calls = hardware->calls().take();
    const auto failed = std::ranges::find_if(calls, [](const std::string& call) { return call.ends_with("refused"); });
    ASSERT_NE(failed, calls.end());
    const Strings fromFailure(failed, calls.end());
    EXPECT_THAT(Strings(fromFailure.begin(), fromFailure.begin() + std::min(fromFailure.size(), test.atFailure.size())),
                testing::ElementsAreArray(test.atFailure));
    // No clean-up comes meanwhile.
    EXPECT_EQ(std::ranges::count(fromFailure, "deletePolicy web ipv4"),
              std::ranges::count(test.atFailure, "deletePolicy web ipv4"));

    agent->setAcl("servers", {permit(tcp).toPort(443)});
    agent->settle();
    EXPECT_THAT(hardware->calls().texts({Operation::createPolicy, Operation::recreatePolicy,
                                         Operation::initInPlaceUpdate, Operation::deletePolicy, Operation::addRule,
                                         Operation::tryAddRules, Operation::tryMoveRules, Operation::commitPolicy}),
                testing::ElementsAreArray(test.nextRun));
    EXPECT_EQ(agent->installed("web", "Ethernet1"), installedOk);
  }
}

TEST_F(HelperCalls, RemovalsAndDeletesMayMeetWhatTheHardwareNeverHad) {
  // A new policy whose first commit fails has bound nothing, and its table holds no rules.
  start();
  hardware->failNext("web", Operation::commitPolicy, "table full");
  agent->apply("Ethernet1", {.primary = "web"});
  agent->apply("Ethernet2", {.primary = "web"});
  agent->settle();
  ASSERT_THAT(hardware->intfsOf("web"), IsEmpty());
  hardware->calls().clear();
  agent->apply("Ethernet2", {});
  agent->apply("Ethernet1", {});
  agent->settle();
  EXPECT_THAT(hardware->calls().texts(),
              ElementsAre("removeIntfFromPolicy web ipv4 Ethernet2", "deletePolicy web ipv4"));

  // A create that fails is followed by a delete, of a policy that the hardware does not have.
  start();
  hardware->failNext("web", Operation::createPolicy, "refused");
  agent->apply("Ethernet1", {.primary = "web"});
  agent->settle();
  EXPECT_THAT(hardware->calls().texts({Operation::createPolicy, Operation::deletePolicy}),
              testing::IsSupersetOf({"createPolicy web ipv4 failed: refused", "deletePolicy web ipv4"}));
}

TEST_F(HelperCalls, AnInterfaceThatTheHardwareLacksGetsNoStatus) {
  start();
  hardware->absentIntfIs("Ethernet9");
  const auto question = agent->ask(PolicyUpdateReason::intf, "Ethernet9");
  agent->apply("Ethernet9", {.primary = "web"});
  EXPECT_TRUE(agent->settle());
  EXPECT_EQ(agent->status->result(question).progress, OperationProgress::ignored);
  EXPECT_EQ(agent->installed("web", "Ethernet9"), InstalledStatus());
  EXPECT_THAT(hardware->calls().texts(), IsEmpty());

  // Nothing asks again when the hardware has it: the agent writes its binding anew.
  hardware->absentIntfDel("Ethernet9");
  agent->setAcl("servers", {permit(tcp).toPort(8443)});
  EXPECT_TRUE(agent->settle());
  EXPECT_EQ(agent->installed("web", "Ethernet9"), InstalledStatus());
  agent->apply("Ethernet9", {});
  agent->apply("Ethernet9", {.primary = "web"});
  EXPECT_TRUE(agent->settle());
  EXPECT_EQ(agent->installed("web", "Ethernet9"), installedOk);
}

TEST_F(HelperCalls, AnInterfaceThatTheHardwareLosesWhileItsRequestWaitsGetsNoStatus) {
  // The policy's first programming, which binds the interfaces that the hardware has, or the interface's own addition
  // to a policy that the hardware has already.
  for (const bool boundElsewhere : {false, true}) {
    SCOPED_TRACE(boundElsewhere ? "bound elsewhere" : "bound nowhere");
    start();
    if (boundElsewhere) agent->apply("Ethernet1", {.primary = "web"});
    EXPECT_TRUE(agent->settle());
    hardware->calls().clear();
    const auto question = agent->ask(PolicyUpdateReason::intf, "Ethernet9");
    agent->apply("Ethernet9", {.primary = "web"});
    hardware->absentIntfIs("Ethernet9");
    EXPECT_TRUE(agent->settle());
    // Its request was taken in already, and an answer in progress is never made ignored: it is answered as carried
    // out.
    EXPECT_EQ(agent->status->result(question).progress, OperationProgress::succeeded);
    EXPECT_EQ(agent->installed("web", "Ethernet9"), InstalledStatus());
    EXPECT_THAT(hardware->calls().texts(), IsEmpty());
  }
}

// An interface that the hardware loses once its binding is taken in stays recorded in the policy, so it is the last
// to go: the removal of the policy's other interface keeps the table, bound nowhere, and only its own removal deletes
// the table. A fresh agent, which never takes such a binding in, has no table.
TEST_F(HelperCalls, ATableKeptForAnInterfaceThatTheHardwareLostGoesOnlyWithIt) {
  for (const bool reprograms : {false, true}) {
    SCOPED_TRACE(reprograms ? "reprograms" : "binds by calls");
    start();
    hardware->reprogramPolicyOnIntfChangeIs(reprograms);
    agent->apply("Ethernet1", {.primary = "web"});
    ASSERT_TRUE(agent->settle());
    agent->apply("Ethernet9", {.primary = "web"});
    hardware->absentIntfIs("Ethernet9");
    ASSERT_TRUE(agent->settle());

    agent->apply("Ethernet1", {});
    ASSERT_TRUE(agent->settle());
    EXPECT_EQ(hardware->dump(), "[web] ipv4\n  https/servers#0: permit tcp any any eq 443 => count\n");
    EXPECT_EQ(agent->installed("web", "Ethernet9"), InstalledStatus());

    agent->apply("Ethernet9", {});
    ASSERT_TRUE(agent->settle());
    EXPECT_TRUE(hardware->empty()) << hardware->dump();
  }
}

// A refused addition keeps the outcome of its own programming where an earlier programming's batch ends. One that the
// hardware lost while its request waited has none to keep, and gets none there either.
TEST_F(HelperCalls, AnInterfaceThatTheHardwareLosesGetsNoStatusWhereAnEarlierProgrammingsBatchEnds) {
  for (const Mode& mode :
       {Mode{.batchCommit = true}, Mode{.batched = true}, Mode{.batched = true, .batchCommit = true}}) {
    SCOPED_TRACE(fmt::format("{}", mode));
    start(mode);
    hardware->reprogramPolicyOnIntfChangeIs(true);
    agent->apply("Ethernet1", {.primary = "web"});
    ASSERT_TRUE(agent->settle());

    // The rewrite's programming awaits the hardware's answer; the addition's, which follows it, is refused at once.
    hardware->duringNext("web", Operation::commitPolicy,
                         [&] { hardware->failNext("web", Operation::commitPolicy, "busy"); });
    agent->setAcl("servers", {permit(tcp).toPort(8443)});
    agent->apply("Ethernet9", {.primary = "web"});
    hardware->absentIntfIs("Ethernet9");
    agent->settle();

    EXPECT_EQ(agent->installed("web", "Ethernet9"), InstalledStatus());
  }
}

// A removal that programs the policy again binds by the commit, so where that programming is refused before it commits,
// an update in place leaves the old table bound there as it was. The agent has let the binding go all the same, and
// the next commit of the policy takes it away.
TEST_F(HelperCalls, ARemovalWhoseReprogrammingIsRefusedBeforeItsCommitLeavesTheBinding) {
  struct Case {
    const char* name;
    std::function<void()> removal;
  };
  const Case cases[] = {
      {"taken off", [&] { agent->apply("Ethernet2", {}); }},
      {"routing lost", [&] { agent->setRouting("red", false); }},
  };
  const Mode modes[] = {{.inPlace = InPlace::byClass},
                        {.inPlace = InPlace::byRule, .batched = true},
                        {.inPlace = InPlace::byClass, .batchCommit = true}};
  for (const Mode& mode : modes) {
    for (const Case& each : cases) {
      SCOPED_TRACE(fmt::format("{}, {}", mode.inPlace == InPlace::byRule ? "by rule" : "by class", each.name));
      start(mode, {.allowL2Intf = false});
      hardware->reprogramPolicyOnIntfChangeIs(true);
      agent->setRouted("Ethernet1", "default");
      agent->setRouted("Ethernet2", "red");
      agent->apply("Ethernet1", {.primary = "web"});
      agent->apply("Ethernet2", {.primary = "web"});
      agent->settle();
      ASSERT_EQ(agent->installed("web", "Ethernet2"), installedOk);

      hardware->failNext("web", Operation::tryMoveRules, "busy");
      each.removal();
      agent->settle();

      EXPECT_EQ(agent->installed("web", "Ethernet2"), InstalledStatus());
      EXPECT_EQ(hardware->lookUp("Ethernet2", {.proto = tcp, .dport = 443}).policy, "web");
      EXPECT_TRUE(hardware->frontOn("Ethernet2", Option::ipv4).forgotten);
      agent->setAcl("servers", {permit(tcp).toPort(8443)});
      agent->settle();
      EXPECT_THAT(hardware->intfsOf("web"), ElementsAre("Ethernet1"));
      EXPECT_FALSE(hardware->frontOn("Ethernet2", Option::ipv4).forgotten);
    }
  }
}

TEST_F(HelperCalls, AFallbackCarriesTheTrafficOnlyWhereItsPrimaryCannotBeRewritten) {
  struct Case {
    const char* name;
    std::function<void()> history;
    Strings carrying;
  };
  const auto bindWithFallback = [&] { agent->apply("Ethernet1", {.primary = "web", .fallback = "safe"}); };
  const Case cases[] = {
      {"a rewrite that fails", [&] { standInForWeb(); }, {"safe"}},
      {"a new primary that fails",
       [&] {
         hardware->failNext("web", Operation::commitPolicy, "table full");
         bindWithFallback();
       },
       {}},
      // The interface meets none of its primary's tables where its binding is refused.
      {"adding the interface fails",
       [&] {
         agent->apply("Ethernet2", {.primary = "web"});
         agent->settle();
         hardware->failNext("web", Operation::addIntfToPolicy, "table full");
         bindWithFallback();
       },
       {"safe"}},
      {"no primary", [&] { agent->apply("Ethernet1", {.fallback = "safe"}); }, {"safe"}},
      {"a primary that is missing",
       [&] { agent->apply("Ethernet1", {.primary = "gone", .fallback = "safe"}); },
       {"safe"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    start();
    test.history();
    EXPECT_THAT(policiesOn("Ethernet1"), testing::ElementsAreArray(test.carrying));

    // Taking the policies off the interface unbinds its fallback too.
    hardware->calls().clear();
    agent->apply("Ethernet1", {});
    EXPECT_THAT(policiesOn("Ethernet1"), IsEmpty());
    if (!test.carrying.empty()) {
      EXPECT_THAT(hardware->calls().texts(), Contains("deletePolicy safe ipv4"));
    }
  }
}

}  // namespace
}  // namespace Testing

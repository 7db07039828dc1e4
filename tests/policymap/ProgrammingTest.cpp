/*
 * Checks which calls the agent makes on the simulated hardware, and in which order, when the
 * rules, classes or actions of "edge" change or a call fails. A test installs the policy, empties
 * the call log, makes a change, settles and compares the remaining calls with their expected
 * texts; status and packet lookups then show what the calls achieved. Failures are armed on the
 * hardware between the installation and the change, so that they hit the update under test.
 * Separate fixtures cover updates that pause halfway and MAC lists, whose rules sit in a table of
 * their own or inside the IP tables.
 */
#include "platform/schema/Acl.h"
#include "platform/schema/Ip.h"
#include "tests/policymap/PolicyFixture.h"
#include "varediz/types/ExternalClassMapCommonData.h"
#include "varediz/types/PolicyMapGlobalData.h"

namespace Testing {
namespace {

using namespace PolicyMap;
using namespace Sim;
using testing::_;
using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;
namespace Option = PolicyMap::Option;

// The calls that concern a table as a whole. Filtering by them keeps the expected sequences free
// of the calls for single rules, which differ with the way of updating.
const CallLog::Operations policyOperations = {Operation::createPolicy, Operation::recreatePolicy,
                                              Operation::initInPlaceUpdate, Operation::deletePolicy,
                                              Operation::commitPolicy};

using Programming = PolicyFixture;

TEST_F(Programming, CreatesEachOptionAndKeepsThoseThatHaveRules) {
  start();
  agent->setAcl("servers", ports({80, 443}));
  configure({{"web", {}, {ipv4("servers")}}});
  // Without an interface there is nothing to program, so the configuration alone makes no call.
  EXPECT_THAT(hardware->calls().take(), IsEmpty());

  bind("Ethernet1");
  // The three options are created in turn. "web" has an IPv4 list and nothing for IPv6 or MPLS, so
  // those two tables are deleted again at once; the two ports give rules #0 and #1.
  EXPECT_THAT(hardware->calls().take(),
              ElementsAre("createPolicy edge ipv4", "addRule edge ipv4 web/servers#0",
                          "addRule edge ipv4 web/servers#1", "commitPolicy edge ipv4", "createPolicy edge ipv6",
                          "deletePolicy edge ipv6", "createPolicy edge mpls", "deletePolicy edge mpls"));
  EXPECT_EQ(agent->installed("edge", "Ethernet1"), installedOk);
  EXPECT_TRUE(agent->installed("edge", "Ethernet1", Option::ipv6).isNone());

  agent->deletePolicy("edge");
  settle();
  // The log was emptied by the `take` above, so this is the deletion alone. IPv4 was the one table
  // left to delete.
  EXPECT_THAT(hardware->calls().take(), ElementsAre("deletePolicy edge ipv4"));
  // The records shared by the agent's policies must not keep entries for a policy that is gone.
  EXPECT_TRUE(agent->sm().commonData()->policiesWithClass().empty());
  EXPECT_TRUE(agent->sm().commonData()->prevReqResult().empty());
}

TEST_F(Programming, PreparesTheHelperBeforeItRecreates) {
  // Changed before the start, like the rest of the hardware's set-up.
  hardware->expandFieldSetsIs(false);
  start();
  installWeb();
  editServers(ports({22}));

  // Keeps the kinds of call and drops their details, because the order is the point: the preparing
  // calls come before recreatePolicy. The new list has one port, hence one addRule.
  std::vector<Operation> operations;
  for (const Call& call : hardware->calls().all()) operations.push_back(call.operation);
  using enum Operation;
  EXPECT_THAT(operations, ElementsAre(validateDefaultActions, cacheFieldSets, cacheUdfs, maybeAddOldRules,
                                      recreatePolicy, addRule, commitPolicy));
}

TEST_F(Programming, SkipsARequestThatAnEarlierProgrammingHasCovered) {
  start();
  agent->setAcl("first", ports({1}));
  agent->setAcl("second", ports({2}));
  configure({{"a", {}, {ipv4("first")}}, {"b", {}, {ipv4("second")}}});
  bind("Ethernet1");
  hardware->calls().clear();

  // Fails the single commit that is expected below, which makes its result recognisable by the
  // error.
  hardware->failNext("edge", Operation::commitPolicy, "busy");
  agent->setAcl("first", ports({3}));
  agent->setAcl("second", ports({4}));
  // Both lists have changed by now, so the first programming already takes in both and the other
  // request has nothing left to do.
  settle();
  EXPECT_EQ(hardware->calls().count(Operation::commitPolicy), 1);
  // The skipped request must still be answered, with the outcome of the programming that covered
  // it. Reporting success here would hide the failure.
  EXPECT_EQ(agent->result(PolicyUpdateReason::acl, "second").error, "busy");
}

TEST_F(Programming, DeletesThePolicyWhenItsLastRuleGoes) {
  start();
  installWeb();
  // The update begins before it is known that no rule remains, so the table is recreated and then
  // deleted. The status ends as none, since an empty list is not an error.
  editServers({});
  EXPECT_THAT(hardware->calls().take(), ElementsAre("recreatePolicy edge ipv4", "deletePolicy edge ipv4"));
  EXPECT_TRUE(agent->installed("edge", "Ethernet1").isNone());
}

TEST_F(Programming, DeletesThePolicyWhenARuleIsRejected) {
  start();
  installWeb();
  // The calls are the same as for an empty list; what differs is the status, which must say that
  // the update failed.
  editServers({deny(tcp)});
  EXPECT_THAT(hardware->calls().take(), ElementsAre("recreatePolicy edge ipv4", "deletePolicy edge ipv4"));
  EXPECT_EQ(agent->installed("edge", "Ethernet1").state, InstalledState::failed);
}

TEST_F(Programming, ClearsUpAfterAFailedCreationAndReportsItsError) {
  start();
  // With an empty list nothing is left installed, so the edit below has to create the table rather
  // than recreate it.
  installWeb({});
  hardware->failNext("edge", Operation::createPolicy, "no room");
  // The clean-up fails too. Its error must not replace "no room", which is the cause that a user
  // needs to see.
  hardware->failNext("edge", Operation::deletePolicy, "unknown policy");
  editServers(ports({80}));

  EXPECT_THAT(hardware->calls().take(),
              ElementsAre("createPolicy edge ipv4 failed: no room", "deletePolicy edge ipv4 failed: unknown policy"));
  EXPECT_EQ(agent->installed("edge", "Ethernet1"), failed("no room"));
}

TEST_F(Programming, ReportsAFailedUpdateAndStartsTheNextOneAfresh) {
  // The calls expected in the update that fails and in the one after it.
  struct Case {
    InPlace inPlace;
    Operation failing;
    std::vector<std::string> failedUpdate;
    std::vector<std::string> nextUpdate;
  };
  const std::string create = "createPolicy edge ipv4";
  const std::string remove = "deletePolicy edge ipv4";
  const std::string commit = "commitPolicy edge ipv4";
  // Where the failure falls decides who clears up. If the update cannot even begin, the table is
  // deleted within the same update. If a rule fails later, the table is left, and the next update
  // deletes it first. In both cases the next update starts with createPolicy.
  const Case cases[] = {
      {InPlace::no, Operation::recreatePolicy, {"recreatePolicy edge ipv4 failed: no", remove}, {create, commit}},
      {InPlace::byClass,
       Operation::initInPlaceUpdate,
       {"initInPlaceUpdate edge ipv4 failed: no", remove},
       {create, commit}},
      {InPlace::no, Operation::addRule, {"recreatePolicy edge ipv4"}, {remove, create, commit}},
      {InPlace::byRule, Operation::tryAddRules, {"initInPlaceUpdate edge ipv4"}, {remove, create, commit}},
  };

  for (const auto& [inPlace, failing, failedUpdate, nextUpdate] : cases) {
    SCOPED_TRACE(fmt::format("{}", failing));
    // The way of updating is fixed when the hardware is made, so the cases need hardware of their
    // own, put in place before `start`.
    hardware = Selto::make<Hardware>(Mode{.inPlace = inPlace});
    start();
    installWeb();

    // Armed after installWeb, so that the installation succeeds and the failure meets the edit.
    hardware->failNext("edge", failing, "no");
    editServers({permit(udp)});
    EXPECT_THAT(hardware->calls().take(policyOperations), ElementsAreArray(failedUpdate));
    EXPECT_EQ(agent->installed("edge", "Ethernet1"), failed("no"));

    editServers(ports({22}));
    EXPECT_THAT(hardware->calls().take(policyOperations), ElementsAreArray(nextUpdate));
    EXPECT_EQ(agent->installed("edge", "Ethernet1"), installedOk);
    // Looks a packet up as well, to show that the recovered table holds the new rule and not just
    // a good status.
    EXPECT_EQ(classOf({.dport = 22}), "web");
  }
}

TEST_F(Programming, UpdatesInPlaceByClassOrByRule) {
  // Port 22 goes in ahead of 80 and 443. By class, the three rules are written together as 0-2. By
  // rule, 22 is added at 0, 80 moves from 0 to 1 and 443 from 1 to 2.
  const std::pair<InPlace, std::vector<std::string>> cases[] = {
      {InPlace::byClass, {"tryAddRules edge ipv4 0-2"}},
      {InPlace::byRule,
       {"tryAddRules edge ipv4 0-0", "tryMoveRules edge ipv4 0-0 -> 1-1", "tryMoveRules edge ipv4 1-1 -> 2-2"}},
  };
  for (const auto& [inPlace, steps] : cases) {
    hardware = Selto::make<Hardware>(Mode{.inPlace = inPlace});
    start();
    installWeb(ports({80, 443}));
    editServers(ports({22, 80, 443}));

    // An update in place is framed by these two calls; recreatePolicy among them would mean that
    // the table was rebuilt.
    EXPECT_THAT(hardware->calls().texts(policyOperations),
                ElementsAre("initInPlaceUpdate edge ipv4", "commitPolicy edge ipv4"));
    EXPECT_THAT(hardware->calls().texts({Operation::tryAddRules, Operation::tryMoveRules}),
                testing::UnorderedElementsAreArray(steps));
  }
}

TEST_F(Programming, ConditionallyUpdatesInPlaceOnlyWhatJustGrowsOrShrinks) {
  struct Case {
    std::vector<uint16_t> before, after;
    bool inPlace;
  };
  // In place is right when one list is the other with rules left out, in the same order. {1, 2} to
  // {1, 3, 2} grows and {1, 2, 3} to {1, 3} shrinks. Counted once, the repeated 1 of {1, 1} leaves
  // {1}, which {1, 2} extends. {1, 2} to {2, 1} changes the order, {1, 2} to {1, 3, 4} both loses
  // and gains, and {1, 2, 3} to {3, 1} shrinks but reorders.
  const Case cases[] = {
      {{1, 2}, {1, 3, 2}, true}, {{1, 2, 3}, {1, 3}, true},  {{1, 1}, {1, 2}, true},
      {{1, 2}, {2, 1}, false},   {{1, 2}, {1, 3, 4}, false}, {{1, 2, 3}, {3, 1}, false},
  };
  for (const auto& [before, after, inPlace] : cases) {
    SCOPED_TRACE(testing::PrintToString(before) + testing::PrintToString(after));
    hardware = Selto::make<Hardware>(Mode{.inPlace = InPlace::byRule});
    hardware->conditionalInPlaceUpdateIs(true);
    start();
    installWeb(ports(before));
    editServers(ports(after));

    EXPECT_EQ(hardware->calls().count(Operation::recreatePolicy), inPlace ? 0 : 1);
    // Expecting moves as well shows that the update really ran in place, and did not merely fail
    // to recreate. In {1, 2} to {1, 3, 2}, for instance, port 2 has to go from position 1 to 2.
    EXPECT_EQ(hardware->calls().count(Operation::tryMoveRules) != 0, inPlace);
    EXPECT_THAT(hardware->rulesOf("edge"), SizeIs(after.size()));
  }
}

TEST_F(Programming, ConditionallyRecreatesForChangedActions) {
  hardware = Selto::make<Hardware>(Mode{.inPlace = InPlace::byClass});
  hardware->conditionalInPlaceUpdateIs(true);
  // The rules stay the same below and just the action changes. As this hardware cannot update an
  // action, the table must be recreated although the rules alone would allow an update in place.
  hardware->updateActionSupportedIs(false);
  start();
  installWeb();
  configure({{"web", {action(ActionType::classWidePlain)}}});
  EXPECT_THAT(hardware->calls().take(policyOperations), Contains("recreatePolicy edge ipv4"));
}

/// A change of "servers" whose run has paused, with the rules of a second class still to come.
class PausedRun : public PolicyFixture, public testing::WithParamInterface<InPlace> {
 protected:
  void SetUp() override {
    // Programming must be asynchronous here, or a change would run to its end without a pause to
    // test.
    hardware = Selto::make<Hardware>(Mode{.inPlace = GetParam(), .async = true});
    start();
    installWeb();
    // Permits whatever "web" does not match, so a lookup that gives "rest" shows that a port is
    // missing from "servers".
    agent->setClassMap("rest", {inlineRules({permit()})});
    configure({{"web"}, {"rest"}});

    // Makes adding rules slow, so that the run uses up its time and stops before it gets to
    // "rest".
    hardware->slowDown(Operation::addRule, 0.2);
    agent->setAcl("servers", ports({1, 2, 3}));
    // Runs what is due and returns, where `settle` would carry the run to its end. The programmer
    // that still exists afterwards is the proof that the run has paused.
    Vek::EventLoop::runDue();
    ASSERT_TRUE(policySm().policyProgrammer());
    // Ends the slowness, so that the tests continue at normal speed from the paused state.
    hardware->heal();
  }
};

INSTANTIATE_TEST_SUITE_P(, PausedRun, testing::Values(InPlace::byClass, InPlace::byRule));

TEST_P(PausedRun, GoesOnByItself) {
  settle();
  EXPECT_EQ(classOf({.dport = 3}), "web");
  // The request that began the run gets its result once the last slice is done, not at the pause.
  EXPECT_EQ(agent->result(PolicyUpdateReason::acl, "servers").progress, OperationProgress::succeeded);
}

TEST_P(PausedRun, ReportsTheFailureOfALaterSlice) {
  // Which call a later slice makes first depends on the way of updating, so both are made to fail.
  for (const auto operation : {Operation::addRule, Operation::tryMoveRules}) hardware->failAlways({}, operation, "no");
  settle();
  EXPECT_EQ(agent->installed("edge", "Ethernet1"), failed("no"));
}

TEST_P(PausedRun, StartsOverAfterAChangeThatLeavesItsRulesAlone) {
  // Sets the classes that are already there. The run must take in the new list all the same: port
  // 3 is in it, while port 80 was in the old one and now falls to "rest".
  configure({{"web"}, {"rest"}});
  EXPECT_EQ(classOf({.dport = 3}), "web");
  EXPECT_EQ(classOf({.dport = 80}), "rest");
}

TEST_P(PausedRun, SurvivesTheDeletionOfAClassMap) {
  // The paused run still has the rules of this class ahead of it, and "edge" still names it. The
  // run must finish without them.
  agent->deleteClassMap("rest");
  settle();
  EXPECT_THAT(hardware->classesOf("edge"), ElementsAre("web"));
}

TEST_P(PausedRun, DoesNotHoldUpTheAgentsCleanup) {
  // Cleans up while a run is pending; the unfinished run must neither keep the clean-up waiting
  // nor write rules after it.
  agent->sm().cleanup();
  settle();
  EXPECT_TRUE(hardware->empty());
}

class MacMatch : public PolicyFixture {
 protected:
  // Sets up one class per kind of match. The flag chooses where the two MAC rules go: into the IP
  // tables, or into a table for MAC.
  void install(bool matchMacInIpDb) {
    start({.allowMacAcl = true, .matchMacInIpDb = matchMacInIpDb});
    agent->setAcl("hosts", {permit(), permit()}, Acl::AclType::mac);
    agent->setAcl("servers", ports({80}));
    configure({{"station", {}, {mac("hosts")}}, {"web", {}, {ipv4("servers")}}, {"labelled", {}, {mpls()}}});
    bind("Ethernet1");
  }

  /// The lists of `stationAndWeb`: "hosts" of MAC rules, "servers6" of IPv6 ones.
  void setStationAndWebLists() {
    agent->setAcl("hosts", {permit()}, Acl::AclType::mac);
    agent->setAcl("servers6", ports({80}), Acl::AclType::ipv6);
  }
  // A policy without IPv4 lists: the first class matches by MAC, the second by IPv6. The action is
  // a parameter because the tests change that and leave the rules alone.
  static std::vector<Class> stationAndWeb(const Sim::Action& stationAction) {
    return {{"station", {stationAction}, {mac("hosts")}}, {"web", {}, {ipv6("servers6")}}};
  }
};

TEST_F(MacMatch, KeepsItsListsInTheSummaryWhenMplsIsProgrammed) {
  for (const bool matchMacInIpDb : {false, true}) {
    install(matchMacInIpDb);
    EXPECT_THAT(hardware->classesOf("edge", Option::mpls), ElementsAre("labelled"));
    // The MPLS table holds "labelled" alone. Programming it must not wipe what the summary has
    // recorded of the other classes' lists.
    const auto summary = policyData().externalData()->externalClassData("station");
    EXPECT_TRUE(summary->aclConfigByType(Acl::AclType::mac)->aclConfigHas("hosts"));
  }
}

TEST_F(MacMatch, InTheIpTablesLeavesNothingInTheSummariesWhenItGoes) {
  install(true);
  const auto summaries = policyData().externalData();
  agent->setAcl("guests", {permit()}, Acl::AclType::mac);
  // "station" stays and its list changes from "hosts" to "guests"; the summary must drop the old
  // list and not just add the new one.
  configure({{"station", {}, {mac("guests")}}, {"web", {}, {ipv4("servers")}}});
  EXPECT_THAT(summaries->externalClassData("station")->aclConfigByType(Acl::AclType::mac)->aclConfig().keys(),
              ElementsAre("guests"));

  // Now the class itself goes, and its whole summary with it.
  configure({{"web", {}, {ipv4("servers")}}});
  EXPECT_THAT(summaries->externalClassData().keys(), ElementsAre("web"));
}

TEST_F(MacMatch, InTheIpTablesIsRecordedAfreshAndHasNoPolicyOfItsOwn) {
  install(true);
  EXPECT_TRUE(policyData().hasMacMatchRule());
  EXPECT_THAT(hardware->classesOf("edge"), ElementsAre("station", "web"));

  agent->setAcl("hosts", {permit()}, Acl::AclType::mac);
  settle();
  // One MAC rule, down from two, and one for port 80. Adding to the earlier record instead of
  // replacing it would give more than two.
  EXPECT_THAT(hardware->rulesOf("edge"), SizeIs(2));

  configure({{"web", {}, {ipv4("servers")}}});
  EXPECT_FALSE(policyData().hasMacMatchRule());
  EXPECT_THAT(hardware->classesOf("edge"), ElementsAre("web"));

  // Stops the agent first, so that the calls made on the way down are examined too. The log has
  // not been cleared in this test and reaches back to the start.
  agent->stop();
  for (const Call& call : hardware->calls().all()) EXPECT_NE(call.option, Option::mac) << call;
}

TEST_F(MacMatch, InTheIpTablesIsProgrammedWhereThePolicyHasNoIpRules) {
  install(true);
  // No class has an IP list now, yet the IPv4 table must still be made, since the MAC rules have
  // to live there.
  configure({{"station", {}, {mac("hosts")}}});
  EXPECT_THAT(hardware->classesOf("edge"), ElementsAre("station"));
  EXPECT_EQ(classOf({.dport = 80}), "station");
  EXPECT_EQ(agent->installed("edge", "Ethernet1"), Sim::installedOk);

  configure({{"web", {}, {ipv4("servers")}}});
  EXPECT_EQ(classOf({.dport = 80}), "web");
  // The MAC rules caught this port as well while they were there; once they are gone, a port
  // outside "servers" must no longer come out as "station".
  EXPECT_EQ(classOf({.dport = 22}), "");
}

/// The action types of the rules of a class in a table, rule by rule.
std::vector<std::vector<ActionType>> actionsOf(const Hardware& hardware, const Selto::String& className,
                                               ClassMapMatchOption option) {
  // Holds an entry per matching rule, in table order. A rule without actions still gives an empty
  // entry, so the size equals the number of rules.
  std::vector<std::vector<ActionType>> actions;
  for (const InstalledRule& rule : hardware.rulesOf("edge", option)) {
    if (rule.key.classMapName != className) continue;
    actions.emplace_back();
    for (const auto& [type, action] : rule.actions.configured) actions.back().push_back(type);
  }
  return actions;
}

// The MAC rules that one IP table holds must keep following their class when the other IP table's programming fails.
TEST_F(MacMatch, InTheIpTablesTakeNewActionsInTheTableThatTheOtherOutlives) {
  // A rule with twelve ports is more than the programming accepts here, which makes the table of
  // the edited list fail.
  const Rules tooManyPorts = {permit(tcp).toPorts({Acl::PortOper::eq, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}})};
  // The two tables swap roles, so that neither family is favoured by being programmed first.
  for (const ClassMapMatchOption failing : {Option::ipv4, Option::ipv6}) {
    SCOPED_TRACE(failing);
    const ClassMapMatchOption outliving = failing == Option::ipv4 ? Option::ipv6 : Option::ipv4;
    const auto list = failing == Option::ipv4 ? ipv4("servers") : ipv6("servers6");
    start({.allowMacAcl = true, .matchMacInIpDb = true});
    agent->setAcl("hosts", {permit(), permit()}, Acl::AclType::mac);
    agent->setAcl("servers", ports({80}));
    agent->setAcl("servers6", ports({80}), Acl::AclType::ipv6);
    const auto classes = [&](const Sim::Action& stationAction) {
      return std::vector<Class>{{"web", {}, {list}}, {"station", {stationAction}, {mac("hosts")}}};
    };
    configure(classes(police()));
    bind("Ethernet1");
    // The starting point: two rules from "hosts", the first of which polices. The second is left
    // open.
    ASSERT_THAT(actionsOf(*hardware, "station", outliving), ElementsAre(ElementsAre(ActionType::police), _));

    // The list's rewrite stops at the first class, before the MAC rules are recorded, and the table goes.
    agent->setAcl(failing == Option::ipv4 ? "servers" : "servers6", tooManyPorts,
                  failing == Option::ipv4 ? Acl::AclType::ipv4 : Acl::AclType::ipv6);
    settle();
    ASSERT_THAT(hardware->classesOf("edge", failing), IsEmpty());

    // Changes just the action. Both rules in the surviving table must take it, although the other
    // table no longer exists to be updated along with it.
    configure(classes(action(ActionType::sflow)));
    EXPECT_THAT(actionsOf(*hardware, "station", outliving),
                ElementsAre(ElementsAre(ActionType::sflow), ElementsAre(ActionType::sflow)));
    agent->stop();
  }
}

// An IP table whose last programming failed is programmed again when the actions of its MAC rules change, whichever
// table failed, and whatever became of the other one since.
TEST_F(MacMatch, InTheIpTablesRewriteTheTableWhoseProgrammingFailedOnAnActionChange) {
  /// A change of the table's IP list, whose commit fails or not.
  struct Change {
    ClassMapMatchOption table;
    bool fails;
  };
  // The last two histories fail both tables and then repair the later one. In the fifth, IPv6
  // succeeds in the end while IPv4 still has its error, so a success of one table must not pass
  // for a success of the other.
  const std::vector<Change> histories[] = {
      {{Option::ipv4, true}},
      {{Option::ipv6, true}},
      {{Option::ipv4, true}, {Option::ipv6, true}},
      {{Option::ipv6, true}, {Option::ipv4, true}},
      {{Option::ipv4, true}, {Option::ipv6, true}, {Option::ipv6, false}},
      {{Option::ipv6, true}, {Option::ipv4, true}, {Option::ipv4, false}},
  };
  for (const auto& history : histories) {
    std::string told;
    for (const auto& [table, fails] : history) told += fmt::format(" {} {}", table, fails ? "fails" : "succeeds");
    SCOPED_TRACE(told);
    start({.allowMacAcl = true, .matchMacInIpDb = true});
    setStationAndWebLists();
    agent->setAcl("servers", ports({80}));
    const auto classes = [](const Sim::Action& stationAction) {
      // Adds a class with an IPv4 list, so that both IP tables hold a class of their own beside
      // the MAC rules.
      std::vector<Class> all = stationAndWeb(stationAction);
      all.push_back({"web4", {}, {ipv4("servers")}});
      return all;
    };
    configure(classes(police()));
    bind("Ethernet1");

    uint16_t port = 1000;
    for (const auto& [table, fails] : history) {
      if (fails) hardware->failNext("edge", Operation::commitPolicy, "busy");
      const bool ipv4 = table == Option::ipv4;
      // The port is raised for each change, giving {80, 1001}, then {80, 1002} and so on. An
      // unchanged list might need no programming, and the armed failure would then wait for a
      // later one.
      agent->setAcl(ipv4 ? "servers" : "servers6", ports({80, ++port}), ipv4 ? Acl::AclType::ipv4 : Acl::AclType::ipv6);
      settle();
      // Confirms that the history has really left the error that it describes, table by table,
      // before the actions change.
      ASSERT_EQ(policyData().programmingError(table).empty(), !fails) << table;
    }

    configure(classes(action(ActionType::sflow)));
    for (const ClassMapMatchOption table : {Option::ipv4, Option::ipv6}) {
      SCOPED_TRACE(table);
      EXPECT_THAT(actionsOf(*hardware, "station", table), ElementsAre(ElementsAre(ActionType::sflow)));
      // Besides the new action, the table must have its IP class back, which shows a complete
      // rewrite and not an update of the MAC rules alone.
      EXPECT_THAT(hardware->classesOf("edge", table), ElementsAre("station", table == Option::ipv4 ? "web4" : "web"));
      EXPECT_EQ(agent->installed("edge", "Ethernet1", table), installedOk);
    }
    agent->stop();
  }
}

// Where the policy is applied for IPv6 alone, a change of its MAC rules programs the IPv6 table only: the IPv4 table,
// never created, is left alone, and no error of it turns later action changes into rewrites.
TEST_F(MacMatch, InTheIpTablesProgramOnlyTheTableThatThePolicyIsAppliedTo) {
  start({.allowL2Intf = false, .allowMacAcl = true, .matchMacInIpDb = true});
  agent->setRouted("Ethernet1", "default");
  // Takes the IPv4 status away after routing has been set up. As layer-2 interfaces may not carry
  // the policy here, what remains is IPv6.
  agent->ipStatus->ipIntfStatusDel("Ethernet1");
  setStationAndWebLists();
  configure(stationAndWeb(police()));
  bind("Ethernet1");
  ASSERT_THAT(hardware->classesOf("edge", Option::ipv6), ElementsAre("station", "web"));

  hardware->calls().clear();
  // Grows the MAC list from one rule to two, which has to reach the IPv6 table and must not create
  // an IPv4 one.
  agent->setAcl("hosts", {permit(), permit()}, Acl::AclType::mac);
  settle();
  EXPECT_THAT(hardware->calls().take(), Not(Contains(HasSubstr("edge ipv4"))));
  // An error recorded here would make later action changes rewrite a table that the policy does
  // not use.
  EXPECT_TRUE(policyData().programmingError(Option::ipv4).empty());
  EXPECT_EQ(agent->installed("edge", "Ethernet1", Option::ipv6), installedOk);

  hardware->calls().clear();
  // The second kind of change, of the action alone, must keep away from IPv4 too, and must reach
  // both MAC rules.
  configure(stationAndWeb(action(ActionType::sflow)));
  EXPECT_THAT(hardware->calls().take(), Not(Contains(HasSubstr("edge ipv4"))));
  EXPECT_THAT(actionsOf(*hardware, "station", Option::ipv6),
              ElementsAre(ElementsAre(ActionType::sflow), ElementsAre(ActionType::sflow)));
}

TEST_F(MacMatch, TakesTheNewOrderOfItsClassesAlsoInTheIpTables) {
  for (const bool matchMacInIpDb : {false, true}) {
    SCOPED_TRACE(matchMacInIpDb);
    install(matchMacInIpDb);
    agent->setAcl("guests", {permit()}, Acl::AclType::mac);
    agent->setClassMap("visitor", {mac("guests")});
    configure({{"station", {}, {mac("hosts")}}, {"visitor"}, {"web", {}, {ipv4("servers")}}});

    // The same classes with the same rules; the order of the first two is the one difference, so
    // an update that compared the classes without their order would miss it.
    configure({{"visitor"}, {"station", {}, {mac("hosts")}}, {"web", {}, {ipv4("servers")}}});
    std::vector<std::string> order = {"visitor", "station"};
    // The IPv4 table also holds "web", behind the MAC classes; the table for MAC has just the two.
    if (matchMacInIpDb) order.push_back("web");
    EXPECT_THAT(hardware->classesOf("edge", matchMacInIpDb ? Option::ipv4 : Option::mac), ElementsAreArray(order));
  }
}

}  // namespace
}  // namespace Testing
